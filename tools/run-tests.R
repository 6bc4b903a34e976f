# Runs tests/testthat against the QUAXdata installed in .lib.
# The last line of output is "N passed, M failed": N counts the expectations
# that passed, M the expectations that failed plus the errors (inside or
# outside test_that()). Exits with status 1 when M > 0 or when nothing passed.

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", grep("^--file=", args, value = TRUE)[1])
root <- normalizePath(file.path(dirname(script), ".."))
setwd(root)
.libPaths(c(file.path(root, ".lib"), .libPaths()))
options(warn = 1)

finish <- function(passed, failed) {
  cat(sprintf("%d passed, %d failed\n", passed, failed))
  quit(save = "no", status = if (failed > 0 || passed == 0) 1 else 0)
}

if (!requireNamespace("testthat", quietly = TRUE)) {
  message("The R package testthat is not installed.")
  finish(0, 1)
}

results <- tryCatch(
  testthat::test_dir(
    "tests/testthat",
    package = "QUAXdata",
    load_package = "installed",
    reporter = testthat::ProgressReporter$new(show_praise = FALSE, max_failures = Inf),
    stop_on_failure = FALSE,
    stop_on_warning = FALSE
  ),
  error = function(e) {
    message("The test run stopped: ", conditionMessage(e))
    NULL
  }
)
if (is.null(results)) finish(0, 1)

kind <- function(e) {
  if (inherits(e, "expectation_success")) "passed"
  else if (inherits(e, c("expectation_failure", "expectation_error"))) "failed"
  else if (inherits(e, "expectation_skip")) "skipped"
  else if (inherits(e, "expectation_warning")) "warnings"
  else "other"
}
kinds <- unlist(lapply(results, function(t) vapply(t$results, kind, "")))
count <- function(k) sum(kinds == k)

cat(sprintf("\n%d skipped, %d warnings\n", count("skipped"), count("warnings")))
finish(count("passed"), count("failed"))
