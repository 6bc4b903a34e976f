# Reading from web services: quax_read() on http, https and file URLs,
# against a local service started for these tests.

skip_if_no_webfakes()
# Every request here reaches the service: the cache has tests of its own.
withr::local_options(quax.cache = FALSE)
base <- serve(sdmx_service_app())
sample_catalogue <- quax_catalogue(quax_read(sample_path()))

test_that("a message read over HTTP is the message the service sent", {
  for (path in c("/rest/dataflow/all/all/latest", "/redirect", "/gzip", "/chunked")) {
    doc <- quax_read(paste0(base, path))
    expect_s3_class(doc, "QUAXxml_document")
    expect_identical(quax_catalogue(doc), sample_catalogue, info = path)
  }
  expect_identical(quax_name(quax_read(paste0(base, "/type/text-xml"))), "Structure")
})

test_that("the request asks for SDMX-ML, compressed, and names the package", {
  echo <- function(url) {
    doc <- quax_read(url)
    as.list(vapply(c("accept", "agent", "encoding", "url"), function(a) quax_attr(doc, a), ""))
  }
  sent <- echo(paste0(base, "/echo"))
  expect_identical(sent$accept, paste(
    "application/vnd.sdmx.structure+xml;version=2.1",
    "application/vnd.sdmx.structure+xml;version=3.0.0;q=0.9",
    "application/vnd.sdmx.structure+xml;version=3.1.0;q=0.8",
    "application/xml;q=0.7, text/xml;q=0.6", sep = ", "))
  expect_match(sent$agent, paste0("^QUAXdata/", utils::packageVersion("QUAXdata"), " "))
  expect_match(sent$encoding, "gzip", fixed = TRUE)

  # A query says which generation it is for, and gets that media type.
  sent1 <- echo(quax_query(paste0(base, "/echo"), "codelist", id = "CL_FREQ",
                           references = "children"))
  expect_identical(sent1$accept, "application/vnd.sdmx.structure+xml;version=2.1")
  expect_identical(sent1$url, "/echo/codelist/all/CL_FREQ/latest?references=children")
  sent2 <- echo(quax_query(paste0(base, "/echo"), "dataflow", api = "2"))
  expect_identical(sent2$accept, paste(
    "application/vnd.sdmx.structure+xml;version=3.0.0",
    "application/vnd.sdmx.structure+xml;version=3.1.0;q=0.9", sep = ", "))
  expect_identical(sent2$url, "/echo/structure/dataflow/*/*/~")
})

test_that("an answer other than 2xx names the status, the URL and what the service said", {
  cases <- list(
    list("/status/404", paste0(
      "The service answered 404 Not Found: ", base, "/status/404\n",
      "SDMX error 100: No Results Found\n",
      "An SDMX service answers 404 when nothing matches the query (no results).")),
    list("/status/500", paste0(
      "The service answered 500 Internal Server Error: ", base, "/status/500\n",
      "<html> <body> <h1>Server error</h1></body></html>")),
    list("/status/503", paste0(
      "The service answered 503 Service Unavailable: ", base, "/status/503\n",
      substr(strrep("0123456789", 40), 1, 300), "...")),
    list("/no-content", paste0(
      "The service found nothing for the query (204 No Content): ", base, "/no-content")),
    # A success status does not make an SDMX error message a document.
    list("/status/200", paste0(
      "The service answered with an SDMX error message: ", base, "/status/200\n",
      "SDMX error 100: No Results Found")),
    # No partial document.
    list("/short", paste0(
      "The answer from ", base, "/short broke off before its end; nothing of it was read."))
  )
  for (case in cases) {
    expect_error(quax_read(paste0(base, case[[1]])), case[[2]], fixed = TRUE)
  }
  # Of a 6 MB error page only the start is read: the limit is not reached.
  expect_error(read_url(paste0(base, "/status/502"), limit = 2e6), paste0(
    "The service answered 502 Bad Gateway: ", base, "/status/502\n",
    substr(strrep("bad gateway ", 30), 1, 300), "..."), fixed = TRUE)
})

