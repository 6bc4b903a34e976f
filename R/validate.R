# Data checked against its structure: quax_validate() lists what a receiving
# office would refuse in a data frame, one row per problem: columns that
# are no component, dimensions without a column, codes outside their code
# list or the dataflow's constraints, keys given twice, missing values,
# text where the structure wants numbers, and series attributes that change
# within a series. Each check looks at each distinct value of a column once
# (unique() and match()), never row by row, so that a million rows take
# about a second (bench/validate.R).

# The problems, in the order they are listed within a column and row.
validation_problems <- c("unknown column", "missing dimension", "unknown code", "not allowed",
                         "duplicate key", "missing value", "not a number", "varies within series")

# Text types whose values are numbers.
numeric_text_types <- c("Double", "Float", "Decimal", "Integer", "Long", "Short", "BigInteger",
                        "Count", "InclusiveValueRange", "ExclusiveValueRange", "Incremental")

quax_validate <- function(data, structure, dataflow = NULL) {
  check_frame(data)
  target <- data_target(data, structure, dataflow)
  parts <- target$parts
  ids <- parts$id
  dims <- ids[parts$role == "dimension"]
  time <- ids[parts$role == "time"]
  columns <- names(data)
  context <- new.env(parent = emptyenv())
  context$data <- data
  context$n <- nrow(data)
  context$label <- target$reference
  context$dims <- dims
  context$time <- time
  context$whole_key <- all(dims %in% columns)
  context$codes <- new.env(parent = emptyenv())
  # Rows of a history (quax_data(history = TRUE)) may give one key once in
  # each data set: its action and validity are part of what tells rows
  # apart, as they are of a series.
  context$history <- setdiff(intersect(names(history_fields), columns), ids)
  context$series <- combine_codes(lapply(c(intersect(dims, columns), context$history), codes_of, context = context),
                                  context$n)
  found <- do.call(bind_problems, c(
    list(check_columns(columns, ids, time, context), check_mandatory_columns(parts, columns)),
    lapply(which(ids %in% columns), function(i) check_component(i, target, context)),
    list(check_duplicates(c(dims, time), context))
  ))
  out <- if (is.null(found)) {
    new_data_frame(list(row = integer(), column = character(), value = character(), problem = character(),
                        message = character()))
  } else {
    new_data_frame(list(row = as.integer(found$row), column = as.character(found$column), value = as.character(found$value),
                        problem = found$problem, message = found$message))
  }
  # By column (the data's, then the structure's components it lacks, then
  # problems of no one column), then row (a column's own problems first).
  place <- match(out$column, c(columns, ids))
  order <- order(is.na(place), place, !is.na(out$row), out$row, match(out$problem, validation_problems))
  out <- out[order, , drop = FALSE]
  row.names(out) <- NULL
  out
}

# ---- the structure the data claims --------------------------------------------

# What quax_validate() and quax_write_csv() need of the structure: the
# component parts, the full code list of each coded component (constraints
# are applied to values, apart), the constraint rules, and the reference
# of the target ("AGENCY:ID(VERSION)", of class "dataflow" or
# "datastructure") with its name. Without `dataflow`, the dataflow the
# frame says it belongs to picks among the message's dataflows.
data_target <- function(data, structure, dataflow, language = "en") {
  dataflow <- check_dataflow(dataflow)
  pieces <- tryCatch(structure_pieces(structure_document(structure), dataflow, language, frame_dataflow(data)),
                     quax_error_argument = function(e) {
    # quax_structure()'s advice names its own argument.
    if (!identical(e$arg, "x")) stop(e)
    quax_abort(sub("`x`", "`structure`", conditionMessage(e), fixed = TRUE), "argument", arg = "structure")
  })
  codes <- component_codes(pieces$parts, pieces$defined, list(), language)
  target <- pieces$target
  flow <- target$flow
  ref <- if (is.null(flow)) target$dsd_ref else flow
  node <- if (is.null(flow)) target$dsd else {
    defined <- pieces$defined
    flows <- defined[defined$kind %in% pieces$terms$dataflow, , drop = FALSE]
    flows$node[[matches(flows, flow)[1L]]]
  }
  list(parts = pieces$parts, codes = codes$codes, codelist = codes$codelist, rules = pieces$rules,
       class = if (is.null(flow)) "datastructure" else "dataflow",
       reference = artefact_label(ref$agency, ref$id, ref$version),
       name = node_localized(node, "Name", language))
}

# The dataflow a quax_data() result belongs to ("AGENCY:ID(VERSION)"), or NULL.
frame_dataflow <- function(data) {
  flow <- attr(data, "dataflow", exact = TRUE)
  if (is_string(flow) && nzchar(flow)) flow
}

check_frame <- function(data) {
  if (is.data.frame(data)) return(invisible(data))
  stop_argument("data", "`data` must be a data frame, as quax_data() gives, with columns named by component ids.")
}

# ---- the checks -----------------------------------------------------------------
# Each gives NULL or list(row, column, value, problem, message), vectors of
# one length.

