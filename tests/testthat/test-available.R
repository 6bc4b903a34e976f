# Availability queries: what is asked, how the answer's constraint becomes
# the codes that have data, and how the service's failures come back.

# An answer of a 2.1 service: an actual constraint whose region lists REF_AREA
# before FREQ and the time range between them, beside an allowed constraint
# whose codes must not count.
available_21 <- paste0(
  '<mes:Structure xmlns:mes="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
  'xmlns:str="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/structure" ',
  'xmlns:com="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common">',
  '<mes:Header><mes:ID>A</mes:ID><mes:Test>false</mes:Test></mes:Header><mes:Structures><str:Constraints>',
  '<str:ContentConstraint id="CC_ALLOWED" agencyID="QX" version="1.0" type="Allowed">',
  '<str:CubeRegion include="true"><com:KeyValue id="FREQ"><com:Value>A</com:Value></com:KeyValue></str:CubeRegion>',
  '</str:ContentConstraint>',
  '<str:ContentConstraint id="CC_AVAILABLE" agencyID="QX" version="1.0" type="Actual">',
  '<str:ConstraintAttachment><str:Dataflow><Ref id="DF_PRICES" agencyID="QX" version="1.0"/></str:Dataflow></str:ConstraintAttachment>',
  '<str:CubeRegion include="true">',
  '<com:KeyValue id="REF_AREA"><com:Value>QX_S</com:Value><com:Value>QX_N</com:Value></com:KeyValue>',
  '<com:KeyValue id="TIME_PERIOD"><com:TimeRange><com:StartPeriod isInclusive="true">2019-01</com:StartPeriod>',
  '<com:EndPeriod isInclusive="true">2026-10</com:EndPeriod></com:TimeRange></com:KeyValue>',
  '<com:KeyValue id="FREQ"><com:Value>M</com:Value></com:KeyValue>',
  '</str:CubeRegion></str:ContentConstraint></str:Constraints></mes:Structures></mes:Structure>')

# The same constraint in the sample message in place of its own, so that
# the answer carries the dataflow's data structure.
available_with_structure <- function() {
  text <- paste(readLines(quax_example(), encoding = "UTF-8"), collapse = "\n")
  constraint <- regmatches(available_21, regexpr("<str:Constraints>.*</str:Constraints>", available_21))
  sub("<str:Constraints>.*</str:Constraints>", constraint, text)
}

# A 3.0 answer: a data constraint whose time range is open at its end.
available_30 <- paste0(
  '<mes:Structure xmlns:mes="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/message" ',
  'xmlns:str="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/structure" ',
  'xmlns:com="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/common">',
  '<mes:Header><mes:ID>A</mes:ID><mes:Test>false</mes:Test></mes:Header><mes:Structures><str:DataConstraints>',
  '<str:DataConstraint agencyID="QX" id="AVAILABLE" version="1.0" role="Actual"><str:CubeRegion>',
  '<str:KeyValue id="FREQ"><str:Value>M</str:Value><str:Value>A</str:Value></str:KeyValue>',
  '<str:KeyValue id="TIME_PERIOD"><str:TimeRange><str:AfterPeriod isInclusive="true">2015</str:AfterPeriod></str:TimeRange></str:KeyValue>',
  '</str:CubeRegion></str:DataConstraint></str:DataConstraints></mes:Structures></mes:Structure>')

structure_type_21 <- "application/vnd.sdmx.structure+xml;version=2.1"

