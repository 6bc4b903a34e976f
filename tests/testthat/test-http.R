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

test_that("an answer other than 2xx is an HTTP error with its status, URL and SDMX error", {
  # path, classes (most specific first), status, SDMX error code
  cases <- list(
    # SDMX error 100 (and 204) is a query that matched nothing.
    list("/status/404", c("quax_error_no_data", "quax_error_http_404", "quax_error_sdmx"), 404L, "100"),
    list("/status/500", "quax_error_http_500", 500L, NULL),
    list("/status/503", "quax_error_http_503", 503L, NULL),
    list("/no-content", c("quax_error_no_data", "quax_error_http_204"), 204L, NULL),
    # A success status does not make an SDMX error message a document.
    list("/status/200", c("quax_error_no_data", "quax_error_http_200", "quax_error_sdmx"), 200L, "100"),
    # No partial document.
    list("/short", "quax_error_http", NA_integer_, NULL)
  )
  for (case in cases) {
    url <- paste0(base, case[[1]])
    cnd <- expect_quax_error(quax_read(url), c(case[[2]], "quax_error_http"),
                             url = url, status = case[[3]], code = case[[4]], info = case[[1]])
    # the message names the URL
    expect_true(grepl(url, conditionMessage(cnd), fixed = TRUE), info = case[[1]])
  }
  cnd <- expect_quax_error(quax_read(paste0(base, "/status/404")), "quax_error_sdmx",
                           text = "No Results Found")
  expect_identical(conditionMessage(cnd), paste0(
    "The service answered 404 Not Found: ", base, "/status/404\n",
    "SDMX error 100: No Results Found\n",
    "An SDMX service answers 404 when nothing matches the query (no results)."))
  # Of a 6 MB error page only the start is read (the limit is not reached)
  # and only its first 300 characters are shown.
  cnd <- expect_quax_error(read_url(paste0(base, "/status/502"), limit = 2e6),
                           "quax_error_http_502", status = 502L)
  expect_lt(nchar(conditionMessage(cnd)), 500L)
})

test_that("an error page is quoted by its title or its text, never its markup", {
  # one try, so that the message is the answer's alone
  withr::local_options(quax.retries = 0)
  cases <- c(title = "503 Service Temporarily Unavailable",
             text = "Maintenance & upgrade: back at 10:00",
             # a body with a NUL byte is no text: nothing of it is quoted
             binary = "")
  for (kind in names(cases)) {
    url <- paste0(base, "/page/", kind)
    cnd <- expect_quax_error(quax_read(url), "quax_error_http_503", url = url, info = kind)
    expect_identical(conditionMessage(cnd),
                     paste0("The service answered 503 Service Unavailable: ", url,
                            if (nzchar(cases[[kind]])) "\n", cases[[kind]]),
                     info = kind)
  }
})

test_that("an answer that is not XML is refused with its media type", {
  cases <- c(
    "sdmx-json" = "SDMX-JSON (application/vnd.sdmx.structure+json;version=1.0.0)",
    "json" = "JSON (application/json)",
    "html" = "an HTML page (text/html; charset=utf-8)",
    "csv" = "text/csv, which is not XML, instead of"
  )
  for (kind in names(cases)) {
    url <- paste0(base, "/type/", kind)
    cnd <- expect_quax_error(quax_read(url), c("quax_error_xml", "quax_error_http"), url = url,
                             info = kind)
    expect_true(grepl(cases[[kind]], conditionMessage(cnd), fixed = TRUE), info = kind)
  }
})

