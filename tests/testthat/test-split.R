# Split queries: one request per code of a dimension, the answers bound in
# order, parts without data skipped and a failing part reported with the
# parts read before it.

# The sample dataflow QX:DF_PRICES (FREQ, REF_AREA, INDICATOR) served by
# key: REF_AREA QX has two observations, QX_N no data (404 with SDMX
# error 100), QX_S one observation with an attribute the others lack and
# without OBS_STATUS, QX_C fails with a 500; the availability query lists
# QX, QX_N and QX_S.
split_service <- function(envir = parent.frame()) {
  ss <- function(series) {
    data_message("ss21", paste(vapply(series, ss_series, ""), collapse = ""),
                 header = header_of("2.1", ref = '<Ref agencyID="QX" id="DF_PRICES" version="1.0"/>'))
  }
  available <- paste0(
    '<mes:Structure xmlns:mes="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
    'xmlns:str="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/structure" ',
    'xmlns:com="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common"><mes:Header><mes:ID>A</mes:ID>',
    '</mes:Header><mes:Structures><str:Constraints><str:ContentConstraint id="A" agencyID="QX" type="Actual">',
    '<str:CubeRegion include="true"><com:KeyValue id="REF_AREA"><com:Value>QX</com:Value>',
    '<com:Value>QX_N</com:Value><com:Value>QX_S</com:Value></com:KeyValue></str:CubeRegion>',
    '</str:ContentConstraint></str:Constraints></mes:Structures></mes:Structure>')
  type <- "application/vnd.sdmx.structurespecificdata+xml;version=2.1"
  structure <- "application/vnd.sdmx.structure+xml;version=2.1"
  recording_service(list(
    availableconstraint = list(type = structure, body = available),
    dataflow = list(type = structure, body = readBin(quax_example(), "raw", 1e6)),
    M.QX = list(type = type, body = ss(list(data_series(
      c(FREQ = "M", REF_AREA = "QX", INDICATOR = "CPI_TOTAL"),
      list(data_obs("2026-08", "104.2", c(OBS_STATUS = "A")), data_obs("2026-09", "104.6", c(OBS_STATUS = "A"))))))),
    M.QX_N = list(status = 404L, body = sdmx_error_body(100, "No Results Found")),
    M.QX_S = list(type = type, body = ss(list(data_series(
      c(FREQ = "M", REF_AREA = "QX_S", INDICATOR = "CPI_ENERGY"), list(data_obs("2026-08", "97.5")),
      attrs = c(UNIT = "IDX"))))),
    M.QX_C = list(status = 500L, type = "text/plain", body = "database down")
  ), envir = envir)
}

split_expected <- frame(
  FREQ = c("M", "M", "M"), REF_AREA = c("QX", "QX", "QX_S"),
  INDICATOR = c("CPI_TOTAL", "CPI_TOTAL", "CPI_ENERGY"), TIME_PERIOD = c("2026-08", "2026-09", "2026-08"),
  OBS_VALUE = c(104.2, 104.6, 97.5), OBS_STATUS = c("A", "A", NA), UNIT = c(NA, NA, "IDX"))

test_that("a split query asks once per code and binds the parts in order, skipping those without data", {
  service <- split_service()
  rest <- paste0(service$url, "/rest")
  doc <- quax_read(quax_example())
  # The codes the service has data for (the key leaves REF_AREA open) ...
  query <- quax_data_query(rest, "QX:DF_PRICES", quax_key(doc, "QX:DF_PRICES", FREQ = "M"))
  expect_identical(plain_frame(quax_data(query, split = "REF_AREA")), split_expected)
  # ... the key's own codes, in the key's order, for a key string with
  # the structure given or asked of the service ...
  query <- quax_data_query(rest, "QX:DF_PRICES", "M.QX+QX_N+QX_S.")
  expect_identical(plain_frame(quax_data(query, structure = doc, split = "REF_AREA")), split_expected)
  expect_identical(plain_frame(quax_data(query, split = "REF_AREA")), split_expected)
  # ... or the codes given, in their order.
  swapped <- quax_data(query, split = list(REF_AREA = c("QX_S", "QX_N", "QX")))
  expect_identical(plain_frame(swapped), split_expected[c(3, 1, 2), c(1:3, 7, 4:6)], ignore_attr = "row.names")
  paths <- vapply(service$requests(), `[[`, "", "path")
  data <- "/rest/data/QX,DF_PRICES/"
  expect_identical(paths, c(
    "/rest/availableconstraint/QX,DF_PRICES/M/all/REF_AREA", paste0(data, c("M.QX", "M.QX_N", "M.QX_S")),
    paste0(data, c("M.QX", "M.QX_N", "M.QX_S")),
    "/rest/dataflow/QX/DF_PRICES/latest", paste0(data, c("M.QX", "M.QX_N", "M.QX_S")),
    paste0(data, c("M.QX_S", "M.QX_N", "M.QX"))))
  # With labels, every part is labelled from the one structure.
  labelled <- quax_data(query, structure = doc, labels = TRUE, split = "REF_AREA")
  expect_identical(labelled$REF_AREA_label, c("Quaxland", "Quaxland", "South"))
  # The bound parts keep their columns' classes and know their series.
  dated <- quax_data(query, structure = doc, split = "REF_AREA", time = "start")
  expect_s3_class(dated$TIME_PERIOD, "Date")
  expect_identical(attr(dated, "dimensions"), c("FREQ", "REF_AREA", "INDICATOR"))
  # Nothing in any part is no data, as the whole query would be.
  expect_quax_error(quax_data(query, split = list(REF_AREA = "QX_N")), "quax_error_no_data")
})

