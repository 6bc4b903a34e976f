# Services that answer as an attacker would: bodies that decode to far more
# than they weigh, endless trailers, control bytes in what is shown, bodies
# that are not text. Each must end in the package's own error, soon, with
# the URL shown without its secrets.

skip_if_no_webfakes()
hostile <- serve_hostile()
base <- serve(sdmx_service_app())

test_that("a body is decoded only from gzip, and never past the limit", {
  # zstd decodes a few kilobytes into gigabytes at once: it is not asked
  # for and not decoded, whatever the status.
  url <- paste0(hostile, "/zstd")
  cnd <- expect_quax_error(quax_read(url), "quax_error_http", url = url, status = NA_integer_)
  expect_match(conditionMessage(cnd), "\"zstd\"", fixed = TRUE)
  url <- paste0(hostile, "/zstd-500")
  cnd <- expect_quax_error(quax_read(url), "quax_error_http_500", url = url)
  expect_lt(nchar(conditionMessage(cnd)), 200L)

  # gzip is asked for, decoded in pieces and stopped at the limit (the
  # decoded answer is 1.6 MB from a few kilobytes sent).
  sent <- quax_attr(quax_read(paste0(base, "/echo")), "encoding")
  expect_identical(sent, "gzip")
  url <- paste0(base, "/gzip-big")
  expect_quax_error(read_url(url, limit = 1e5), "quax_error_too_large", url = url)
  expect_s3_class(read_url(url, limit = 2e6), "QUAXxml_document")

  # A gzip body that is damaged or cut short is an error, not a shorter
  # document.
  for (path in c("/gzip-damaged", "/gzip-cut")) {
    url <- paste0(hostile, path)
    expect_quax_error(quax_read(url), "quax_error_http", url = url, info = path)
  }
  # An error answer in gzip shows its decoded start.
  cnd <- expect_quax_error(quax_read(paste0(hostile, "/gzip-500")), "quax_error_http_500")
  expect_match(conditionMessage(cnd), "overloaded \\x1b[2Jtry later", fixed = TRUE)
})

test_that("the coding of the last answer is the one read", {
  answer <- function(...) paste0("HTTP/1.1 200 OK\r\n", paste0(c(...), "\r\n", collapse = ""), "\r\n")
  cases <- list(
    list(answer("Content-Type: text/xml"), ""),
    list(answer("Content-Encoding: identity"), ""),
    list(answer("content-encoding: X-GZIP"), "gzip"),
    list(answer("Content-Encoding: gzip, br"), "gzip, br"),
    list(answer("Content-Encoding: zstd"), "zstd"),
    # a redirect's coding is not the answer's
    list(paste0(sub("200 OK", "302 Found", answer("Content-Encoding: zstd")), answer("Content-Length: 3")), "")
  )
  for (case in cases) {
    expect_identical(content_coding(charToRaw(case[[1]])), case[[2]], info = case[[1]])
  }
})

test_that("headers and trailers beyond a few megabytes stop the transfer", {
  for (path in c("/trailers", "/headers")) {
    url <- paste0(hostile, path)
    expect_quax_error(quax_read(url), c("quax_error_too_large", "quax_error_http"), url = url,
                      info = path)
  }
})

test_that("text from the server is shown escaped and cut; bodies that are not text cause no R error", {
  url <- paste0(hostile, "/escape")
  cnd <- expect_quax_error(quax_read(url), "quax_error_http_503", url = url)
  message <- conditionMessage(cnd)
  expect_false(grepl("[\001-\010\013-\037\177]", message, useBytes = TRUE))
  expect_match(message, "503 \\x1b[2J\\x1b]0;owned\\x07Busy", fixed = TRUE)
  expect_match(message, "\\x1b[2J\\x1b[31mPWNED\\x1b]0;title\\x07 xxx", fixed = TRUE)
  expect_lt(nchar(message), 600L)

  # A UTF-16 document without a media type is read; UTF-16 and PNG error
  # bodies give the status error.
  expect_identical(quax_attr(quax_read(paste0(hostile, "/utf16-200")), "a"), "\u00e9")
  cnd <- expect_quax_error(quax_read(paste0(hostile, "/utf16-500")), "quax_error_http_500")
  expect_match(conditionMessage(cnd), "database \u00e9rror", fixed = TRUE)
  expect_quax_error(quax_read(paste0(hostile, "/png-503")), "quax_error_http_503")
})

