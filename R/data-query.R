# Data queries and availability queries of SDMX web services. They share
# the dataflow reference, the key and the time filter; what differs between
# the two generations of the REST API is in the table below (the structure
# queries' table, `rest_api`, gives the separators and keywords).

# Per generation: the resource names; whether the dataflow is one "flowRef"
# part (AGENCY,ID,VERSION) or the context "dataflow" and three parts; the
# data media types by format; whether periods are the startPeriod/endPeriod
# parameters or a filter on the time dimension; the parameters of each
# `detail` (REST 1 names it, REST 2 says which attributes and measures to
# send; "full" is the default of both and sends nothing). (The key's
# syntax is in key.R.)
rest_data <- list(
  "1" = list(
    data = "data",
    availability = "availableconstraint",
    flow_ref = TRUE,
    accept = c(xml = "application/vnd.sdmx.structurespecificdata+xml;version=2.1",
               csv = "application/vnd.sdmx.data+csv;version=1.0.0",
               json = "application/vnd.sdmx.data+json;version=1.0.0"),
    time_filter = FALSE,
    detail = list(full = NULL, dataonly = c(detail = "dataonly"),
                  serieskeysonly = c(detail = "serieskeysonly"), nodata = c(detail = "nodata"))
  ),
  "2" = list(
    data = "data",
    availability = "availability",
    flow_ref = FALSE,
    accept = c(xml = "application/vnd.sdmx.data+xml;version=3.0.0",
               csv = "application/vnd.sdmx.data+csv;version=2.0.0",
               json = "application/vnd.sdmx.data+json;version=2.0.0"),
    time_filter = TRUE,
    detail = list(full = NULL, dataonly = c(attributes = "none"),
                  serieskeysonly = c(attributes = "none", measures = "none"),
                  nodata = c(measures = "none"))
  )
)

# The time filter of a REST 2 query: c[TIME_PERIOD], brackets escaped
# because some servers refuse them bare in a query.
time_filter_name <- "c%5BTIME_PERIOD%5D"

quax_data_query <- function(service, dataflow, key = NULL, start = NULL, end = NULL,
                            updated_after = NULL, first_n = NULL, last_n = NULL,
                            dimension_at_observation = NULL, include_history = FALSE,
                            detail = c("full", "dataonly", "serieskeysonly", "nodata"),
                            format = c("xml", "csv", "json"), api = NULL) {
  formats <- c("xml", "csv", "json")
  media <- if (identical(format, formats)) "xml" else check_choice(format, formats, "format")
  check_flag(include_history)
  entry <- service_entry(service, api)
  table <- rest_data[[entry$api]]
  details <- names(table$detail)
  detail <- if (identical(detail, details)) "full" else check_choice(detail, details, "detail")
  flow <- parse_dataflow(dataflow)
  path <- c(table$data, flow_parts(flow, entry$api), key_part(key, entry$api))
  check_number(first_n, "first_n", min = 1, whole = TRUE, allow_null = TRUE)
  check_number(last_n, "last_n", min = 1, whole = TRUE, allow_null = TRUE)
  if (!is.null(dimension_at_observation) &&
      !(is_string(dimension_at_observation) && is_sdmx_id(dimension_at_observation))) {
    stop_argument("dimension_at_observation", paste0(
      "`dimension_at_observation` must be NULL or one dimension id (such as \"TIME_PERIOD\") ",
      "or \"AllDimensions\"."))
  }
  query <- c(
    period_query(start, end, entry$api),
    updatedAfter = date_time(updated_after, "updated_after"),
    firstNObservations = whole_text(first_n),
    lastNObservations = whole_text(last_n),
    dimensionAtObservation = dimension_at_observation,
    table$detail[[detail]],
    if (include_history) c(includeHistory = "true")
  )
  url <- service_url(entry$url, path, query)
  # The arguments, checked, so that a query can be made again with another
  # key: one part of a split query (split.R).
  arguments <- list(service = entry$url, dataflow = dataflow, key = key, start = start, end = end,
                    updated_after = updated_after, first_n = first_n, last_n = last_n,
                    dimension_at_observation = dimension_at_observation,
                    include_history = include_history, detail = detail, format = media,
                    api = entry$api)
  structure(url, api = entry$api, accept = unname(table$accept[media]), format = media,
            arguments = arguments, class = c("quax_data_query", "character"))
}

data_format_names <- c(xml = "SDMX-ML", csv = "SDMX-CSV", json = "SDMX-JSON")

format.quax_data_query <- function(x, ...) {
  paste0("<quax_data_query> ", rest_api[[attr(x, "api")]]$label, ", ",
         data_format_names[[attr(x, "format")]], "\n", display_url(unclass(x)[1L]))
}

print.quax_data_query <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}

# ---- parts shared with availability queries ----------------------------------

# "ID", "AGENCY:ID" or "AGENCY:ID(VERSION)" as agency, id and version ("" for
# what is not given). A comma would split the REST 1 dataflow reference.
parse_dataflow <- function(dataflow) {
  parts <- if (is_string(dataflow)) {
    regmatches(dataflow, regexec("^(?:([^:(),/]+):)?([^:(),/]+)(?:\\(([^(),/]+)\\))?$", dataflow))[[1L]]
  }
  if (!length(parts) || any(parts[-1L] %in% c(".", ".."))) {
    stop_argument("dataflow", "`dataflow` must be one string: \"ID\", \"AGENCY:ID\" or \"AGENCY:ID(VERSION)\".")
  }
  list(agency = parts[2L], id = parts[3L], version = parts[4L])
}

