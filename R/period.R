# Time periods as time: SDMX period values converted to their first or last
# day (Date) or second (POSIXct in UTC) by the native routine, which parses
# each distinct value once. Also the `time =` choice of quax_data().

quax_period <- function(x, side = "start", year_start = NULL) {
  x <- check_periods(x)
  check_choice(side, c("start", "end"))
  year_start <- check_year_start(year_start, length(x))
  period_bounds(x, year_start, side)[[side]]
}

# The first and/or last instants of the periods `x` (character), as a list
# of Date or POSIXct vectors named by `sides`, with one warning of class
# quax_warning_period for the values that are not periods. `year_start` is
# NULL or character of length 1 or length(x); a value that is not
# "--MM-DD" makes its period NA.
period_bounds <- function(x, year_start = NULL, sides = c("start", "end")) {
  code <- sum(c(start = 1L, end = 2L)[sides])
  res <- .Call(quax_period_bounds, x, year_start, code)
  if (res$invalid > 0) warn_not_periods(res)
  as_time <- if (res$time) {
    function(v) structure(v, class = c("POSIXct", "POSIXt"), tzone = "UTC")
  } else {
    function(v) structure(v, class = "Date")
  }
  out <- list()
  for (side in sides) {
    v <- as_time(res[[side]])
    names(v) <- names(x)
    out[[side]] <- v
  }
  out
}

warn_not_periods <- function(res) {
  count <- res$invalid
  shown <- encodeString(res$examples, quote = "\"")
  with_start <- !is.na(res$example_starts)
  shown[with_start] <- sprintf("%s (year start %s)", shown[with_start],
                               encodeString(res$example_starts[with_start], quote = "\""))
  more <- if (count > length(shown)) ", ..." else "."
  message <- sprintf("%s %s not %s and %s NA: %s%s", format(count, big.mark = ",", scientific = FALSE),
                     if (count == 1) "value is" else "values are",
                     if (count == 1) "an SDMX time period" else "SDMX time periods",
                     if (count == 1) "gives" else "give", paste(shown, collapse = ", "), more)
  quax_warn(message, "period", count = count, values = res$examples)
}

check_periods <- function(x, arg = "x") {
  if (is.factor(x)) x <- as.character(x)
  if (is.logical(x) && all(is.na(x))) x <- as.character(x)
  if (!is.character(x)) stop_argument(arg, sprintf("`%s` must be a character vector of SDMX time periods.", arg))
  x
}

check_year_start <- function(year_start, n) {
  if (is.null(year_start)) return(NULL)
  if (is.factor(year_start)) year_start <- as.character(year_start)
  if (is.logical(year_start) && all(is.na(year_start))) year_start <- as.character(year_start)
  if (!is.character(year_start) || !length(year_start) %in% c(1L, n)) {
    stop_argument("year_start", "`year_start` must be NULL or a character vector of \"--MM-DD\" values, of length 1 or the length of `x`.")
  }
  values <- unique(year_start[!is.na(year_start)])
  bad <- values[!valid_year_start(values)]
  if (length(bad)) {
    stop_argument("year_start", sprintf("`year_start` must be written \"--MM-DD\" (as \"--07-01\"), not %s.",
                                        encodeString(bad[1L], quote = "\"")))
  }
  year_start
}

valid_year_start <- function(x) {
  ok <- grepl("^--[0-9]{2}-[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})?$", x)
  month <- suppressWarnings(as.integer(substr(x, 3L, 4L)))
  day <- suppressWarnings(as.integer(substr(x, 6L, 7L)))
  longest <- c(31L, 29L, 31L, 30L, 31L, 30L, 31L, 31L, 30L, 31L, 30L, 31L)
  ok & !is.na(month) & month >= 1L & month <= 12L & !is.na(day) & day >= 1L & day <= longest[pmax(1L, pmin(12L, month))]
}

# ---- quax_data(time = ) -------------------------------------------------------

# The column that holds the periods: the structure's time dimension, else
# TIME_PERIOD.
time_column <- function(target) {
  time <- if (!is.null(target)) target$id[target$role == "time"]
  if (length(time) == 1L) time else "TIME_PERIOD"
}

# The frame with its periods as written ("text"), replaced by their first
# or last days ("start", "end"), or followed by both ("both": <TIME>_start
# and <TIME>_end). A REPORTING_YEAR_START_DAY column gives the year starts.
data_periods <- function(out, time, target) {
  if (time == "text") return(out)
  column <- time_column(target)
  if (!column %in% names(out)) {
    if (!nrow(out)) return(out)
    stop_argument("time", sprintf("`time = \"%s\"` needs the periods, but the data have no column %s.", time, column))
  }
  year_start <- out[["REPORTING_YEAR_START_DAY"]]
  if (!is.null(year_start) && all(is.na(year_start))) year_start <- NULL
  periods <- out[[column]]
  if (!is.character(periods)) periods <- check_periods(periods, column)
  bounds <- period_bounds(periods, year_start, if (time == "both") c("start", "end") else time)
  if (time != "both") {
    out[[column]] <- bounds[[time]]
    return(out)
  }
  cols <- unclass(out)
  at <- match(column, names(cols))
  added <- stats::setNames(list(bounds$start, bounds$end), paste0(column, c("_start", "_end")))
  cols <- c(cols[seq_len(at)], added, cols[-seq_len(at)])
  data_frame_of(cols, nrow(out))
}