test_that("XML that is not SDMX-ML, or not well formed, is an error that names the URL", {
  for (kind in c("rss", "bare")) {
    url <- paste0(base, "/type/", kind)
    root <- if (kind == "rss") "rss" else "Structure"
    cnd <- expect_quax_error(quax_read(url), c("quax_error_xml", "quax_error_http"), url = url,
                             root = root, info = kind)
    expect_identical(conditionMessage(cnd), sprintf(
      "The answer from %s is not an SDMX-ML message: its root element is <%s>.", url, root))
  }
  # every version's message namespace is one, data and error messages too
  for (version in names(sdmx_versions)) {
    ns <- message_namespace(sdmx_versions[[version]])
    for (root in c("Structure", "GenericData", "Error")) {
      doc <- quax_read(sprintf('<m:%s xmlns:m="%s"/>', root, ns))
      expect_identical(message_version(doc), version, info = root)
    }
  }
  # the parser's message as it is, then the URL; files and strings unchanged
  url <- paste0(base, "/type/broken")
  cnd <- expect_quax_error(quax_read(url), "quax_error_xml", url = url)
  from_string <- error_message(quax_read(sprintf('<Structure xmlns="%s"><a></b>', message_ns21)))
  expect_identical(conditionMessage(cnd), paste0(from_string, "In the answer from ", url))
  expect_true(startsWith(from_string, "Invalid XML: ") && endsWith(from_string, "\n"))
  expect_identical(quax_name(quax_read("<rss/>")), "rss")
})

test_that("an answer larger than the limit is stopped, announced or not, compressed or not", {
  for (path in c("/rest/dataflow/all/all/latest", "/chunked")) {
    url <- paste0(base, path)
    expect_quax_error(read_url(url, limit = 1000), c("quax_error_too_large", "quax_error_http"),
                      url = url, info = path)
  }
  # Small on the wire, too big once decoded.
  url <- paste0(base, "/gzip-big")
  expect_quax_error(read_url(url, limit = 1e5), "quax_error_too_large", url = url)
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
  expect_quax_error(quax_read(url), c("quax_error_timeout", "quax_error_http"), url = url)
  # A request carries its own time limit: the option only gives the default.
  # (A server of its own: the first is still held up by the answer above.)
  url2 <- paste0(serve(slow), "/slow")
  withr::with_options(list(quax.timeout = 3600), expect_quax_error(
    http_perform(http_request(url2, accept = "application/xml", timeout = 0.5)),
    "quax_error_timeout", url = url2))

  for (bad in list("1", -1, NA_real_, c(1, 2))) {
    withr::with_options(list(quax.timeout = bad), expect_quax_error(
      quax_read(url), "quax_error_argument", arg = "quax.timeout"))
  }

  withr::with_options(list(quax.timeout = Inf),
                      expect_s3_class(quax_read(paste0(base, "/chunked")), "QUAXxml_document"))

  closed <- webfakes::new_app_process(webfakes::new_app())
  url <- paste0(closed$url(), "x")
  closed$stop()
  cnd <- expect_quax_error(quax_read(url), "quax_error_http", url = url, status = NA_integer_)
  expect_false(inherits(cnd, "quax_error_timeout"))
})

test_that("only http, https and file URLs are read; a redirect cannot leave HTTP", {
  url <- paste0(base, "/redirect-file")
  expect_quax_error(quax_read(url), "quax_error_http", url = url)
  expect_quax_error(quax_read("ftp://127.0.0.1/x.xml"), "quax_error_argument", arg = "x")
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
  cnd <- expect_quax_error(quax_read(missing), "quax_error_file", path = missing)
  expect_identical(conditionMessage(cnd), paste0("Cannot open XML file: ", missing))
  expect_quax_error(quax_read("file://otherhost/x.xml"), "quax_error_argument", arg = "x")
  # An escape that is not one, an escaped NUL or bytes that are not UTF-8
  # name no file: refused, not read as another file.
  file.copy(sample_path(), file.path(dir, "x.xml"))
  for (rest in c("x.xml%ZZ", "x.xml%2", "x.xml%00.txt", "x.xml%ff")) {
    expect_quax_error(quax_read(paste0("file://", dir, "/", rest)), "quax_error_argument",
                      arg = "x", info = rest)
  }
})