# A column's distinct values and each row's code among them
# (distinct_codes()), and which codes stand for a missing value: found
# once a column for all checks, since each pass over a column of a million
# rows costs, the more so over the reader's pooled columns.
codes_of <- function(id, context) {
  cache <- context$codes
  if (is.null(cache[[id]])) {
    values <- context$data[[id]]
    if (is.factor(values)) values <- as.character(values)
    code <- distinct_codes(values)
    code$missing <- which(is.na(code$values))
    cache[[id]] <- code
  }
  cache[[id]]
}

# Which rows have no value.
missing_rows <- function(code) {
  switch(length(code$missing) + 1L, rep(FALSE, length(code$at)), code$at == code$missing, code$at %in% code$missing)
}

problems <- function(row, column, value, problem, message) {
  if (!length(row)) return(NULL)
  k <- length(row)
  list(row = row, column = rep_len(column, k), value = rep_len(value, k),
       problem = rep_len(problem, k), message = rep_len(message, k))
}

bind_problems <- function(...) {
  found <- list(...)
  found <- found[!vapply(found, is.null, NA)]
  if (!length(found)) return(NULL)
  fields <- c("row", "column", "value", "problem", "message")
  stats::setNames(lapply(fields, function(f) unlist(lapply(found, `[[`, f))), fields)
}

# Columns that are no component of the structure (the label, date and
# history columns of quax_data() and the reference columns of SDMX-CSV
# are), and dimensions with no column.
check_columns <- function(columns, ids, time, context) {
  derived <- c(paste0(ids, "_label"), paste0(time, c("_start", "_end")), names(history_fields),
               csv_reference_columns, "action")
  unknown <- setdiff(columns, c(ids, derived))
  absent <- setdiff(c(context$dims, time), columns)
  bind_problems(
    problems(rep(NA_integer_, length(unknown)), unknown, NA_character_, "unknown column",
             sprintf("The column %s is not a component of %s.", unknown, context$label)),
    problems(rep(NA_integer_, length(absent)), absent, NA_character_, "missing dimension",
             sprintf("The dimension %s of %s has no column.", absent, context$label))
  )
}

# The problems of the values of component `i` (a column of the data).
check_component <- function(i, target, context) {
  parts <- target$parts
  id <- parts$id[i]
  role <- parts$role[i]
  code <- codes_of(id, context)
  if (role %in% c("dimension", "time")) {
    return(bind_problems(check_codes(id, code, target, i, context, several = FALSE),
                         check_present(id, code)))
  }
  if (role == "measure") return(check_numbers(id, code, parts$format[i]))
  level <- attribute_level(parts$attachment[i], parts$relates[[i]], context$time)
  bind_problems(
    check_codes(id, code, target, i, context, several = TRUE),
    if (identical(parts$usage[i], "mandatory")) check_mandatory(id, code, level, context),
    if (level %in% c("series", "dataset") && context$whole_key) check_constant(id, code, level, context)
  )
}

# Where an attribute's values attach, as the checks need it: "observation",
# "series" (series, groups, dimensions without the time), "dataset", or
# "unknown" where the structure does not say.
attribute_level <- function(attachment, relates, time) {
  if (is.na(attachment)) return("unknown")
  switch(attachment,
    Observation = "observation",
    DataSet = "dataset",
    Dimension = if (any(relates %in% time)) "observation" else "series",
    "series")
}

# Each value a code of the component's code list ("unknown code"; an
# attribute value of several codes joined by ";" when each is one) and
# allowed by the constraints that name the component ("not allowed").
check_codes <- function(id, code, target, i, context, several) {
  codes <- target$codes[[i]]
  rules <- Filter(function(rule) rule$id == id && length(rule$values) > 0L, target$rules)
  if (is.null(codes) && !length(rules)) return(NULL)
  distinct <- as.character(code$values)
  known <- rep(TRUE, length(distinct))
  if (!is.null(codes)) {
    known <- distinct %in% codes$code
    joined <- which(!known & several & grepl(";", distinct, fixed = TRUE))
    known[joined] <- vapply(strsplit(distinct[joined], ";", fixed = TRUE),
                            function(parts) all(parts %in% codes$code), NA)
  }
  allowed <- rep(TRUE, length(distinct))
  for (rule in rules) {
    hit <- distinct %in% rule$values
    allowed <- allowed & (if (rule$keep) hit else !hit)
  }
  kind <- ifelse(!known, 1L, ifelse(!allowed, 2L, 0L))
  kind[code$missing] <- 0L
  if (!any(kind > 0L)) return(NULL)
  rows <- which(kind[code$at] > 0L)
  hit <- code$at[rows]
  shown <- encodeString(distinct, quote = "\"")
  message <- ifelse(kind == 1L,
                    sprintf("%s is not a code of %s, the code list of %s.", shown, target$codelist[i], id),
                    sprintf("%s is not allowed for %s by the constraints of %s.", shown, id, context$label))
  problems(rows, id, distinct[hit], c("unknown code", "not allowed")[kind[hit]], message[hit])
}