test_that("quax_available() asks the availability query of each generation and reads the codes with data", {
  # The service at entry point .../with-structure answers with the structure.
  service <- recording_service(list(
    "with-structure" = list(type = structure_type_21, body = available_with_structure()),
    DF_PRICES = list(type = structure_type_21, body = available_21),
    DF_ENERGY = list(type = "application/vnd.sdmx.structure+xml;version=3.0.0", body = available_30)
  ))
  rest <- paste0(service$url, "/rest")
  key <- quax_key(quax_example(), "DF_PRICES", INDICATOR = "CPI_FOOD")

  # Without the structure the regions' order is kept; the time range comes last.
  expect_identical(
    quax_available(rest, "QX:DF_PRICES", key = key, component = "REF_AREA", start = "2019-01"),
    list(REF_AREA = c("QX_S", "QX_N"), FREQ = "M", TIME_PERIOD = c("2019-01", "2026-10")))
  # With it, the data structure's order.
  expect_identical(names(quax_available(paste0(service$url, "/with-structure"), "QX:DF_PRICES")),
                   c("FREQ", "REF_AREA", "TIME_PERIOD"))
  expect_identical(
    quax_available(paste0(service$url, "/v2"), "DF_ENERGY", key = "M.*", start = "2015", end = "2020", api = "2"),
    list(FREQ = c("M", "A"), TIME_PERIOD = c("2015", NA)))

  asked <- service$requests()
  expect_identical(asked[[1]]$path, "/rest/availableconstraint/QX,DF_PRICES/..CPI_FOOD/all/REF_AREA")
  expect_identical(asked[[1]]$query, list(mode = "available", startPeriod = "2019-01"))
  expect_identical(asked[[1]]$accept, structure_type_21)
  expect_identical(asked[[2]]$path, "/with-structure/availableconstraint/QX,DF_PRICES/all/all/all")
  expect_identical(asked[[3]]$path, "/v2/availability/dataflow/*/DF_ENERGY/*/M.*/*")
  expect_identical(asked[[3]]$query_string, "mode=available&c%5BTIME_PERIOD%5D=ge:2015+le:2020")
  expect_identical(asked[[3]]$accept, accept_header(quax_query(service$url, "dataflow", api = "2")))
})

test_that("a failed availability or data query says what failed, as classed conditions with the URL", {
  service <- recording_service(list(
    NOTHING = list(status = 404L, body = sdmx_error_body(100, "No Results Found")),
    NOTHING_200 = list(body = sdmx_error_body(100, "No Results Found")),
    UNKNOWN = list(status = 404L, body = sdmx_error_body(150, "Semantic error")),
    HUGE = list(status = 413L, body = sdmx_error_body(510, "Response size exceeds service limit")),
    BROKEN = list(status = 500L, type = "text/html", body = "<html><body>Error</body></html>"),
    DOWN = list(status = 503L, type = "text/plain", body = "maintenance"),
    EMPTY = list(status = 204L, body = ""),
    PLAIN = list(type = structure_type_21, body = sub("<str:Constraints>.*</str:Constraints>", "",
                                                      available_with_structure())),
    SDMX20 = list(type = structure_type_21,
                  body = readBin(quax_example("sdmx-structure-2.0.xml"), "raw", 1e6))
  ))
  rest <- paste0(service$url, "/rest")
  cases <- list(
    list("NOTHING", c("quax_error_no_data", "quax_error_http_404", "quax_error_sdmx"), 404L),
    list("NOTHING_200", c("quax_error_no_data", "quax_error_http_200", "quax_error_sdmx"), 200L),
    list("EMPTY", c("quax_error_no_data", "quax_error_http_204"), 204L),
    list("UNKNOWN", c("quax_error_http_404", "quax_error_sdmx"), 404L),
    list("HUGE", c("quax_error_http_413", "quax_error_too_large", "quax_error_sdmx"), 413L),
    list("BROKEN", "quax_error_http_500", 500L),
    list("DOWN", "quax_error_http_503", 503L)
  )
  for (case in cases) {
    for (what in c("available", "data")) {
      query <- quax_data_query(rest, case[[1]])
      err <- if (what == "available") {
        expect_error(quax_available(rest, case[[1]]), class = "quax_error_http")
      } else {
        expect_error(quax_read(query), class = "quax_error_http")
      }
      expect_identical(class(err), c(case[[2]], "quax_error_http", "quax_error", "error", "condition"))
      expect_identical(err$status, case[[3]])
      expect_identical(err$url, if (what == "available") {
        paste0(rest, "/availableconstraint/", case[[1]], "/all/all/all?mode=available")
      } else {
        as.character(query)
      })
    }
  }
  err <- expect_error(quax_available(rest, "HUGE"), class = "quax_error_sdmx")
  expect_identical(err[c("code", "text")], list(code = "510", text = "Response size exceeds service limit"))
  # An answer without a constraint is no availability (SDMX-ML 2.0 has none).
  expect_error(quax_available(rest, "PLAIN"), class = "quax_error_xml")
  expect_error(quax_available(rest, "SDMX20"), class = "quax_error_xml")
  err <- expect_error(quax_available(rest, "DF", component = "A B"), class = "quax_error_argument")
  expect_identical(err$arg, "component")
})
