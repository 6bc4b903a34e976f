# Data queries: their URLs in both generations of the REST API, what a
# service is sent for them, and how its failures come back.

test_that("quax_data_query() builds the data query of each API generation", {
  key <- quax_key(quax_example(), "QX:DF_PRICES", FREQ = "M", REF_AREA = c("QX_N", "QX_S"))
  x1 <- "https://x.org/rest"
  x2 <- "https://x.org/v2"
  cases <- list(
    list(list(x1, "DF_PRICES"), "https://x.org/rest/data/DF_PRICES/all"),
    list(list(x1, "QX:DF_PRICES", key), "https://x.org/rest/data/QX,DF_PRICES/M.QX_N+QX_S."),
    list(list(x1, "QX:DF_PRICES(1.0)", "M..CPI_FOOD", start = "2020-Q1", end = 2021,
              first_n = 2, last_n = 1e6, dimension_at_observation = "AllDimensions"),
         paste0("https://x.org/rest/data/QX,DF_PRICES,1.0/M..CPI_FOOD?startPeriod=2020-Q1&endPeriod=2021",
                "&firstNObservations=2&lastNObservations=1000000&dimensionAtObservation=AllDimensions")),
    # A version without an agency; "latest" is the generation's word.
    list(list(x1, "DF_PRICES(latest)"), "https://x.org/rest/data/all,DF_PRICES,latest/all"),
    list(list(x2, "DF_PRICES", api = "2"), "https://x.org/v2/data/dataflow/*/DF_PRICES/*/*"),
    list(list(x2, "QX:DF_PRICES(latest)", key, api = 2),
         "https://x.org/v2/data/dataflow/QX/DF_PRICES/~/M.QX_N,QX_S.*"),
    list(list(x2, "QX:DF_PRICES(1.2+.0)", "M.*.X", start = as.Date("2020-01-31"), api = "2"),
         "https://x.org/v2/data/dataflow/QX/DF_PRICES/1.2+.0/M.*.X?c%5BTIME_PERIOD%5D=ge:2020-01-31"),
    list(list(x2, "DF_PRICES", start = "2020-01", end = "2020-12", last_n = 3, api = "2"),
         "https://x.org/v2/data/dataflow/*/DF_PRICES/*/*?c%5BTIME_PERIOD%5D=ge:2020-01+le:2020-12&lastNObservations=3"),
    list(list(x2, "DF_PRICES", end = "2020-W05", api = "2"),
         "https://x.org/v2/data/dataflow/*/DF_PRICES/*/*?c%5BTIME_PERIOD%5D=le:2020-W05"),
    # A key string is sent as written, but nothing in it can add a path
    # segment or a query; a "+" of a time-zone offset is escaped.
    list(list(x1, "DF_PRICES", "M.A B/../x?y#z", start = "2020-01-01T10:00:00+01:00",
              updated_after = as.POSIXct("2024-05-31 14:15:00", tz = "Europe/Berlin")),
         paste0("https://x.org/rest/data/DF_PRICES/M.A%20B%2F..%2Fx%3Fy%23z",
                "?startPeriod=2020-01-01T10:00:00%2B01:00&updatedAfter=2024-05-31T12:15:00Z")),
    list(list(x1, "DF_PRICES", updated_after = "2024-05-31T14:15:00.5-02:00"),
         "https://x.org/rest/data/DF_PRICES/all?updatedAfter=2024-05-31T14:15:00.5-02:00"),
    # Revisions and details: REST 1 names the detail, REST 2 says which
    # attributes and measures; a Date is its midnight in UTC.
    list(list(x1, "DF", updated_after = as.Date("2024-05-31"), include_history = TRUE, detail = "dataonly"),
         "https://x.org/rest/data/DF/all?updatedAfter=2024-05-31T00:00:00Z&detail=dataonly&includeHistory=true"),
    list(list(x1, "DF", detail = "serieskeysonly"), "https://x.org/rest/data/DF/all?detail=serieskeysonly"),
    list(list(x1, "DF", detail = "nodata"), "https://x.org/rest/data/DF/all?detail=nodata"),
    list(list(x1, "DF", detail = "full", include_history = FALSE), "https://x.org/rest/data/DF/all"),
    list(list(x2, "DF", include_history = TRUE, detail = "dataonly", api = "2"),
         "https://x.org/v2/data/dataflow/*/DF/*/*?attributes=none&includeHistory=true"),
    list(list(x2, "DF", detail = "serieskeysonly", api = "2"),
         "https://x.org/v2/data/dataflow/*/DF/*/*?attributes=none&measures=none"),
    list(list(x2, "DF", detail = "nodata", api = "2"), "https://x.org/v2/data/dataflow/*/DF/*/*?measures=none"),
    list(list(x2, "DF", detail = "full", api = "2"), "https://x.org/v2/data/dataflow/*/DF/*/*"),
    # A one-dimension key that asks for every code is the whole dataflow.
    list(list(x1, "DF_X", structure(list(FREQ = character()), class = "quax_key")),
         "https://x.org/rest/data/DF_X/all")
  )
  for (case in cases) {
    query <- do.call(quax_data_query, case[[1]])
    expect_identical(as.character(unclass(query))[1L], case[[2]])
  }
})