# Every row has a value of each dimension.
check_present <- function(id, code) {
  rows <- which(missing_rows(code))
  problems(rows, id, NA_character_, "missing value",
           sprintf("Row %d has no value of the dimension %s.", rows, id))
}

# A mandatory attribute has a column, and a value at its level: in each
# row, in each series (in some row of it), or in the data set.
check_mandatory <- function(id, code, level, context) {
  missing <- missing_rows(code)
  if (!any(missing)) return(NULL)
  if (level == "observation") {
    rows <- which(missing)
    return(problems(rows, id, NA_character_, "missing value",
                    sprintf("Row %d has no value of the mandatory attribute %s.", rows, id)))
  }
  if (level == "dataset") {
    if (!all(missing)) return(NULL)
    return(problems(NA_integer_, id, NA_character_, "missing value",
                    sprintf("The mandatory attribute %s, attached to the data set, has no value in any row.", id)))
  }
  series <- context$series
  given <- tabulate(series[!missing], max(c(series, 0L)))
  rows <- which(!duplicated(series) & given[series] == 0L)
  problems(rows, id, NA_character_, "missing value",
           sprintf("Series %s (from row %d) has no value of the mandatory attribute %s.",
                   series_key(context, rows), rows, id))
}

# A mandatory attribute without a column is missing as a whole.
check_mandatory_columns <- function(parts, columns) {
  absent <- parts$id[parts$role == "attribute" & parts$usage %in% "mandatory" & !parts$id %in% columns]
  problems(rep(NA_integer_, length(absent)), absent, NA_character_, "missing value",
           sprintf("The mandatory attribute %s has no column.", absent))
}

# An attribute of series, groups or the data set has one value in each
# series: the first row whose value differs from the series' first one.
# Series are numbered from 1, so a vector indexed by series holds each
# one's first value (assigned in reverse, the first row last).
check_constant <- function(id, code, level, context) {
  rows <- which(!missing_rows(code))
  if (length(rows) < 2L) return(NULL)
  series <- context$series[rows]
  at <- code$at[rows]
  first_at <- integer(max(series))
  first_at[rev(series)] <- rev(at)
  differs <- which(at != first_at[series])
  if (!length(differs)) return(NULL)
  differs <- differs[!duplicated(series[differs])]
  first_row <- integer(max(series))
  first_row[rev(series)] <- rev(rows)
  before <- first_row[series[differs]]
  rows <- rows[differs]
  values <- as.character(code$values)
  shown <- function(rows) encodeString(values[code$at[rows]], quote = "\"")
  problems(rows, id, values[code$at[rows]], "varies within series",
           sprintf("%s is attached to %s, but series %s has %s in row %d and %s in row %d.",
                   id, if (level == "dataset") "the data set" else "series", series_key(context, rows),
                   shown(before), before, shown(rows), rows))
}

# A measure whose text format is a number holds numbers (or nothing).
check_numbers <- function(id, code, format) {
  if (is.numeric(code$values) || !format %in% numeric_text_types) return(NULL)
  distinct <- as.character(code$values)
  distinct[code$missing] <- NA_character_
  if (is.double(.Call(quax_data_numbers, distinct))) return(NULL)
  # Some value is none: which, value by value, by the reader's own rule.
  number <- vapply(distinct, function(value) is.double(.Call(quax_data_numbers, value)), NA, USE.NAMES = FALSE)
  rows <- which(!number[code$at])
  values <- distinct[code$at[rows]]
  problems(rows, id, values, "not a number",
           sprintf("%s is not a number, and the measure %s is of type %s.",
                   encodeString(values, quote = "\""), id, format))
}

# Each series key and period once: later rows that repeat one. Rows with
# a missing key value are not compared.
check_duplicates <- function(key, context) {
  data <- context$data
  if (!context$n || !all(key %in% names(data))) return(NULL)
  codes <- lapply(key, codes_of, context = context)
  incomplete <- Reduce(`|`, lapply(codes, missing_rows))
  # The series (with the history columns) are numbered already.
  series <- list(values = seq_len(max(context$series)), at = context$series)
  group <- combine_codes(c(list(series), codes[key %in% context$time]), context$n, FALSE)
  rows <- which(duplicated(group) & !incomplete)
  if (!length(rows)) return(NULL)
  first <- match(group[rows], group)
  shown <- do.call(paste, c(lapply(data[key], function(col) as.character(col[rows])), sep = "."))
  problems(rows, NA_character_, shown, "duplicate key",
           sprintf("Row %d repeats the key %s of row %d.", rows, shown, first))
}

# The series key (dimension values joined by ".") of `rows`.
series_key <- function(context, rows) {
  data <- context$data
  dims <- intersect(context$dims, names(data))
  if (!length(dims)) return(rep("(all rows)", length(rows)))
  do.call(paste, c(lapply(dims, function(id) as.character(data[[id]][rows])), sep = "."))
}
