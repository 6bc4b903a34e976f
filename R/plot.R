# A first look at the data: one line per series against the first day of
# each period, in base graphics.

quax_plot <- function(data, labels = TRUE, max_series = 8, key = NULL, time = NULL, value = "OBS_VALUE", ...) {
  check_flag(labels)
  check_number(max_series, min = 1, whole = TRUE)
  table <- series_table(data, key, time, value, labels)
  need_numbers(table)
  values <- table$values
  total <- ncol(values)
  shown <- seq_len(min(total, max_series))
  if (total > max_series) {
    message(sprintf("Plotting the first %d of %d series: %d left out (`max_series`).",
                    length(shown), total, total - length(shown)))
  }
  dated <- !is.na(table$start)
  x <- table$start[dated]
  values <- values[dated, shown, drop = FALSE]
  observed <- table$observed[dated, shown, drop = FALSE]
  if (!any(is.finite(values))) stop_argument("data", "`data` has no observation with a number and a period to plot.")
  names <- colnames(values)
  colours <- grDevices::hcl.colors(length(shown), "Dark 3")

  # Room for the legend above the lines: the legend's height, measured in
  # a first frame, is added to the top of the value axis.
  xlim <- range(as.numeric(x))
  ylim <- range(values, finite = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim, ylim)
  legend_args <- list("topleft", legend = names, col = colours, lty = 1, lwd = 1.5, bty = "n", cex = 0.8,
                      inset = 0.01)
  room <- do.call(graphics::legend, c(legend_args, plot = FALSE))$rect
  usr <- graphics::par("usr")
  share <- min(room$h / (usr[4L] - usr[3L]), 0.6)
  if (ylim[2L] > ylim[1L]) ylim[2L] <- ylim[1L] + (ylim[2L] - ylim[1L]) / (1 - share)
  graphics::plot.window(xlim, ylim)
  graphics::Axis(x, side = 1L)
  graphics::axis(2L)
  graphics::box()
  title <- attr(data, "dataflow", exact = TRUE)
  labels_args <- utils::modifyList(list(main = if (is.null(title)) "" else title, xlab = "", ylab = value), list(...))
  do.call(graphics::title, labels_args)

  for (j in seq_along(shown)) {
    # A series joins the periods it has a row for, so that a quarterly
    # series among monthly ones is one line; a missing value breaks it, and
    # a value alone between two breaks is a point.
    rows <- which(observed[, j])
    y <- values[rows, j]
    graphics::lines(x[rows], y, col = colours[j], lwd = 1.5)
    alone <- !is.na(y) & is.na(c(NA, y[-length(y)])) & is.na(c(y[-1L], NA))
    if (any(alone)) graphics::points(x[rows][alone], y[alone], col = colours[j], pch = 19, cex = 0.6)
  }
  do.call(graphics::legend, legend_args)
  invisible(wide_frame(table))
}
