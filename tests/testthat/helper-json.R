# SDMX-JSON messages for the quax_data() tests, written from R lists: a
# named list is an object, an unnamed list an array, NULL is null, a
# string or number of length one a JSON string or number.

to_json <- function(x) {
  if (is.null(x)) return("null")
  if (is.list(x)) {
    if (!length(x)) return(if (is.null(names(x))) "[]" else "{}")
    items <- vapply(x, to_json, "", USE.NAMES = FALSE)
    if (is.null(names(x))) return(paste0("[", paste(items, collapse = ","), "]"))
    return(paste0("{", paste0("\"", names(x), "\":", items, collapse = ","), "}"))
  }
  if (is.logical(x)) return(if (x) "true" else "false")
  if (is.numeric(x)) return(format(x, digits = 15, scientific = FALSE))
  paste0("\"", gsub("\"", "\\\\\"", x), "\"")
}

# A component: its id, its coded values (ids) and its key position.
json_comp <- function(id, values = NULL, key = NULL, ...) {
  comp <- c(list(id = id), if (!is.null(key)) list(keyPosition = key), list(...))
  if (!is.null(values)) comp$values <- lapply(values, function(v) if (is.list(v)) v else list(id = v))
  comp
}

# An SDMX-JSON 2.0 message of `structures` (lists of dimensions, measures
# and attributes by level) and `sets` (data sets).
json_message <- function(structures, sets) {
  to_json(list(meta = list(schema = "https://example.org/sdmx-json-data-schema.json"),
               data = list(structures = structures, dataSets = sets)))
}

json_structure <- function(dimensions, attributes = NULL, measures = NULL, links = NULL) {
  s <- list(dimensions = dimensions)
  if (!is.null(measures)) s$measures <- list(observation = measures)
  if (!is.null(attributes)) s$attributes <- attributes
  if (!is.null(links)) s$links <- links
  s
}