# The path parts that name the dataflow: REST 1 "ID", "AGENCY,ID" or
# "AGENCY,ID,VERSION"; REST 2 "dataflow/AGENCY/ID/VERSION", * for what is
# not given. Each part is escaped and its keywords translated as in
# structure queries.
flow_parts <- function(flow, api) {
  gen <- rest_api[[api]]
  agency <- if (nzchar(flow$agency)) path_part(flow$agency, "dataflow", gen, "all")
  id <- path_part(flow$id, "dataflow", gen, character())
  version <- if (nzchar(flow$version)) path_part(flow$version, "dataflow", gen, c("all", "latest"))
  if (rest_data[[api]]$flow_ref) {
    if (is.null(agency) && !is.null(version)) agency <- gen$all
    return(paste(c(agency, id, version), collapse = ","))
  }
  c("dataflow", if (is.null(agency)) gen$all else agency, id,
    if (is.null(version)) gen$all else version)
}

# The periods as query parameters: REST 1 startPeriod and endPeriod, REST 2
# one filter "ge:START+le:END" on the time dimension, with what is given.
period_query <- function(start, end, api) {
  start <- time_period(start, "start")
  end <- time_period(end, "end")
  if (!rest_data[[api]]$time_filter) return(c(startPeriod = start, endPeriod = end))
  bounds <- c(if (!is.null(start)) paste0("ge:", start), if (!is.null(end)) paste0("le:", end))
  if (!length(bounds)) return(NULL)
  filter <- paste(bounds, collapse = "+")
  names(filter) <- time_filter_name
  filter
}

# The forms of an SDMX time period: Gregorian years, months and days, a
# date-time, and the reporting periods (year, semester, trimester, quarter,
# month, week, day).
time_period_forms <- c(
  "[0-9]{4}",
  "[0-9]{4}-(0[1-9]|1[0-2])",
  "[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])",
  "[0-9]{4}-A1",
  "[0-9]{4}-S[12]",
  "[0-9]{4}-T[1-3]",
  "[0-9]{4}-Q[1-4]",
  "[0-9]{4}-M(0[1-9]|1[0-2])",
  "[0-9]{4}-W(0[1-9]|[1-4][0-9]|5[0-3])",
  "[0-9]{4}-D(00[1-9]|0[1-9][0-9]|[12][0-9]{2}|3[0-5][0-9]|36[0-6])"
)

date_time_form <- paste0(
  "[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])",
  "T([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9](\\.[0-9]+)?",
  "(Z|[+-]([01][0-9]|2[0-3]):[0-5][0-9])?")

# A period for startPeriod/endPeriod, escaped for the query: a string of
# one of the forms above or a date-time, a Date, or a whole year.
time_period <- function(value, arg) {
  if (is.null(value)) return(NULL)
  if (inherits(value, "Date") && length(value) == 1L && !is.na(value)) {
    value <- format(value, "%Y-%m-%d")
  } else if (is.numeric(value) && length(value) == 1L && !is.na(value) &&
             value == round(value) && value >= 0 && value <= 9999) {
    value <- sprintf("%04d", as.integer(value))
  }
  forms <- paste0("^(", paste(c(time_period_forms, date_time_form), collapse = "|"), ")$")
  if (!is_string(value) || !grepl(forms, value)) {
    stop_argument(arg, sprintf(paste0("`%s` must be an SDMX time period such as \"2020\", ",
                                      "\"2020-Q1\", \"2020-01\", \"2020-01-31\", \"2020-W05\" ",
                                      "or \"2020-S1\" (or a Date, or a year)."), arg))
  }
  query_escape(value)
}

# A date-time for updatedAfter: an xs:dateTime string as given, a POSIXct
# in UTC, or a Date as its midnight in UTC; escaped for the query (a "+"
# would read as a blank).
date_time <- function(value, arg) {
  if (is.null(value)) return(NULL)
  if (inherits(value, "POSIXct") && length(value) == 1L && !is.na(value)) {
    value <- format(value, "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  } else if (inherits(value, "Date") && length(value) == 1L && !is.na(value)) {
    value <- format(value, "%Y-%m-%dT00:00:00Z")
  }
  if (!is_string(value) || !grepl(paste0("^", date_time_form, "$"), value)) {
    stop_argument(arg, sprintf(paste0("`%s` must be a POSIXct, a Date or an ISO 8601 date-time such ",
                                      "as \"2024-05-31T14:15:00Z\" or \"2024-05-31T14:15:00+02:00\"."),
                               arg))
  }
  query_escape(value)
}

whole_text <- function(value) if (!is.null(value)) sprintf("%.0f", value)

# An SDMX identifier (NCName form), or "AllDimensions".
is_sdmx_id <- function(value) grepl("^[A-Za-z][A-Za-z0-9_-]*$", value)

# A query value escaped as path parts are, except that ":" (a separator of
# date-times and of REST 2 operators) stays readable; "+" is escaped.
query_escape <- function(value) {
  gsub("%3A", ":", curl::curl_escape(enc2utf8(value)), fixed = TRUE)
}

service_url <- function(entry, path, query) {
  url <- paste(c(entry, path), collapse = "/")
  if (length(query)) url <- paste0(url, "?", paste0(names(query), "=", query, collapse = "&"))
  url
}
