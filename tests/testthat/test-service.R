# Structure query URLs for both generations of the SDMX REST API, and the
# table of known services.

test_that("quax_query() builds the structure query of each API generation", {
  ecb <- "https://data-api.ecb.europa.eu/service"
  cases <- list(
    list(list("ECB", "dataflow"), paste0(ecb, "/dataflow/all/all/latest")),
    list(list("https://x.org/rest/", "codelist", agency = c("BIS", "ECB"), id = "CL_FREQ",
              version = "1.0", references = "children", detail = "allstubs"),
         "https://x.org/rest/codelist/BIS+ECB/CL_FREQ/1.0?references=children&detail=allstubs"),
    list(list("https://x.org/rest", "contentconstraint", detail = "referencepartial"),
         "https://x.org/rest/contentconstraint/all/all/latest?detail=referencepartial"),
    # The 3.0 services: "structure/" first, * and ~ for all and latest,
    # several values joined by commas, 2.1 names translated.
    list(list("https://x.org/v2", "dataflow", api = "2"),
         "https://x.org/v2/structure/dataflow/*/*/~"),
    list(list("OECD_SDMXV3", "contentconstraint", agency = c("A", "B"), version = "all",
              references = c("codelist", "conceptscheme")),
         "https://sdmx.oecd.org/public/rest/v2/structure/dataconstraint/A,B/*/*?references=codelist,conceptscheme"),
    list(list("https://x.org/v2", "structure", agency = "ECB", version = "1.2+.0",
              references = "ancestors", detail = "raw", api = 2),
         "https://x.org/v2/structure/*/ECB/*/1.2+.0?references=ancestors&detail=raw"),
    # Ids are case-insensitive; api overrides the provider's.
    list(list("ecb", "dataflow", api = "2"), paste0(ecb, "/structure/dataflow/*/*/~")),
    # Every other character is escaped: no value adds a path segment or a query.
    list(list("https://x.org/rest", "codelist", agency = "A B", id = "CL/../X?y=1&z#w",
              version = "1.0;x%2F"),
         "https://x.org/rest/codelist/A%20B/CL%2F..%2FX%3Fy%3D1%26z%23w/1.0%3Bx%252F"),
    list(list("https://x.org/rest", "codelist", id = "\u00e9t\u00e9"),
         "https://x.org/rest/codelist/all/%C3%A9t%C3%A9/latest")
  )
  for (case in cases) {
    url <- do.call(quax_query, case[[1]])
    expect_identical(as.character(unclass(url)), case[[2]])
  }
  url <- quax_query("https://x.org/v2", "codelist", api = "2")
  expect_s3_class(url, "quax_query")
  expect_identical(attr(url, "api"), "2")
  expect_output(print(url), paste0("<quax_query> SDMX REST API 2 (SDMX 3.0 services)\n",
                                   "https://x.org/v2/structure/codelist/*/*/~"), fixed = TRUE)
})

test_that("quax_query() refuses what the API does not define, naming the argument", {
  cases <- list(
    list(list("NOPE", "dataflow"),
         "`service` \"NOPE\" is neither an entry point URL nor a provider id of quax_providers()."),
    list(list(c("ECB", "IMF"), "dataflow"),
         "`service` must be one string: a provider id of quax_providers() or an entry point URL."),
    list(list("https://x.org/rest?a=1", "dataflow"),
         "`service` must be the http or https URL of a service's entry point, without a query."),
    list(list("ECB", "dataflows"),
         "`resource` \"dataflows\" is not a structure type of the SDMX REST API (such as \"dataflow\", \"codelist\" or \"datastructure\")."),
    list(list("ECB", "valuelist"),
         "`resource` \"valuelist\" has no counterpart in the SDMX REST API 1 (SDMX 2.1 services)."),
    list(list("ECB", "structureset", api = "2"),
         "`resource` \"structureset\" has no counterpart in the SDMX REST API 2 (SDMX 3.0 services)."),
    list(list("ECB", "dataflow", agency = ""), "`agency` must be non-empty strings."),
    list(list("ECB", "dataflow", id = NA_character_), "`id` must be non-empty strings."),
    list(list("ECB", "dataflow", version = ".."), "`version` cannot be \".\" or \"..\"."),
    list(list("ECB", "dataflow", references = "ancestors"),
         "`references` \"ancestors\" is neither a structure type nor one of \"none\", \"parents\", \"parentsandsiblings\", \"children\", \"descendants\", \"all\"."),
    list(list("ECB", "dataflow", references = c("codelist", "dataflow")),
         "`references` must be one string."),
    list(list("ECB", "dataflow", detail = "raw"),
         "`detail` must be one of \"full\", \"allstubs\", \"referencestubs\", \"referencepartial\", \"allcompletestubs\", \"referencecompletestubs\"."),
    list(list("ECB", "dataflow", api = "3"),
         "`api` must be \"1\" (SDMX 2.1 services) or \"2\" (SDMX 3.0 services).")
  )
  for (case in cases) {
    expect_error(do.call(quax_query, case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("quax_providers() lists the shipped services and those added for the session", {
  shipped <- quax_providers()
  expect_identical(names(shipped), c("id", "name", "url", "api", "min_interval"))
  expect_true(is.double(shipped$min_interval) && all(shipped$min_interval >= 0))
  expect_false(anyDuplicated(shipped$id) > 0)
  expect_true(all(grepl("^https://[^?#]+[^/]$", shipped$url)))
  expect_true(all(shipped$api %in% c("1", "2")))
  expect_identical(shipped[shipped$id == "ECB", "url"], "https://data-api.ecb.europa.eu/service")

  withr::defer(providers_state$added <- NULL)
  quax_add_provider("MINE", "http://127.0.0.1:9/sdmx/", api = 2, min_interval = 1.5)
  added <- quax_add_provider("ECB", "https://mirror.example/ecb", name = "ECB mirror")
  expect_identical(nrow(added), nrow(shipped) + 1L)
  expect_identical(added[added$id == "MINE", ],
                   data.frame(id = "MINE", name = "MINE", url = "http://127.0.0.1:9/sdmx",
                              api = "2", min_interval = 1.5, row.names = nrow(shipped) + 1L))
  expect_identical(added$min_interval[added$id == "ECB"], 0)
  expect_identical(match("ECB", added$id), match("ECB", shipped$id))
  expect_identical(as.character(quax_query("MINE", "codelist")),
                   "http://127.0.0.1:9/sdmx/structure/codelist/*/*/~")
  expect_identical(as.character(quax_query("ECB", "codelist")),
                   "https://mirror.example/ecb/codelist/all/all/latest")

  expect_error(quax_add_provider("a b", "https://x.org"),
               "`id` must be one string of letters, digits, \"_\", \".\" or \"-\".", fixed = TRUE)
  expect_error(quax_add_provider("X", "file:///tmp"),
               "`url` must be the http or https URL of a service's entry point, without a query.",
               fixed = TRUE)
  expect_error(quax_add_provider("X", "https://x.org", name = NA),
               "`name` must be one non-missing string.", fixed = TRUE)
  expect_error(quax_add_provider("X", "https://x.org", api = "3.0"),
               "`api` must be \"1\" (SDMX 2.1 services) or \"2\" (SDMX 3.0 services).", fixed = TRUE)
  for (bad in list(-1, NA_real_, Inf, "5", c(1, 2))) {
    expect_error(quax_add_provider("X", "https://x.org", min_interval = bad),
                 class = "quax_error_argument")
  }
})
