# Structure query URLs for both generations of the SDMX REST API.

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
         "https://x.org/rest/codelist/all/%C3%A9t%C3%A9/latest"),
    # a string marked latin1 is the same text
    list(list("https://x.org/rest", "codelist", id = iconv("\u00e9t\u00e9", "UTF-8", "latin1")),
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
  # the arguments, and the argument the error names
  cases <- list(
    list(list("NOPE", "dataflow"), "service"),
    list(list("\xff", "dataflow"), "service"),
    list(list(c("ECB", "IMF"), "dataflow"), "service"),
    list(list("https://x.org/rest?a=1", "dataflow"), "service"),
    list(list("ECB", "dataflows"), "resource"),
    list(list("ECB", "valuelist"), "resource"),
    list(list("ECB", "structureset", api = "2"), "resource"),
    list(list("ECB", "dataflow", agency = ""), "agency"),
    list(list("ECB", "dataflow", id = NA_character_), "id"),
    # bytes that are not UTF-8 would be sent as the text "<ff>"
    list(list("ECB", "dataflow", id = "\xff"), "id"),
    list(list("ECB", "dataflow", agency = c("A", "\xfe\xff")), "agency"),
    list(list("ECB", "dataflow", version = ".."), "version"),
    list(list("ECB", "dataflow", references = "ancestors"), "references"),
    list(list("ECB", "dataflow", references = c("codelist", "dataflow")), "references"),
    list(list("ECB", "dataflow", detail = "raw"), "detail"),
    list(list("ECB", "dataflow", api = "3"), "api")
  )
  for (case in cases) {
    expect_quax_error(do.call(quax_query, case[[1]]), "quax_error_argument", arg = case[[2]],
                      info = paste(deparse(case[[1]]), collapse = ""))
  }
})
