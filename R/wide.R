# Series side by side: quax_wide() (one row per period, one column per
# series) and quax_ts() (a ts or mts of one frequency). Both read what
# quax_data() leaves on its result (mark_series()): which columns tell the
# series apart, which holds the periods and what the message refers to.

quax_wide <- function(data, labels = FALSE, key = NULL, time = NULL, value = "OBS_VALUE") {
  check_flag(labels)
  table <- series_table(data, key, time, value, labels)
  wide_frame(table)
}

quax_ts <- function(data, key = NULL, time = NULL, value = "OBS_VALUE") {
  table <- series_table(data, key, time, value, FALSE)
  need_numbers(table)
  periods <- table$periods
  if (!is.character(periods)) {
    stop_argument("data", sprintf("quax_ts() reads the frequency from the periods as written, and the column %s holds %s values: read the data with `time = \"text\"` or `\"both\"`.",
                                  table$time, class(periods)[1L]))
  }
  if (!length(periods)) stop_argument("data", "`data` has no observations to make a time series of.")
  form <- period_form(periods)
  form[is.na(table$start)] <- "other"
  kinds <- unique(form)
  allowed <- names(ts_frequencies)
  if (!all(kinds %in% allowed)) {
    other <- kinds[!kinds %in% allowed]
    examples <- periods[match(other, form)]
    stop_argument("data", sprintf("quax_ts() makes series of annual, semester, four-month, quarterly or monthly periods; `data` has %s: use quax_wide().",
                                  paste(sprintf("%s (%s)", period_form_names[other], encodeString(examples, quote = "\"")),
                                        collapse = ", ")))
  }
  if (length(kinds) > 1L) {
    examples <- periods[match(kinds, form)]
    stop_argument("data", sprintf("`data` mixes %s, and a time series has one frequency: use quax_wide(), or keep the rows of one frequency.",
                                  paste(sprintf("%s (%s)", period_form_names[kinds], encodeString(examples, quote = "\"")),
                                        collapse = " and ")))
  }
  frequency <- ts_frequencies[[kinds]]
  # Each period's place on the calendar, in years, from its first day: a
  # reporting year that starts on 1 July puts Q1 at year + 0.5.
  first <- as.POSIXlt(table$start)
  if (any(first$mday != 1L)) {
    at <- which(first$mday != 1L)[1L]
    stop_argument("data", sprintf("Period %s starts on %s, not on the first of a month, and a time series counts whole months: use quax_wide().",
                                  encodeString(periods[at], quote = "\""), format(table$start[at])))
  }
  years <- first$year + 1900 + first$mon / 12
  origin <- min(years)
  steps <- (years - origin) * frequency
  index <- round(steps)
  if (any(abs(steps - index) > 1e-6)) {
    stop_argument("data", "The periods of `data` do not fall on one calendar (their reporting years start on different days): use quax_wide().")
  }
  twice <- anyDuplicated(index)
  if (twice) {
    stop_argument("data", sprintf("`data` writes one period in two ways, %s and %s: make them one before quax_ts().",
                                  encodeString(periods[match(index[twice], index)], quote = "\""),
                                  encodeString(periods[twice], quote = "\"")))
  }
  values <- table$values
  out <- matrix(values[NA_integer_], max(index) + 1, ncol(values), dimnames = list(NULL, colnames(values)))
  out[index + 1, ] <- values
  cycles <- origin * frequency
  start <- if (abs(cycles - round(cycles)) < 1e-6) {
    cycles <- round(cycles)
    c(cycles %/% frequency, cycles %% frequency + 1)
  } else {
    origin
  }
  if (ncol(out) == 1L) out <- out[, 1L]
  stats::ts(out, start = start, frequency = frequency)
}

ts_frequencies <- c(annual = 1, semester = 2, four_month = 3, quarter = 4, month = 12)
period_form_names <- c(annual = "annual periods", semester = "semesters", four_month = "four-month periods",
                       quarter = "quarters", month = "months", week = "weeks", day = "days",
                       time = "dates and times", range = "time ranges", other = "values that are no periods")

