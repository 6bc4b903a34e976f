# Progress of a download: the bytes received so far, shown on stderr in
# interactive sessions once it has taken more than a couple of seconds, and
# never under options(quax.progress = FALSE). Bytes rather than a share:
# the announced length of a compressed answer is not its decoded size.

# A progress display appears once a download has taken this long.
progress_after <- 2

new_progress <- function(url, enabled = progress_wanted(), start = Sys.time(),
                         out = stderr()) {
  width <- 0L
  update <- function(size) {
    if (!enabled) return(invisible())
    if (width == 0L && as.numeric(Sys.time() - start, units = "secs") < progress_after) {
      return(invisible())
    }
    line <- sprintf("Downloading %s: %s", url, format_bytes(size))
    # Blanks clear what is left of a longer earlier line.
    cat("\r", formatC(line, width = -width), file = out, sep = "")
    width <<- max(width, nchar(line))
    invisible()
  }
  done <- function() {
    if (width > 0L) cat("\n", file = out)
    invisible()
  }
  list(update = update, done = done)
}

progress_wanted <- function(is_interactive = interactive()) {
  is_interactive && !isFALSE(getOption("quax.progress"))
}

format_bytes <- function(n) {
  units <- c("B", "kB", "MB", "GB")
  i <- max(1L, min(length(units), floor(log(max(n, 1), 1000)) + 1L))
  if (i == 1L) sprintf("%.0f B", n) else sprintf("%.1f %s", n / 1000^(i - 1L), units[i])
}