test_that("a failing part fails the call, naming its code, with the parts read before it", {
  service <- split_service()
  query <- quax_data_query(paste0(service$url, "/rest"), "QX:DF_PRICES", "M..")
  err <- expect_quax_error(quax_data(query, split = list(REF_AREA = c("QX", "QX_N", "QX_C", "QX_S"))),
                           c("quax_error_split", "quax_error_http_500", "quax_error_http"),
                           status = 500L, part = c(REF_AREA = "QX_C"))
  expect_identical(plain_frame(err$partial), split_expected[1:2, 1:6])
  expect_match(conditionMessage(err), "^Part 3 of 4 \\(REF_AREA = QX_C\\) failed; .*\nThe service answered 500")
  # The part after it was not asked for.
  expect_false(any(endsWith(vapply(service$requests(), `[[`, "", "path"), "M.QX_S")))
  # A first part that fails has nothing before it.
  err <- expect_quax_error(quax_data(query, split = list(REF_AREA = "QX_C")), "quax_error_split")
  expect_null(err$partial)
})

test_that("a split of two dimensions asks for every pair, the first dimension the slowest", {
  parts <- split_plan(attr(quax_data_query("https://x.org/rest", "QX:DF_PRICES", "M+Q.QX.X"), "arguments"),
                      list(REF_AREA = c("QX_N", "QX_S"), FREQ = NULL), quax_read(quax_example()))
  expect_identical(vapply(parts, function(p) as.character(unclass(p$query)), ""),
                   paste0("https://x.org/rest/data/QX,DF_PRICES/", c("M.QX_N.X", "Q.QX_N.X", "M.QX_S.X", "Q.QX_S.X")))
  expect_identical(parts[[2]]$codes, c(REF_AREA = "QX_N", FREQ = "Q"))
})

test_that("one progress line goes over the parts, each download's figures led by its part", {
  shown <- character()
  line <- list(show = function(text, force = FALSE) shown <<- c(shown, text), done = function() NULL)
  parts <- lapply(c("A", "B"), function(code) list(query = code, codes = c(REF_AREA = code)))
  read_parts(parts, function(query) {
    progress <- new_progress(paste0("http://x.org/", query), enabled = TRUE)
    progress$reading(3e7)
    progress$done()
    frame(REF_AREA = query)
  }, line = line)
  expect_identical(shown, c("Part 1 of 2: REF_AREA = A", "Part 1 of 2: Reading http://x.org/A (30.0 MB) ...",
                            "Part 2 of 2: REF_AREA = B", "Part 2 of 2: Reading http://x.org/B (30.0 MB) ..."))
  # Once done, downloads have lines of their own again.
  expect_null(progress_parts$line)
})

test_that("split is refused where it cannot apply, naming the argument", {
  query <- quax_data_query("https://x.org/rest", "QX:DF_PRICES", "M..")
  doc <- quax_read(quax_example())
  cases <- list(
    list(quax_example("sdmx-data.xml"), "REF_AREA", "a query of quax_data_query"),
    list(query, "AREA", "\"AREA\", which is no dimension of dataflow QX:DF_PRICES; its dimensions are FREQ, REF_AREA, INDICATOR"),
    list(query, "TIME_PERIOD", "no dimension"),
    list(query, NA_character_, "must be NULL"),
    list(query, list("QX"), "must be NULL"),
    list(query, list(REF_AREA = "QX+QX_N"), "`split$REF_AREA` must be a character vector"),
    list(query, list(REF_AREA = character()), "`split$REF_AREA` must be a character vector"),
    list(quax_data_query("https://x.org/rest", "QX:DF_PRICES", "M.QX"), "REF_AREA", "has 2 positions")
  )
  for (case in cases) {
    err <- expect_quax_error(quax_data(case[[1]], structure = doc, split = case[[2]]), "quax_error_argument",
                             arg = "split")
    expect_match(conditionMessage(err), case[[3]], fixed = TRUE)
  }
})