# What each period is, by its form: one of names(period_form_names).
period_form <- function(periods) {
  core <- sub("(Z|[+-][0-9]{2}:[0-9]{2})$", "", trimws(periods))
  form <- rep("other", length(core))
  year <- "^[0-9]{4}"
  rules <- list(annual = c("^[0-9]{4}$", paste0(year, "-?A1$")),
                semester = paste0(year, "-?S[12]$"),
                four_month = paste0(year, "-?T[1-3]$"),
                quarter = paste0(year, "-?Q[1-4]$"),
                month = c(paste0(year, "-(0[1-9]|1[0-2])$"), paste0(year, "-?M(0[1-9]|1[0-2])$")),
                week = paste0(year, "-?W[0-9]{2}$"),
                day = c(paste0(year, "-[0-9]{2}-[0-9]{2}$"), paste0(year, "-?D[0-9]{3}$")),
                time = paste0(year, "-[0-9]{2}-[0-9]{2}T"),
                range = "/")
  for (kind in rev(names(rules))) {
    hit <- Reduce(`|`, lapply(rules[[kind]], grepl, x = core))
    form[hit & form == "other"] <- kind
  }
  form[is.na(periods)] <- "other"
  form
}

# ---- the series of a frame ----------------------------------------------------

# The observations of `data` as a matrix with one row per distinct period
# (ordered by first day, then last day; periods that are not periods last)
# and one column per series (in order of first appearance), with what the
# callers need besides: list(periods, start, end, values, observed, time,
# value), where `observed` says which cells the data hold a row for (a
# missing value included).
series_table <- function(data, key, time, value, labels) {
  if (!is.data.frame(data)) stop_argument("data", "`data` must be a data frame, as quax_data() gives.")
  if (is.null(key)) {
    key <- attr(data, "dimensions", exact = TRUE)
    if (is.null(key)) {
      stop_argument("key", "`data` does not say which columns tell its series apart (quax_data() keeps them as its \"dimensions\" attribute): name them in `key`.")
    }
  }
  if (!is.character(key) || anyNA(key)) stop_argument("key", "`key` must be a character vector of column names.")
  if (is.null(time)) {
    time <- attr(data, "time", exact = TRUE)
    if (is.null(time)) time <- "TIME_PERIOD"
  }
  check_string(time)
  check_string(value)
  for (what in c("key", "time", "value")) {
    wanted <- get(what)
    missing <- setdiff(wanted, names(data))
    if (length(missing)) {
      stop_argument(what, sprintf("`data` has no column %s (`%s`).", encodeString(missing[1L], quote = "\""), what))
    }
  }
  n <- nrow(data)
  series <- group_of(lapply(key, function(k) data[[k]]), n)
  count <- if (n) max(series) else 0L
  first_row <- match(seq_len(count), series)

  periods_in <- data[[time]]
  if (is.factor(periods_in)) periods_in <- as.character(periods_in)
  periods <- unique(periods_in)
  period <- match(periods_in, periods)
  if (is.character(periods)) {
    year_start <- data[["REPORTING_YEAR_START_DAY"]]
    if (!is.null(year_start)) year_start <- as.character(year_start)[match(periods, periods_in)]
    if (!is.null(year_start) && all(is.na(year_start))) year_start <- NULL
    bounds <- period_bounds(periods, year_start)
  } else if (inherits(periods, c("Date", "POSIXct"))) {
    bounds <- list(start = periods, end = periods)
  } else {
    stop_argument("time", sprintf("The column %s of `data` holds neither SDMX time periods nor dates.", time))
  }
  order <- order(as.numeric(bounds$start), as.numeric(bounds$end), na.last = TRUE)
  row_of <- integer(length(periods))
  row_of[order] <- seq_along(periods)

  cell <- (as.double(series) - 1) * length(periods) + row_of[period]
  twice <- anyDuplicated(cell)
  if (twice) {
    once <- match(cell[twice], cell)
    name <- series_names(data, key, first_row, FALSE, value)[series[twice]]
    shown <- periods[period[twice]]
    quax_abort(sprintf("`data` has two observations of series %s for period %s (rows %d and %d): name in `key` the columns that tell them apart.",
                       name, if (is.character(shown)) shown else format(shown), once, twice),
               "argument", arg = "data", series = name, rows = c(once, twice))
  }
  values_in <- data[[value]]
  values <- matrix(values_in[NA_integer_], length(periods), count)
  cells <- cbind(row_of[period], series)
  values[cells] <- values_in
  colnames(values) <- series_names(data, key, first_row, labels, value)
  observed <- matrix(FALSE, length(periods), count)
  observed[cells] <- TRUE
  list(periods = periods[order], start = bounds$start[order], end = bounds$end[order], values = values,
       observed = observed, time = time, value = value)
}