test_that("the query carries the media type of its generation and format, and prints as its URL", {
  cases <- list(
    list("1", "xml", "application/vnd.sdmx.structurespecificdata+xml;version=2.1", "SDMX-ML"),
    list("1", "csv", "application/vnd.sdmx.data+csv;version=1.0.0", "SDMX-CSV"),
    list("2", "xml", "application/vnd.sdmx.data+xml;version=3.0.0", "SDMX-ML"),
    list("2", "csv", "application/vnd.sdmx.data+csv;version=2.0.0", "SDMX-CSV"),
    list("1", "json", "application/vnd.sdmx.data+json;version=1.0.0", "SDMX-JSON"),
    list("2", "json", "application/vnd.sdmx.data+json;version=2.0.0", "SDMX-JSON")
  )
  for (case in cases) {
    query <- quax_data_query("https://x.org/sdmx", "DF", format = case[[2]], api = case[[1]])
    expect_s3_class(query, "quax_data_query")
    expect_identical(attr(query, "api"), case[[1]])
    expect_identical(accept_header(query), case[[3]])
    expect_output(print(query), sprintf("^<quax_data_query> SDMX REST API %s .*, %s\nhttps://x.org/sdmx/data/",
                                        case[[1]], case[[4]]))
  }
  # The default is SDMX-ML, and a provider's generation is its own.
  expect_identical(attr(quax_data_query("ECB", "EXR"), "accept"), cases[[1]][[3]])
  expect_identical(as.character(unclass(quax_data_query("OECD_SDMXV3", "DF")))[1L],
                   "https://sdmx.oecd.org/public/rest/v2/data/dataflow/*/DF/*/*")
})

test_that("quax_data_query() refuses bad values, naming the argument", {
  cases <- list(
    list(list(dataflow = "A:B:C"), "dataflow"),
    list(list(dataflow = "A,B"), "dataflow"),
    list(list(dataflow = "A:B(1.0"), "dataflow"),
    list(list(dataflow = ".."), "dataflow"),
    list(list(dataflow = c("A", "B")), "dataflow"),
    list(list(key = ""), "key"),
    list(list(key = c("A", "B")), "key"),
    list(list(start = "2020-13"), "start"),
    list(list(start = "2020-Q5"), "start"),
    list(list(start = "20201"), "start"),
    list(list(end = "2020-W54"), "end"),
    list(list(end = "2020-S3"), "end"),
    list(list(end = 2020.5), "end"),
    list(list(end = c("2020", "2021")), "end"),
    list(list(updated_after = "2024-05-31"), "updated_after"),
    list(list(updated_after = "2024-05-31 14:15:00"), "updated_after"),
    list(list(updated_after = as.POSIXct(NA)), "updated_after"),
    list(list(first_n = 0), "first_n"),
    list(list(last_n = 2.5), "last_n"),
    list(list(last_n = "5"), "last_n"),
    list(list(dimension_at_observation = "TIME PERIOD"), "dimension_at_observation"),
    list(list(include_history = "yes"), "include_history"),
    list(list(include_history = NA), "include_history"),
    list(list(detail = "allstubs"), "detail"),
    list(list(detail = c("full", "nodata")), "detail"),
    list(list(format = "parquet"), "format")
  )
  for (case in cases) {
    args <- utils::modifyList(list(service = "https://x.org/rest", dataflow = "DF"), case[[1]])
    err <- expect_error(do.call(quax_data_query, args), class = "quax_error_argument")
    expect_identical(err$arg, case[[2]])
  }
  # Every form of a time period that services take passes.
  for (period in c("2020", "2020-01", "2020-01-31", "2020-A1", "2020-S2", "2020-T3", "2020-Q4",
                   "2020-M12", "2020-W53", "2020-D366", "2020-01-31T23:59:59Z")) {
    expect_s3_class(quax_data_query("https://x.org/rest", "DF", start = period), "quax_data_query")
  }
})

