# Shared helpers for the tests. The tests run inside the package namespace, so
# the registered routines (quax_xml_read, ...) are visible by name.

# A document handle from inline XML text.
xml_doc <- function(text) .Call(quax_xml_read, text, FALSE)

# The root element's node handle, for comparing node-mode and document-mode.
root_node <- function(doc) .Call(quax_xml_xpath, doc, "/*", TRUE)

# Node handles of the elements an XPath expression selects.
xml_nodes <- function(doc, path) .Call(quax_xml_xpath, doc, path, FALSE)

sample_path <- function() system.file("extdata", "sdmx-structure.xml", package = "QUAXdata", mustWork = TRUE)

# The real messages shared beside the project; tests that use them skip when
# the folder is absent.
corpus_dir <- function() {
  candidates <- c(Sys.getenv("QUAX_CORPUS", ""), "../../../shared/sdmx-corpus", "../../shared/sdmx-corpus")
  for (dir in candidates) if (nzchar(dir) && dir.exists(dir)) return(normalizePath(dir))
  NULL
}
skip_if_no_corpus <- function() {
  if (is.null(corpus_dir())) testthat::skip("the shared SDMX corpus is not present")
}

# Expects `expr` to fail with a refusal of its input. libxml2's own reasons
# are worded differently from release to release, so only what holds on every
# release is checked: an error happened, and its message starts with one of
# the prefixes given in `...` (default "Invalid XML: "). A prefix ending in
# ": " must be followed by a reason; any other is one of the package's own
# messages, written out whole. Where newer releases refuse an input earlier
# than older ones, pass every refusal that is right. Returns the message.
expect_xml_refusal <- function(expr, ..., info = NULL) {
  prefixes <- c(...)
  if (length(prefixes) == 0L) prefixes <- "Invalid XML: "
  label <- paste(deparse(substitute(expr), width.cutoff = 60L)[1L], if (!is.null(info)) paste0("(", info, ")"))
  message <- tryCatch({
    expr
    NULL
  }, error = conditionMessage)
  if (is.null(message)) {
    testthat::fail(sprintf("%s did not fail.", label))
    return(invisible(NULL))
  }
  matches <- vapply(prefixes, function(p) {
    if (!endsWith(p, ": ")) return(identical(message, p))
    startsWith(message, p) && nchar(message, type = "bytes") > nchar(p, type = "bytes")
  }, logical(1L))
  testthat::expect(
    any(matches),
    sprintf("%s failed with %s, not with %s.", label, encodeString(message, quote = "\""),
            paste(encodeString(prefixes, quote = "\""), collapse = " or "))
  )
  invisible(message)
}

# Runs the lines of R code in a fresh Rscript process that has loaded the
# QUAXdata these tests use (its namespace as `ns`). Returns the process's
# standard output and standard error lines: libxml2 can write to the process's
# stderr directly, past every R condition handler, and only another process
# can see that. `timeout`: seconds before the process is stopped (0: none).
run_in_fresh_r <- function(code, timeout = 0) {
  pkg_dir <- getNamespaceInfo("QUAXdata", "path")
  testthat::skip_if_not(file.exists(file.path(pkg_dir, "Meta", "package.rds")), "QUAXdata is not installed")
  script <- tempfile(fileext = ".R")
  err_file <- tempfile()
  on.exit(unlink(c(script, err_file)), add = TRUE)
  writeLines(c(
    sprintf("library(QUAXdata, lib.loc = %s)", deparse(dirname(pkg_dir))),
    'ns <- asNamespace("QUAXdata")',
    code
  ), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                 stdout = TRUE, stderr = err_file, timeout = timeout)
  list(out = out, err = readLines(err_file))
}

# A gzip file made of separate members, which decompress one after the other:
# large inputs are made by repeating one compressed member, never by
# compressing the whole text.
gzip_member <- function(text) {
  path <- tempfile()
  on.exit(unlink(path))
  con <- gzfile(path, "wb", compression = 1)
  writeChar(text, con, eos = NULL)
  close(con)
  readBin(path, "raw", file.size(path))
}

# Expects `expr` to raise a QUAXdata condition of every class in `class` and
# of quax_error, carrying the fields given in `...` (a NULL field must be
# absent or NULL). Returns the condition.
expect_quax_error <- function(expr, class, ..., info = NULL) {
  cnd <- testthat::expect_error(expr, class = class[1L], info = info)
  if (is.null(cnd)) return(invisible(NULL))
  testthat::expect_true(all(c(class, "quax_error", "error", "condition") %in% class(cnd)),
                        info = paste(c(info, class(cnd)), collapse = " "))
  fields <- list(...)
  for (field in names(fields)) {
    testthat::expect_identical(cnd[[field]], fields[[field]], info = paste(info, field))
  }
  invisible(cnd)
}
