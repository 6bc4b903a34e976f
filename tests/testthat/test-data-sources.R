# quax_data() over HTTP from a local service, on the shared corpus of real
# messages, and under an interrupt.

test_that("a data URL is read from the service, offering the data media types", {
  skip_if_no_webfakes()
  app <- webfakes::new_app()
  app$locals$xml <- data_message("ss21", series_xml("ss21", list(
    data_series(c(FREQ = "M"), list(data_obs("2020-01", "1.5"))))))
  app$get("/xml", function(req, res) {
    res$set_type("application/vnd.sdmx.structurespecificdata+xml;version=2.1")$send(req$app$locals$xml)
  })
  app$get("/csv", function(req, res) {
    res$set_type("application/vnd.sdmx.data+csv;version=1.0.0")$send("DATAFLOW,FREQ,TIME_PERIOD,OBS_VALUE\nQX:DF(1.0),M,2020-01,1.5\n")
  })
  app$get("/json", function(req, res) res$set_type("application/vnd.sdmx.data+json")$send("{}"))
  app$get("/accept", function(req, res) {
    res$set_type("text/csv")$send(paste0("DATAFLOW,ACCEPT\nX,\"", req$get_header("Accept"), "\"\n"))
  })
  base <- serve(app)
  expected <- frame(FREQ = "M", TIME_PERIOD = "2020-01", OBS_VALUE = 1.5)
  expect_identical(plain_frame(quax_data(paste0(base, "/xml"))), expected)
  expect_identical(plain_frame(quax_data(paste0(base, "/csv"))), expected)
  # JSON is read, and recognised by its content.
  expect_error(quax_data(paste0(base, "/json")), "JSON that is no SDMX message", class = "quax_error_xml")
  accept <- quax_data(paste0(base, "/accept"))$ACCEPT
  expect_match(accept, "^application/vnd\\.sdmx\\.structurespecificdata\\+xml;version=2\\.1, ")
  expect_match(accept, "application/vnd.sdmx.data+csv;version=2.0.0;q=", fixed = TRUE)
})

test_that("every message of the shared data corpus reads, or is refused as documented", {
  root <- c("../../../shared/sdmx-data-corpus", "../../shared/sdmx-data-corpus")
  root <- root[dir.exists(root)]
  check <- "../../tools/corpus-data-check.R"
  if (!length(root) || !file.exists(check)) skip("the shared SDMX data corpus is not present")
  source(check, local = TRUE)
  result <- check_data_corpus(root[[1]])
  unexpected <- result[result$outcome == "unexpected", , drop = FALSE]
  expect_identical(paste(unexpected$file, unexpected$detail, sep = ": "), character())
  expect_gt(sum(result$outcome == "read"), 150)
})

test_that("an interrupt stops a data read inside the reader and leaves no file open", {
  # About 40 MB: the reader looks for an interrupt every 4 MB of input and
  # every 16384 rows while it builds the columns.
  path <- withr::local_tempfile(fileext = ".xml")
  obs <- strrep('<Obs TIME_PERIOD="2020-01" OBS_VALUE="1.25" OBS_STATUS="A"/>', 1000)
  con <- file(path, "w")
  writeLines(c('<m:StructureSpecificData xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message"><m:DataSet>',
               rep(paste0('<Series FREQ="M">', obs, "</Series>"), 650), "</m:DataSet></m:StructureSpecificData>"), con)
  close(con)
  read <- function() .Call(quax_data_read, path, TRUE, "OBS_VALUE", max_data_rows)
  expect_native_time_limit(read, c(0.05, 0.1, 0.2, 0.3))
  # The same read then completes.
  expect_identical(read()$rows, 650000)
})

test_that("Eurostat's lists marked as external references label its data", {
  skip_if_not(dir.exists(data_corpus_dir()), "the shared SDMX data corpus is not present")
  dir <- file.path(data_corpus_dir(), "pysdmx")
  got <- quax_data(file.path(dir, "estat_data.xml"), file.path(dir, "estat_metadata.xml"), labels = TRUE)
  for (id in c("freq", "nrg_bal", "siec", "unit", "geo")) {
    expect_false(anyNA(got[[paste0(id, "_label")]]), label = id)
  }
})
