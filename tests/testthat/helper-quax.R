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

# A read refused with a message libxml2 words: only our prefix is fixed, as
# libxml2 releases word their messages differently.
expect_xml_refusal <- function(expr) {
  message <- tryCatch({
    expr
    NA_character_
  }, error = conditionMessage)
  testthat::expect_match(message, "^Invalid XML: .+")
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