test_that("an answer that is not XML is refused with its media type", {
  cases <- c(
    "sdmx-json" = "SDMX-JSON (application/vnd.sdmx.structure+json;version=1.0.0)",
    "json" = "JSON (application/json)",
    "html" = "an HTML page (text/html; charset=utf-8)",
    "csv" = "text/csv, which is not XML"
  )
  for (kind in names(cases)) {
    url <- paste0(base, "/type/", kind)
    expect_error(quax_read(url), paste0(
      "The service sent ", cases[[kind]],
      " instead of an SDMX-ML structure message: ", url), fixed = TRUE)
  }
})

test_that("an answer larger than the limit is stopped, announced or not, compressed or not", {
  for (path in c("/rest/dataflow/all/all/latest", "/chunked")) {
    url <- paste0(base, path)
    expect_error(read_url(url, limit = 1000), paste0(
      "The answer from ", url, " is larger than 1000 bytes, the most a document may have; ",
      "the download was stopped."), fixed = TRUE)
  }
  # Small on the wire, too big once decoded.
  url <- paste0(base, "/gzip-big")
  expect_error(read_url(url, limit = 1e5), paste0(
    "The answer from ", url, " is larger than 100000 bytes"), fixed = TRUE)
  expect_s3_class(read_url(url), "QUAXxml_document")
})

test_that("a slow service times out and a closed port is refused, each naming the URL", {
  slow <- webfakes::new_app()
  # Its own server: the answer holds it up long after the client gave up.
  slow$get("/slow", function(req, res) {
    Sys.sleep(5)
    res$set_type("application/xml")$send("<late/>")
  })
  url <- paste0(serve(slow), "/slow")
  withr::local_options(quax.timeout = 0.5)
  expect_error(quax_read(url), paste0(
    "No complete answer within 0.5 seconds from ", url,
    "\nA slow service may need more time: options(quax.timeout = seconds)."), fixed = TRUE)

  for (bad in list("1", -1, NA_real_, c(1, 2))) {
    withr::with_options(list(quax.timeout = bad), expect_error(
      quax_read(url), "`quax.timeout` (an option) must be one positive number of seconds.",
      fixed = TRUE))
  }

  withr::with_options(list(quax.timeout = Inf),
                      expect_s3_class(quax_read(paste0(base, "/chunked")), "QUAXxml_document"))

  closed <- webfakes::new_app_process(webfakes::new_app())
  url <- paste0(closed$url(), "x")
  closed$stop()
  expect_error(quax_read(url), paste0(
    "Cannot connect to the service (refused or unreachable): ", url), fixed = TRUE)
})

test_that("only http, https and file URLs are read; a redirect cannot leave HTTP", {
  url <- paste0(base, "/redirect-file")
  expect_error(quax_read(url), paste0("Cannot read ", url, ": "), fixed = TRUE)
  expect_error(quax_read("ftp://127.0.0.1/x.xml"),
               "Cannot read ftp://127.0.0.1/x.xml: quax_read() reads http, https and file URLs, not ftp.",
               fixed = TRUE)
})

test_that("a file URL is read as the file it names", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "a message.xml")
  file.copy(sample_path(), path)
  url <- paste0("file://", gsub(" ", "%20", path, fixed = TRUE))
  expect_identical(quax_catalogue(quax_read(url)), sample_catalogue)
  expect_identical(quax_catalogue(quax_read(sub("^file://", "file://localhost", url))),
                   sample_catalogue)
  missing <- paste0("file://", dir, "/none.xml")
  expect_error(quax_read(missing), paste0("Cannot open XML file: ", missing), fixed = TRUE)
  expect_error(quax_read("file://otherhost/x.xml"),
               "Cannot read file://otherhost/x.xml: a file URL must name a file on this machine (file:///path).",
               fixed = TRUE)
})

test_that("download progress shows after a couple of seconds, only where wanted", {
  out <- character()
  con <- textConnection("out", "w", local = TRUE)
  late <- new_progress("http://x/y", enabled = TRUE, start = Sys.time() - 5, out = con)
  late$update(1500)
  late$update(2500000)
  late$done()
  early <- new_progress("http://x/y", enabled = TRUE, out = con)
  early$update(10)
  early$done()
  close(con)
  expect_identical(out, "\rDownloading http://x/y: 1.5 kB\rDownloading http://x/y: 2.5 MB")

  cases <- list(list(TRUE, NULL, TRUE), list(TRUE, FALSE, FALSE), list(FALSE, NULL, FALSE))
  for (case in cases) {
    withr::local_options(quax.progress = case[[2]])
    expect_identical(progress_wanted(case[[1]]), case[[3]])
  }
})