test_that("a service is asked the query's path, parameters and media type", {
  service <- recording_service()
  withr::defer(providers_state$added <- NULL)
  quax_add_provider("LOCAL3", paste0(service$url, "/v2"), api = "2")
  queries <- list(
    quax_data_query(paste0(service$url, "/rest"), "QX:DF_PRICES(1.0)", "M.QX_N+QX_S.CPI_FOOD",
                    start = "2020-01-01T00:00:00+01:00", updated_after = "2024-01-01T00:00:00+02:00"),
    quax_data_query("LOCAL3", "QX:DF_PRICES", "M.QX_N,QX_S.*", start = "2020-Q1", end = "2021-Q4",
                    format = "csv", detail = "nodata", include_history = TRUE)
  )
  for (query in queries) {
    tryCatch(http_get(query, accept_header(query), max_document_bytes), error = function(e) NULL)
  }
  asked <- service$requests()
  expect_length(asked, 2L)
  expect_identical(asked[[1]]$path, "/rest/data/QX,DF_PRICES,1.0/M.QX_N+QX_S.CPI_FOOD")
  expect_identical(asked[[1]]$query, list(startPeriod = "2020-01-01T00:00:00+01:00",
                                          updatedAfter = "2024-01-01T00:00:00+02:00"))
  expect_identical(asked[[1]]$accept, "application/vnd.sdmx.structurespecificdata+xml;version=2.1")
  expect_identical(asked[[2]]$path, "/v2/data/dataflow/QX/DF_PRICES/*/M.QX_N,QX_S.*")
  # The "+" between the two bounds is the API's "and", sent bare.
  expect_identical(asked[[2]]$query_string,
                   "c%5BTIME_PERIOD%5D=ge:2020-Q1+le:2021-Q4&measures=none&includeHistory=true")
  expect_identical(asked[[2]]$accept, "application/vnd.sdmx.data+csv;version=2.0.0")
})

test_that("a service's data is read from the catalogue to a labelled data frame", {
  service <- recording_service(list(
    data = list(type = "application/vnd.sdmx.structurespecificdata+xml;version=2.1",
                body = readBin(quax_example("sdmx-data.xml"), "raw", 1e6)),
    dataflow = list(type = "application/vnd.sdmx.structure+xml;version=2.1",
                    body = readBin(quax_example(), "raw", 1e6))
  ))
  flow <- quax_read(quax_query(service$url, "dataflow", "QX", "DF_PRICES", references = "all"))
  key <- quax_key(flow, "QX:DF_PRICES", FREQ = "M", INDICATOR = c("CPI_TOTAL", "CPI_FOOD"))
  query <- quax_data_query(service$url, "QX:DF_PRICES", key, start = "2026-08")
  data <- quax_data(query, structure = flow, labels = TRUE)
  expect_identical(data, quax_data(quax_example("sdmx-data.xml"), structure = flow, labels = TRUE))
  expect_identical(names(data)[1:4], c("FREQ", "FREQ_label", "REF_AREA", "REF_AREA_label"))
  asked <- service$requests()
  expect_identical(asked[[2]]$path, "/data/QX,DF_PRICES/M..CPI_TOTAL+CPI_FOOD")
  expect_identical(asked[[2]]$accept, attr(query, "accept"))
})