test_that("a URL's password and secret query values are shown as ***, everywhere", {
  with_secrets <- function(url) {
    sub("://", "://alice:S3cr3tPW@", paste0(url, "?flow=DF&api_key=K3Y&Access_Token=T0K"), fixed = TRUE)
  }
  shown <- function(url) {
    sub("://", "://alice:***@", paste0(url, "?flow=DF&api_key=***&Access_Token=***"), fixed = TRUE)
  }
  slow <- webfakes::new_app()
  slow$get("/slow", function(req, res) {
    Sys.sleep(3)
    res$send("late")
  })
  closed <- webfakes::new_app_process(webfakes::new_app())
  closed_url <- paste0(closed$url(), "x")
  closed$stop()
  urls <- c(paste0(base, c("/status/404", "/type/html", "/short", "/loop", "/status/200")),
            paste0(hostile, c("/zstd", "/trailers")), paste0(serve(slow), "/slow"), closed_url)
  withr::local_options(quax.timeout = 1)
  for (url in urls) {
    cnd <- tryCatch(quax_read(with_secrets(url)), quax_error = identity)
    expect_s3_class(cnd, "quax_error_http")
    text <- paste(conditionMessage(cnd), cnd$url)
    expect_false(grepl("S3cr3tPW|K3Y|T0K", text), info = url)
    expect_identical(cnd$url, shown(url), info = url)
  }

  cases <- c(
    "http://u:p@h/a@b/c?x=1&API_KEY=2&mytoken=3#f" = "http://u:***@h/a@b/c?x=1&API_KEY=***&mytoken=***#f",
    "https://[::1]:8080/x?auth=1&author" = "https://[::1]:8080/x?auth=***&author",
    "http://token@h/x?api%5Fkey=1&signature=" = "http://token@h/x?api%5Fkey=***&signature=***",
    "http://h/x?a=b@c&password=p;q" = "http://h/x?a=b@c&password=***",
    "http://h/p\033[2J" = "http://h/p\\x1b[2J",
    "x.xml" = "x.xml"
  )
  expect_identical(display_url(names(cases)), unname(cases))

  # the progress line and a query's print method
  progress <- new_progress(with_secrets("http://h/x"), enabled = FALSE)
  line <- progress_line(environment(progress$update)$url, 10, NA_real_, 5, 200L)
  expect_match(line, shown("http://h/x"), fixed = TRUE)
  expect_false(grepl("S3cr3tPW|K3Y|T0K", line))
  expect_output(print(quax_query("https://bob:pw@h.example/rest", "dataflow")),
                 "https://bob:***@h.example/rest/dataflow", fixed = TRUE)
})

test_that("the host that cannot be found is the URL's own", {
  cases <- c("http://no-such-host.invalid/rest/dataflow/ECB@SUB/all/latest",
             "http://no-such-host.invalid:8080/x?mail=x@y",
             "http://user:pw@no-such-host.invalid/x")
  for (url in cases) {
    cnd <- expect_quax_error(quax_read(url), "quax_error_http", info = url)
    expect_match(conditionMessage(cnd), "Cannot find the host no-such-host.invalid (", fixed = TRUE)
  }
})

test_that("any finite time limit works and one past libcurl's largest is cut to it", {
  for (timeout in c(0.5, 3e6, 1e300)) {
    withr::local_options(quax.timeout = timeout)
    expect_silent(doc <- quax_read(paste0(base, "/chunked")))
    expect_s3_class(doc, "QUAXxml_document")
  }
})
