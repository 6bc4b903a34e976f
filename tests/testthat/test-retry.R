# Retries and politeness: the pieces that need no service.

test_that("Retry-After is read as seconds or as an HTTP date in any of its three forms", {
  now <- as.POSIXct("2026-12-14 08:49:00", tz = "UTC")
  cases <- list(
    list("120", 120), list(" 5 ", 5), list("0", 0),
    list("Mon, 14 Dec 2026 08:49:37 GMT", 37),
    list("Monday, 14-Dec-26 08:50:00 GMT", 60),
    list("Mon Dec 14 08:51:00 2026", 120),
    list("Mon Dec  7 08:51:00 2026", 0),
    # A date already past asks for no pause.
    list("Sun, 06 Nov 1994 08:49:37 GMT", 0),
    # Neither form: ignored, the usual pause applies.
    list("1.5", NA_real_), list("-1", NA_real_), list("soon", NA_real_),
    list("Mon, 14 Foo 2026 08:49:37 GMT", NA_real_),
    list("Mon, 14 Dec 2026 08:49:37 CET", NA_real_), list("", NA_real_),
    list(NULL, NA_real_), list(c("1", "2"), NA_real_)
  )
  for (case in cases) {
    expect_identical(retry_after_seconds(case[[1]], now = now), case[[2]],
                     info = deparse(case[[1]]))
  }
})

test_that("a Retry-After too far ahead to show gives no date, never \"(at NA)\"", {
  now <- as.POSIXct("2026-12-14 08:49:00", tz = "UTC")
  cases <- list(
    list(3600, "3600 seconds \\(at 2026-12-14 [0-9:]+ [A-Z+0-9-]+\\)"),
    list(1e11, "1e\\+11 seconds \\(at 5195-10-[0-9]{2} [0-9:]+ [A-Z+0-9-]+\\)"),
    list(1e12, "1e\\+12 seconds \\(too far ahead to give a date\\)"),
    list(1e20, "1e\\+20 seconds \\(too far ahead to give a date\\)"),
    list(Inf, "more than 1e308 seconds \\(too far ahead to give a date\\)")
  )
  for (case in cases) {
    text <- retry_later_text(case[[1]], 5, now = now)
    expect_match(text, paste0("^The service asks to retry after ", case[[2]], ", longer than"))
    expect_no_match(text, "NA|Inf")
  }
  # A value of 400 digits reads as Inf.
  expect_identical(retry_after_seconds(strrep("9", 400)), Inf)
})

test_that("a pause answers an interrupt at once", {
  # The time limit is raised from the same check point as Ctrl-C.
  setTimeLimit(elapsed = 1, transient = TRUE)
  withr::defer(setTimeLimit(elapsed = Inf))
  expect_error(pause(600), "time limit")
})

test_that("the options of retrying are checked and name themselves", {
  cases <- list(
    list(quax.retries = -1), list(quax.retries = 1.5), list(quax.retries = "3"),
    list(quax.retry_max_wait = -1), list(quax.retry_max_wait = NA)
  )
  for (case in cases) {
    withr::with_options(case, expect_error(with_retries("http://127.0.0.1/", function() 1),
                                           class = "quax_error_argument"))
  }
  withr::with_options(list(quax.retries = 0), expect_identical(
    with_retries("http://127.0.0.1/", function() "answer"), "answer"))
})

test_that("a request belongs to the provider whose entry point it lies under", {
  withr::defer(providers_state$added <- NULL)
  withr::defer(rm(list = ls(politeness), envir = politeness))
  quax_add_provider("SLOW", "http://127.0.0.1:9/rest", min_interval = 30)
  quax_add_provider("SLOWER", "http://127.0.0.1:9/rest/v2", min_interval = 60)
  quax_add_provider("FAST", "http://127.0.0.1:9/fast")
  cases <- list(
    list("http://127.0.0.1:9/rest/codelist/all/all/latest", "SLOW"),
    list("http://127.0.0.1:9/rest?x=1", "SLOW"),
    list("http://127.0.0.1:9/rest/v2/structure/codelist", "SLOWER"),
    list("http://127.0.0.1:9/restless/codelist", NULL),
    list("http://127.0.0.1:9/fast/codelist", "FAST")
  )
  for (case in cases) expect_identical(provider_of(case[[1]])$id, case[[2]], info = case[[1]])

  # Before the first request nothing waits; after it, the rest of the
  # interval, and never for a provider without one.
  url <- "http://127.0.0.1:9/rest/codelist"
  expect_identical(interval_left(url), 0)
  keep_interval(url)
  keep_interval("http://127.0.0.1:9/fast/codelist")
  last <- politeness[["SLOW"]]
  expect_equal(interval_left(url, now = last + 10), 20)
  expect_identical(interval_left(url, now = last + 31), 0)
  expect_identical(interval_left("http://127.0.0.1:9/rest/v2/x"), 0)
  expect_identical(interval_left("http://127.0.0.1:9/fast/codelist"), 0)
})

