# Runs tests/testthat against the QUAXdata installed in .lib, or in the
# library QUAX_LIB names (the sanitizer and libxml2-release runs).
# The last line of output is "N passed, M failed": N counts the expectations
# that passed, M the expectations that failed plus the errors (inside or
# outside test_that()). Exits with status 1 when M > 0 or when nothing passed.
#
# QUAX_TEST_FILTER, a regular expression, picks tests by name: a file whose
# name matches ("test-data-csv.R", or "data-csv" as testthat calls it) runs
# whole, and of the other files the tests whose own name (the description
# given to test_that(), written as a string) matches. So QUAX_TEST_FILTER=
# quax_data runs the data tests of test-history.R, test-wide.R, ... too.

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", grep("^--file=", args, value = TRUE)[1])
root <- normalizePath(file.path(dirname(script), ".."))
setwd(root)
lib <- Sys.getenv("QUAX_LIB", file.path(root, ".lib"))
.libPaths(c(lib, .libPaths()))
options(warn = 1)

finish <- function(passed, failed) {
  cat(sprintf("%d passed, %d failed\n", passed, failed))
  quit(save = "no", status = if (failed > 0 || passed == 0) 1 else 0)
}

if (!requireNamespace("testthat", quietly = TRUE)) {
  message("The R package testthat is not installed.")
  finish(0, 1)
}

# A run against a libxml2 built elsewhere (tools/test-libxml2.sh) first makes
# sure that copy is the one the package loaded: the dynamic linker can quietly
# prefer the system's, and the suite would then prove nothing.
expected_libxml2 <- Sys.getenv("QUAX_EXPECT_LIBXML2")
if (nzchar(expected_libxml2)) {
  loadNamespace("QUAXdata", lib.loc = lib)
  fields <- strsplit(readLines("/proc/self/maps"), "[[:space:]]+")
  mapped <- unique(vapply(fields, function(f) if (length(f) >= 6L) f[[6L]] else "", ""))
  mapped <- mapped[grepl("/libxml2\\.so", mapped)]
  wanted <- normalizePath(expected_libxml2)
  ours <- startsWith(mapped, paste0(wanted, "/"))
  if (!any(ours) || !all(ours)) {
    message("libxml2 mapped into R: ", paste(mapped, collapse = ", "), "; expected only from ", wanted)
    finish(0, 1)
  }
  cat("libxml2 mapped from ", paste(mapped, collapse = ", "), "\n", sep = "")
}

# Without a terminal the progress reporter's spinner frames would fill the
# log: one line per file, then each failure, error and warning in full and
# the reason for each skip.
file_reporter <- R6::R6Class("QuaxFileReporter",
  inherit = testthat::Reporter,
  public = list(
    counts = NULL,
    problems = NULL,
    file_label = "",
    start_file = function(filename) {
      self$file_label <- sub("\\.[Rr]$", "", sub("^test-?", "", basename(filename)))
      self$counts <- c(passed = 0L, failed = 0L, skipped = 0L, warnings = 0L)
      self$problems <- list()
    },
    add_result = function(context, test, result) {
      k <- result_kind(result)
      if (k %in% names(self$counts)) self$counts[[k]] <- self$counts[[k]] + 1L
      if (k %in% c("failed", "warnings", "skipped")) {
        self$problems[[length(self$problems) + 1L]] <- list(test = test, result = result)
      }
    },
    end_file = function() {
      self$cat_line(sprintf("%-4s %5d passed %3d failed %3d skipped %3d warnings  %s",
        if (self$counts[["failed"]] > 0L) "FAIL" else "ok", self$counts[["passed"]], self$counts[["failed"]],
        self$counts[["skipped"]], self$counts[["warnings"]], self$file_label))
      for (p in self$problems) {
        where <- result_location(p$result)
        self$cat_line(sprintf("  %s %s%s", problem_label(p$result),
          if (nzchar(where)) paste0("(", where, ") ") else "", p$test %||% ""))
        self$cat_line(paste0("    ", strsplit(conditionMessage(p$result), "\n", fixed = TRUE)[[1]]))
      }
    }
  )
)
`%||%` <- function(a, b) if (is.null(a)) b else a

