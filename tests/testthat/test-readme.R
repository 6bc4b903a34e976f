# The README's R examples are what a newcomer types first: each ```r block
# must run as shown against the installed package and print exactly its
# "#>" lines. Blocks run in order in one session, so later ones may use what
# earlier ones made. A block whose first line starts with "# Needs the
# network" is not run. A warning or an error fails the block.

readme_path <- function() {
  path <- testthat::test_path("..", "..", "README.md")
  if (file.exists(path)) normalizePath(path) else NULL
}

# The ```r blocks of a Markdown file: their first line number, code lines and
# expected output (the "#>" lines with the marker taken off).
readme_blocks <- function(lines) {
  starts <- grep("^```[{]?[rR][}]?[[:space:]]*$", lines)
  ends <- grep("^```[[:space:]]*$", lines)
  lapply(starts, function(start) {
    end <- ends[ends > start][1L]
    if (is.na(end)) stop("the block at line ", start, " is not closed")
    body <- lines[seq_len(end - start - 1L) + start]
    shown <- grepl("^#>", body)
    list(line = start, code = body[!shown], output = sub("^#> ?", "", body[shown]))
  })
}

# What evaluating `code` in `env` shows, expression by expression as at the
# console: printed values and output, and messages where they come.
console_output <- function(code, env) {
  exprs <- parse(text = code, keep.source = FALSE)
  utils::capture.output(for (expr in exprs) {
    result <- withCallingHandlers(withVisible(eval(expr, env)), message = function(m) {
      cat(conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    if (result$visible) print(result$value)
  })
}

test_that("the README's blocks are found, code and output apart, and run as at the console", {
  blocks <- readme_blocks(c(
    "text", "```r", "x <- 1", "x", "#> [1] 1", "```", "```sh", "make", "```",
    "```r", "# Needs the network", "#>", "#> b", "```"
  ))
  expect_length(blocks, 2L)
  expect_identical(blocks[[1]], list(line = 2L, code = c("x <- 1", "x"), output = "[1] 1"))
  expect_identical(blocks[[2]]$output, c("", "b"))
  expect_error(readme_blocks(c("```r", "x")), "the block at line 1 is not closed", fixed = TRUE)
  env <- new.env()
  expect_identical(console_output(c("x <- 2", "invisible(3)", 'message("m")', "x"), env), c("m", "[1] 2"))
})

test_that("every R block of the README runs and prints what it shows", {
  path <- readme_path()
  skip_if(is.null(path), "README.md is not beside the tests")
  # The examples print non-ASCII names; their columns line up only in UTF-8.
  skip_if_not(l10n_info()$`UTF-8`, "the README's output is shown as printed in a UTF-8 locale")
  blocks <- readme_blocks(readLines(path, encoding = "UTF-8"))
  expect_gt(length(blocks), 0L)

  was_attached <- "package:QUAXdata" %in% search()
  withr::local_options(width = 80L, digits = 7L, OutDec = ".", useFancyQuotes = FALSE)
  withr::local_dir(tempdir())
  env <- new.env(parent = globalenv())
  on.exit(if (!was_attached && "package:QUAXdata" %in% search()) detach("package:QUAXdata"), add = TRUE)

  trim <- function(x) sub("[[:space:]]+$", "", x)
  for (block in blocks) {
    if (length(block$code) > 0L && startsWith(block$code[[1L]], "# Needs the network")) next
    label <- sprintf("README.md, block at line %d", block$line)
    printed <- tryCatch(
      withCallingHandlers(console_output(block$code, env),
                          warning = function(w) stop("warning: ", conditionMessage(w))),
      error = function(e) paste("Error:", conditionMessage(e))
    )
    expect_identical(trim(printed), trim(block$output), label = label)
  }
})
