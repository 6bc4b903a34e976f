# Download progress: when it shows and what it writes.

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