result_kind <- function(e) {
  if (inherits(e, "expectation_success")) "passed"
  else if (inherits(e, c("expectation_failure", "expectation_error"))) "failed"
  else if (inherits(e, "expectation_skip")) "skipped"
  else if (inherits(e, "expectation_warning")) "warnings"
  else "other"
}
problem_label <- function(e) {
  if (inherits(e, "expectation_error")) "ERROR"
  else if (inherits(e, "expectation_failure")) "FAILURE"
  else if (inherits(e, "expectation_skip")) "SKIP"
  else "WARNING"
}
result_location <- function(e) {
  ref <- e$srcref
  if (is.null(ref)) return("")
  paste0(basename(attr(ref, "srcfile")$filename %||% ""), ":", ref[[1L]])
}

reporter <- if (interactive()) {
  testthat::ProgressReporter$new(show_praise = FALSE, max_failures = Inf)
} else {
  file_reporter$new()
}

# The names of the tests a file gives test_that() as strings, wherever the
# call is (in a loop, in a function).
test_names <- function(path) {
  found <- character()
  walk <- function(x) {
    if (!is.call(x)) return()
    if (identical(x[[1L]], as.name("test_that")) && length(x) >= 2L && is.character(x[[2L]])) {
      found <<- c(found, x[[2L]])
    }
    for (part in as.list(x)[-1L]) if (!missing(part)) walk(part)
  }
  for (expr in parse(path, keep.source = FALSE)) walk(expr)
  found
}

# The files testthat knows by a name without "test-" and ".R", as a filter
# that takes exactly those.
exact_filter <- function(files) {
  names <- sub("\\.[Rr]$", "", sub("^test-?", "", basename(files)))
  paste0("^(", paste(gsub(".", "\\.", names, fixed = TRUE), collapse = "|"), ")$")
}

run_tests <- function(filter, env = NULL) {
  tryCatch(
    testthat::test_dir(
      "tests/testthat",
      package = "QUAXdata",
      load_package = "installed",
      filter = filter,
      env = env,
      reporter = reporter,
      stop_on_failure = FALSE,
      stop_on_warning = FALSE
    ),
    error = function(e) {
      message("The test run stopped: ", conditionMessage(e))
      NULL
    }
  )
}

filter <- Sys.getenv("QUAX_TEST_FILTER")
if (!nzchar(filter)) {
  results <- run_tests(NULL)
  if (is.null(results)) finish(0, 1)
} else {
  files <- list.files("tests/testthat", pattern = "^test.*\\.[Rr]$", full.names = TRUE)
  whole <- grepl(filter, basename(files)) | grepl(filter, sub("\\.[Rr]$", "", sub("^test-?", "", basename(files))))
  some <- !whole & vapply(files, function(f) any(grepl(filter, test_names(f))), NA)
  if (!any(whole | some)) {
    message("No test file or test name matches QUAX_TEST_FILTER=", filter)
    finish(0, 1)
  }
  results <- list()
  if (any(whole)) {
    results <- run_tests(exact_filter(files[whole]))
    if (is.null(results)) finish(0, 1)
  }
  if (any(some)) {
    # The other files run in an environment whose test_that() passes over
    # the tests whose name does not match.
    loadNamespace("QUAXdata", lib.loc = lib)
    env <- new.env(parent = asNamespace("QUAXdata"))
    env$test_that <- function(desc, code) {
      if (!grepl(filter, desc)) return(invisible(TRUE))
      eval(substitute(testthat::test_that(desc, code)), parent.frame())
    }
    more <- run_tests(exact_filter(files[some]), env)
    if (is.null(more)) finish(0, 1)
    results <- c(results, more)
  }
}

kinds <- unlist(lapply(results, function(t) vapply(t$results, result_kind, "")))
count <- function(k) sum(kinds == k)

cat(sprintf("\n%d skipped, %d warnings\n", count("skipped"), count("warnings")))
finish(count("passed"), count("failed"))
