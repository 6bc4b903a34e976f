# REST query building: structure queries of SDMX web services. The two generations of the SDMX
# REST API differ in path, keywords, separators and media types; what each
# calls a thing is in the tables below, consulted by quax_query().

# Per generation: the path segment before the structure type, the words for
# "every agency/id/version" and "the latest version", the separator of
# several values in one path part, the SDMX-ML structure media types in the
# order asked for, and the allowed `references` keywords and `detail` values.
rest_api <- list(
  "1" = list(
    label = "SDMX REST API 1 (SDMX 2.1 services)",
    prefix = character(),
    all = "all",
    latest = "latest",
    separator = "+",
    accept = "application/vnd.sdmx.structure+xml;version=2.1",
    references = c("none", "parents", "parentsandsiblings", "children",
                   "descendants", "all"),
    multiple_references = FALSE,
    detail = c("full", "allstubs", "referencestubs", "referencepartial",
               "allcompletestubs", "referencecompletestubs")
  ),
  "2" = list(
    label = "SDMX REST API 2 (SDMX 3.0 services)",
    prefix = "structure",
    all = "*",
    latest = "~",
    separator = ",",
    accept = c("application/vnd.sdmx.structure+xml;version=3.0.0",
               "application/vnd.sdmx.structure+xml;version=3.1.0"),
    references = c("none", "parents", "parentsandsiblings", "ancestors",
                   "children", "descendants", "all"),
    multiple_references = TRUE,
    detail = c("full", "allstubs", "referencestubs", "referencepartial",
               "allcompletestubs", "referencecompletestubs", "raw")
  )
)

# The structure types of each generation, one row per kind of artefact; NA
# where a generation has no such type. A name from either column is
# accepted and translated: the 2.1 content constraint is the 3.0 data
# constraint, and the 2.1 "structure" (any type) is the 3.0 "*".
structure_types <- matrix(c(
  # API 1                     API 2
  "datastructure",              "datastructure",
  "metadatastructure",          "metadatastructure",
  "categoryscheme",             "categoryscheme",
  "conceptscheme",              "conceptscheme",
  "codelist",                   "codelist",
  "hierarchicalcodelist",       NA,
  NA,                           "hierarchy",
  NA,                           "hierarchyassociation",
  NA,                           "valuelist",
  "organisationscheme",         NA,
  "agencyscheme",               "agencyscheme",
  "dataproviderscheme",         "dataproviderscheme",
  NA,                           "metadataproviderscheme",
  "dataconsumerscheme",         "dataconsumerscheme",
  "organisationunitscheme",     "organisationunitscheme",
  "dataflow",                   "dataflow",
  "metadataflow",               "metadataflow",
  "reportingtaxonomy",          "reportingtaxonomy",
  "provisionagreement",         "provisionagreement",
  NA,                           "metadataprovisionagreement",
  "structureset",               NA,
  NA,                           "structuremap",
  NA,                           "representationmap",
  NA,                           "conceptschememap",
  NA,                           "categoryschememap",
  NA,                           "organisationschememap",
  NA,                           "reportingtaxonomymap",
  "process",                    "process",
  "categorisation",             "categorisation",
  "contentconstraint",          "dataconstraint",
  "actualconstraint",           NA,
  "allowedconstraint",          NA,
  "attachmentconstraint",       NA,
  NA,                           "metadataconstraint",
  "transformationscheme",       "transformationscheme",
  "rulesetscheme",              "rulesetscheme",
  "userdefinedoperatorscheme",  "userdefinedoperatorscheme",
  "customtypescheme",           "customtypescheme",
  "namepersonalisationscheme",  "namepersonalisationscheme",
  "vtlmappingscheme",           "vtlmappingscheme",
  "structure",                  "*"
), ncol = 2L, byrow = TRUE, dimnames = list(NULL, names(rest_api)))

# Characters kept as they are in a path part: the unreserved ones and the
# API's own operators (+ , *) and the @ and $ of SDMX identifiers. Every
# other character is percent-escaped, so no value can add a path segment,
# a query or a fragment.
path_keep <- c("%2B" = "+", "%2C" = ",", "%2A" = "*", "%40" = "@", "%24" = "$")

quax_query <- function(service, resource, agency = "all", id = "all",
                       version = "latest", references = "none",
                       detail = "full", api = NULL) {
  entry <- service_entry(service, api)
  gen <- rest_api[[entry$api]]
  type <- structure_type(resource, entry$api, "resource")
  parts <- c(
    gen$prefix,
    type,
    path_part(agency, "agency", gen, "all"),
    path_part(id, "id", gen, "all"),
    path_part(version, "version", gen, c("all", "latest"))
  )
  url <- paste(c(entry$url, parts), collapse = "/")
  query <- c(references = query_references(references, entry$api),
             detail = query_detail(detail, gen))
  query <- query[query != c(references = "none", detail = "full")[names(query)]]
  if (length(query)) {
    url <- paste0(url, "?", paste0(names(query), "=", query, collapse = "&"))
  }
  # The query carries the Accept header of its generation's media types,
  # which reading it over HTTP sends.
  structure(url, api = entry$api, accept = quality_header(gen$accept),
            class = c("quax_query", "character"))
}

# The SDMX-ML structure media types of both generations, then plain XML: what
# a URL that is not a query asks for.
sdmx_media_types <- function() {
  c(unlist(lapply(rest_api, `[[`, "accept"), use.names = FALSE),
    "application/xml", "text/xml")
}