need_numbers <- function(table) {
  if (is.numeric(table$values)) return(invisible())
  stop_argument("value", sprintf("The column %s of `data` holds text, not numbers.", table$value))
}

# One integer a row, the same for rows whose values in `cols` are equal,
# numbered in order of first appearance.
group_of <- function(cols, n) {
  group <- rep(1, n)
  for (col in cols) {
    values <- unique(col)
    group <- (group - 1) * length(values) + match(col, values)
    group <- match(group, unique(group))
  }
  as.integer(group)
}

# Each series' name: its key values joined by "." (the form of an SDMX
# series key), or with `labels` the names of its codes (a <DIM>_label
# column, else the code) joined by ", ". Names that labels leave equal get
# their key after them. Without key columns the one series is named by
# its measure.
series_names <- function(data, key, rows, labels, value) {
  if (!length(key)) return(rep(value, length(rows)))
  codes <- lapply(key, function(k) as.character(data[[k]][rows]))
  keys <- do.call(paste, c(codes, sep = "."))
  if (!labels) return(keys)
  parts <- Map(function(k, code) {
    label <- data[[paste0(k, "_label")]]
    if (is.null(label)) return(code)
    label <- as.character(label[rows])
    ifelse(is.na(label), code, label)
  }, key, codes)
  names <- do.call(paste, c(unname(parts), sep = ", "))
  same <- duplicated(names) | duplicated(names, fromLast = TRUE)
  names[same] <- sprintf("%s (%s)", names[same], keys[same])
  names
}

# The wide data frame of a series table: the periods as written, then one
# column per series.
wide_frame <- function(table) {
  values <- table$values
  cols <- c(list(table$periods), lapply(seq_len(ncol(values)), function(j) values[, j]))
  names(cols) <- c(table$time, colnames(values))
  new_data_frame(cols)
}

# What quax_wide(), quax_ts() and quax_plot() read of a quax_data() result:
# "dimensions", the columns that tell its series apart (with a structure
# its dimensions but time; without, the values written on the series);
# "time", the column of periods; "dataflow", what the message refers to.
series_attributes <- c("dimensions", "time", "dataflow")

mark_series <- function(out, parts, target) {
  time <- time_column(target)
  dimensions <- if (!is.null(target)) {
    target$id[target$role == "dimension"]
  } else {
    setdiff(names(parts$columns)[parts$level %in% 1:2], time)
  }
  if (!is.null(target) || length(dimensions)) attr(out, "dimensions") <- dimensions
  if (time %in% names(out)) attr(out, "time") <- time
  ref <- parts$reference
  if (nzchar(ref$id) && ref$class %in% c("", "Dataflow")) {
    attr(out, "dataflow") <- paste0(if (nzchar(ref$agency)) paste0(ref$agency, ":"), ref$id,
                                    if (nzchar(ref$version)) paste0("(", ref$version, ")"))
  }
  out
}
