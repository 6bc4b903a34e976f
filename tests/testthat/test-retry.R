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