# ---- Against a local service that notes every request ---------------------

test_that("429, 502, 503 and 504 are retried; no other status is", {
  withr::local_options(quax.cache = FALSE)
  service <- local_counting_service()
  for (code in c(429L, 502L, 503L, 504L)) {
    path <- sprintf("/flaky/2/%d", code)
    doc <- quax_read(paste0(service$url, path))
    expect_identical(quax_name(doc), "Structure")
    expect_identical(sum(service$requests()$path == path), 3L, info = code)
  }
  for (code in c(400L, 404L, 500L)) {
    path <- sprintf("/status/%d", code)
    expect_error(quax_read(paste0(service$url, path)), class = sprintf("quax_error_http_%d", code))
    expect_identical(sum(service$requests()$path == path), 1L, info = code)
  }
})

test_that("the error after the last try says how many tries were made", {
  withr::local_options(quax.cache = FALSE, quax.retries = 2)
  service <- local_counting_service()
  url <- paste0(service$url, "/status/503")
  err <- expect_error(quax_read(url), class = "quax_error_http_503")
  expect_identical(nrow(service$requests()), 3L)
  expect_identical(err$status, 503L)
  expect_identical(err$url, url)
  expect_match(conditionMessage(err), paste0(
    "^The service answered 503 Service Unavailable: ", url, "\n(.|\n)*\nGave up after 3 tries\\.$"))

  withr::local_options(quax.retries = 0)
  err <- expect_error(quax_read(url), class = "quax_error_http_503")
  expect_no_match(conditionMessage(err), "tries")
  expect_identical(nrow(service$requests()), 4L)
})

test_that("Retry-After is waited for, and one longer than the cap is an error at once", {
  withr::local_options(quax.cache = FALSE, quax.retry_max_wait = 5)
  service <- local_counting_service()
  # Longer than the first pause (1 s) would be: the wait is the service's.
  quax_read(paste0(service$url, "/flaky/1/503?retry_after=2"))
  sent <- service$requests()
  expect_identical(nrow(sent), 2L)
  expect_gte(diff(sent$time), 2)

  url <- paste0(service$url, "/flaky/1/429?retry_after=3600")
  err <- expect_error(quax_read(url), class = "quax_error_http_429")
  expect_match(conditionMessage(err), paste(
    "The service asks to retry after 3600 seconds \\(at .*\\), longer than",
    "options\\(quax.retry_max_wait\\) allows \\(5 seconds\\): try again then\\.$"))
  expect_identical(sum(service$requests()$path == "/flaky/1/429"), 1L)
})

test_that("a dropped or refused connection is retried; a transfer past the timeout is not", {
  withr::local_options(quax.cache = FALSE)
  service <- local_counting_service()
  # The first connection is closed without an answer.
  dropping <- local_forward_server(upstream = service$url, drop = 1L)
  doc <- quax_read(paste0(dropping$url, "/doc/a"))
  expect_identical(quax_name(doc), "Structure")
  expect_identical(dropping$requests(), rep("GET /doc/a HTTP/1.1", 2L))

  closed <- webfakes::new_app_process(webfakes::new_app())
  url <- paste0(closed$url(), "x")
  closed$stop()
  err <- expect_error(quax_read(url), class = "quax_error_http")
  expect_match(conditionMessage(err), "refused or unreachable(.|\n)*Gave up after 4 tries\\.$")

  slow <- webfakes::new_app()
  slow$get("/slow", function(req, res) {
    Sys.sleep(3)
    res$set_type("application/xml")$send("<late/>")
  })
  withr::local_options(quax.timeout = 0.5)
  err <- expect_error(quax_read(paste0(serve(slow), "/slow")), class = "quax_error_http")
  expect_match(conditionMessage(err), "^No complete answer within 0.5 seconds")
  expect_no_match(conditionMessage(err), "tries")
})