# The entry point URL (without trailing slashes) and API generation of a
# service given as a URL or as a provider id.
service_entry <- function(service, api) {
  if (!is.null(api)) api <- check_api(api)
  if (!is.character(service) || length(service) != 1L || is.na(service) || !nzchar(service)) {
    quax_abort("`service` must be one string: a provider id of quax_providers() or an entry point URL.",
               "argument", arg = "service")
  }
  service <- check_utf8(service, "service")
  if (grepl("^https?://", service, ignore.case = TRUE)) {
    return(list(url = check_entry_url(service, "service"), api = if (is.null(api)) "1" else api))
  }
  providers <- quax_providers()
  # Provider ids are matched ignoring case, as quax_add_provider() keeps
  # them.
  row <- match(tolower(service), tolower(providers$id))
  if (is.na(row)) {
    quax_abort(sprintf("`service` \"%s\" is neither an entry point URL nor a provider id of quax_providers().",
                       service), "argument", arg = "service")
  }
  list(url = providers$url[row], api = if (is.null(api)) providers$api[row] else api)
}

check_api <- function(api) {
  value <- if ((is.character(api) || is.numeric(api)) && length(api) == 1L) as.character(api) else NA
  if (is.na(value) || !value %in% names(rest_api)) {
    quax_abort("`api` must be \"1\" (SDMX 2.1 services) or \"2\" (SDMX 3.0 services).",
               "argument", arg = "api")
  }
  value
}

# An http or https URL without query or fragment, trailing slashes removed.
# Control bytes and "." or ".." path segments (also escaped) are refused:
# the entry point is where every query of the service goes, and such a
# URL would send queries elsewhere or not be sent as written.
check_entry_url <- function(url, arg) {
  if (is_string(url)) url <- check_utf8(url, arg)
  ok <- is.character(url) && length(url) == 1L && !is.na(url) &&
    grepl("^https?://[^/?#[:space:]]+(/[^?#[:space:]]*)?$", url, ignore.case = TRUE, useBytes = TRUE) &&
    !grepl("[\\x01-\\x1f\\x7f]", url, perl = TRUE, useBytes = TRUE)
  if (ok) {
    path <- sub("^https?://[^/]*", "", url, ignore.case = TRUE)
    segments <- strsplit(path, "/", fixed = TRUE)[[1L]]
    ok <- !any(grepl("^(\\.|%2e){1,2}$", segments, ignore.case = TRUE))
  }
  if (!ok) {
    quax_abort(sprintf("`%s` must be the http or https URL of a service's entry point, without a query, control characters or \".\" and \"..\" segments.",
                       arg), "argument", arg = arg)
  }
  sub("/+$", "", url)
}

# The generation's name of a structure type given by its name in either
# generation.
structure_type <- function(value, api, arg) {
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    quax_abort(sprintf("`%s` must be one string.", arg), "argument", arg = arg)
  }
  row <- which(structure_types[, "1"] == value | structure_types[, "2"] == value)
  if (!length(row)) {
    quax_abort(sprintf("`%s` \"%s\" is not a structure type of the SDMX REST API (such as \"dataflow\", \"codelist\" or \"datastructure\").",
                       arg, value), "argument", arg = arg)
  }
  type <- structure_types[row[1L], api]
  if (is.na(type)) {
    quax_abort(sprintf("`%s` \"%s\" has no counterpart in the %s.", arg, value, rest_api[[api]]$label),
               "argument", arg = arg)
  }
  type
}

# One path part: each value escaped, the `keywords` (all, latest) in the
# generation's words, several values joined by its separator.
path_part <- function(values, arg, gen, keywords) {
  if (!is.character(values) || !length(values) || anyNA(values) || !all(nzchar(values))) {
    quax_abort(sprintf("`%s` must be non-empty strings.", arg), "argument", arg = arg)
  }
  values <- check_utf8(values, arg)
  if (any(values %in% c(".", ".."))) {
    quax_abort(sprintf("`%s` cannot be \".\" or \"..\".", arg), "argument", arg = arg)
  }
  for (kw in keywords) {
    values[values %in% vapply(rest_api, `[[`, "", kw)] <- gen[[kw]]
  }
  escaped <- vapply(values, path_escape, "", USE.NAMES = FALSE)
  paste(escaped, collapse = gen$separator)
}

path_escape <- function(value) {
  out <- curl::curl_escape(enc2utf8(value))
  for (code in names(path_keep)) out <- gsub(code, path_keep[[code]], out, fixed = TRUE)
  out
}

query_references <- function(references, api) {
  gen <- rest_api[[api]]
  if (!is.character(references) || !length(references) || anyNA(references) ||
      (length(references) > 1L && !gen$multiple_references)) {
    quax_abort(sprintf("`references` must be %s.",
                       if (gen$multiple_references) "strings" else "one string"),
               "argument", arg = "references")
  }
  values <- vapply(references, function(r) {
    if (r %in% gen$references) return(r)
    if (r %in% structure_types && !r %in% c("structure", "*")) {
      return(structure_type(r, api, "references"))
    }
    quax_abort(sprintf("`references` \"%s\" is neither a structure type nor one of %s.",
                       r, paste0("\"", gen$references, "\"", collapse = ", ")),
               "argument", arg = "references")
  }, "", USE.NAMES = FALSE)
  paste(values, collapse = ",")
}

query_detail <- function(detail, gen) {
  if (!is.character(detail) || length(detail) != 1L || !detail %in% gen$detail) {
    check_choice(detail, gen$detail, "detail")
  }
  detail
}
