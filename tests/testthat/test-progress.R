# Download progress: the line it shows, and when it shows.

test_that("the progress line fits one row and gives bytes, share, rate and time left", {
  url <- "http://127.0.0.1/rest/data/EXR/M.USD.EUR.SP00.A?startPeriod=2000&detail=full"
  # size, total, seconds, width, line
  cases <- list(
    list(15e6, 60e6, 5, 200, paste0("Downloading ", url, "  15.0 MB of 60.0 MB (25%)  3.0 MB/s  15s left")),
    # no announced size: no share, no time left
    list(15e6, NA, 5, 200, paste0("Downloading ", url, "  15.0 MB  3.0 MB/s")),
    list(0, 60e6, 0, 200, paste0("Downloading ", url, "  0 B of 60.0 MB (0%)")),
    # a narrow console cuts the URL, never the figures
    list(15e6, 60e6, 5, 80, paste0("Downloading http://127.0.0.1/re...",
                                   "  15.0 MB of 60.0 MB (25%)  3.0 MB/s  15s left")),
    # too narrow for any of the URL: the figures, cut at the width
    list(1e5, 1e9, 0.5, 50, "Downloading  100.0 kB of 1.0 GB (0%)  200.0 kB/s"),
    list(6e8, 1e9, 300, 200, paste0("Downloading ", url, "  600.0 MB of 1.0 GB (60%)  2.0 MB/s  3m 20s left"))
  )
  for (case in cases) {
    line <- progress_line(url, case[[1]], case[[2]], case[[3]], case[[4]])
    expect_identical(line, case[[5]])
    expect_lte(nchar(line), case[[4]])
  }
  expect_identical(reading_line(url, 6e7, 40), "Reading http://127.0.0.... (60.0 MB) ...")
  expect_identical(format_seconds(c(7829)), "2h 10m")
})

test_that("progress shows through cli only where wanted, each line within the console", {
  lines <- function(is_interactive) {
    withr::local_options(cli.progress_show_after = 0, cli.width = 60)
    shown <- character()
    withCallingHandlers({
      progress <- new_progress(paste0("http://127.0.0.1/", strrep("x", 100)),
                               enabled = progress_wanted(is_interactive))
      progress$update(1500, 3000)
      progress$reading(3000)
      progress$done()
    }, message = function(m) {
      shown <<- c(shown, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    sub("\n$", "", shown)
  }
  shown <- lines(TRUE)
  expect_true(any(startsWith(shown, "Reading http://127.0.0.1/xxx")))
  expect_true(all(nchar(shown) <= 59L))
  expect_identical(lines(FALSE), character())

  cases <- list(list(TRUE, NULL, TRUE), list(TRUE, FALSE, FALSE), list(FALSE, NULL, FALSE))
  for (case in cases) {
    withr::local_options(quax.progress = case[[2]])
    expect_identical(progress_wanted(case[[1]]), case[[3]])
  }
})