test_that("a provider's minimum interval is kept between its requests", {
  withr::local_options(quax.cache = FALSE)
  withr::defer(providers_state$added <- NULL)
  withr::defer(rm(list = ls(politeness), envir = politeness))
  service <- local_counting_service()
  quax_add_provider("LOCAL", paste0(service$url, "/doc"), min_interval = 1)
  quax_read(paste0(service$url, "/doc/a"))
  first <- politeness[["LOCAL"]]
  quax_read(paste0(service$url, "/doc/b"))
  # When each request was let go.
  expect_gte(as.numeric(politeness[["LOCAL"]] - first, units = "secs"), 1)
  expect_identical(nrow(service$requests()), 2L)
})

test_that("a provider's minimum interval holds across processes, through the cache directory", {
  skip_on_os("windows")
  dir <- local_cache()
  service <- local_counting_service()
  # Four forked workers of a child R process, which the time limit ends if
  # it hangs. (Forked here, the workers would not be reaped: the local
  # service's process library takes over the signal that tells of a
  # child's end.)
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(deparse(bquote({
    .libPaths(.(c(dirname(find.package("QUAXdata")), .libPaths())))
    library(QUAXdata)
    options(quax.cache = .(dir), quax.timeout = 10)
    quax_add_provider("SHARED", .(paste0(service$url, "/doc")), min_interval = 2)
    # Each worker gives the turn it was given: the time before which its
    # request was not sent.
    turns <- parallel::mclapply(1:4, function(i) {
      quax_read(paste0(.(service$url), "/doc/w", i))
      as.numeric(QUAXdata:::politeness[["SHARED"]])
    }, mc.cores = 4L, mc.preschedule = FALSE)
    cat(sprintf("%.6f", sort(unlist(turns))), "\n")
  })), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                                  stdout = TRUE, stderr = TRUE, timeout = 90))
  turns <- suppressWarnings(as.numeric(strsplit(trimws(out[length(out)]), " ")[[1L]]))
  expect_length(turns, 4L)
  expect_true(all(diff(turns) >= 2 - 1e-6))
  arrived <- sort(service$requests()$time)
  expect_length(arrived, 4L)
  expect_true(all(arrived >= turns - 1e-3))
  # The service saw them apart too, less the jitter of the transfers (each
  # process would send at once if it knew only its own requests).
  expect_gte(min(diff(arrived)), 1.5)
})

test_that("without a cache directory to write, the interval holds within the process, silently", {
  withr::defer(providers_state$added <- NULL)
  withr::defer(rm(list = ls(politeness), envir = politeness))
  quax_add_provider("ALONE", "http://127.0.0.1:9/sdmx", min_interval = 0.5)
  url <- "http://127.0.0.1:9/sdmx/data"
  blocked <- withr::local_tempfile()
  writeLines("a file, not a directory", blocked)
  withr::local_options(quax.cache = file.path(blocked, "cache"))
  expect_silent(keep_interval(url))
  first <- politeness[["ALONE"]]
  expect_silent(keep_interval(url))
  expect_gte(as.numeric(politeness[["ALONE"]] - first, units = "secs"), 0.5)

  # A lock left by a process that died is taken over.
  dir <- local_cache()
  path <- file.path(dir, paste0(".interval-", digest_text("http://127.0.0.1:9/sdmx")))
  dir.create(paste0(path, ".lock"))
  Sys.setFileTime(paste0(path, ".lock"), Sys.time() - 60)
  keep_interval(url)
  expect_false(dir.exists(paste0(path, ".lock")))
  expect_lt(abs(as.numeric(readLines(path)) - as.numeric(politeness[["ALONE"]])), 1e-5)
})

test_that("requests go through the proxy that http_proxy names", {
  withr::local_options(quax.cache = FALSE)
  service <- local_counting_service()
  proxy <- local_forward_server()
  url <- paste0(service$url, "/doc/a")
  withr::with_envvar(c(http_proxy = proxy$url, no_proxy = NA, NO_PROXY = NA), {
    expect_identical(quax_name(quax_read(url)), "Structure")
  })
  expect_identical(proxy$requests(), paste0("GET ", url, " HTTP/1.1"))
  expect_identical(nrow(service$requests()), 1L)
})
