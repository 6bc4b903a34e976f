# Every input has a bound, and none depends on where the bytes come from:
# files are regular files only, the same bytes give the same result from a
# path, a compressed file, raw bytes and a string, and an XPath expression
# costs at most a bounded multiple of a pass over its document.

bounds_dir <- tempfile("quax-bounds-")
dir.create(bounds_dir)

# The result of reading `text` (a string's bytes, or raw bytes) from each
# source: a description of the document or the error message. A string holds
# the same bytes twice: as R reads them from a file (no encoding marked) and
# marked as "bytes".
read_all_ways <- function(text) {
  bytes <- if (is.raw(text)) text else charToRaw(text)
  plain <- file.path(bounds_dir, "same.xml")
  packed <- file.path(bounds_dir, "same.xml.gz")
  writeBin(bytes, plain)
  con <- gzfile(packed, "wb", compression = 1)
  writeBin(bytes, con)
  close(con)
  on.exit(unlink(c(plain, packed)))
  outcome <- function(source, is_file) {
    tryCatch({
      doc <- .Call(quax_xml_read, source, is_file)
      value <- .Call(quax_xml_text, doc, "")
      list(names = length(xml_nodes(doc, "//*")), text = nchar(value), start = substr(value, 1L, 8L))
    }, error = conditionMessage)
  }
  string <- rawToChar(bytes)
  list(
    path = outcome(plain, TRUE),
    compressed = outcome(packed, TRUE),
    raw = outcome(bytes, FALSE),
    string = outcome(string, FALSE),
    bytes_string = outcome(`Encoding<-`(string, "bytes"), FALSE)
  )
}

expect_same_all_ways <- function(results, label) {
  for (source in names(results)[-1]) {
    expect_identical(results[[source]], results$path, label = paste(label, source))
  }
}

test_that("the same bytes give the same result from every source", {
  cases <- list(
    "a small message" = '<r><a id="1">x</a></r>',
    "a text node over libxml2's text limit" = paste0("<r>", strrep("x", 10000001), "</r>"),
    "20 MB of blanks" = paste0("<r>", strrep(" ", 2e7), "<a/></r>"),
    "a malformed message" = "<r><a></r>"
  )
  results <- lapply(cases, read_all_ways)
  for (label in names(cases)) expect_same_all_ways(results[[label]], label)
  expect_identical(results[["a small message"]]$path, list(names = 2L, text = 1L, start = "x"))
  # Never a text cut short (some libxml2 releases cut it at their limit and
  # say so only in an error): the whole text, or a refusal.
  long <- results[["a text node over libxml2's text limit"]]$path
  expect_true(is.character(long) || identical(long$text, 10000001L))
})

test_that("a string is read as the bytes it holds, in any locale", {
  cafe <- enc2utf8("caf\u00e9")
  cases <- list(
    "bytes that are no UTF-8" = as.raw(c(charToRaw("<r><![CDATA["), 0xff, 0xfe, charToRaw("]]></r>"))),
    "UTF-8 without a declaration" = charToRaw(paste0("<r>", cafe, "</r>")),
    "Latin-1 that says so" = c(
      charToRaw('<?xml version="1.0" encoding="ISO-8859-1"?><r>caf'), as.raw(0xe9), charToRaw("</r>")
    )
  )
  for (locale in c("current", "C")) {
    results <- if (locale == "C") {
      withr::with_locale(c(LC_CTYPE = "C"), lapply(cases, read_all_ways))
    } else {
      lapply(cases, read_all_ways)
    }
    for (label in names(cases)) expect_same_all_ways(results[[label]], paste(label, locale))
    expect_match(results[[1]]$path, "^Invalid XML: ", label = locale)
    for (label in names(cases)[-1]) {
      expect_identical(results[[label]]$path, list(names = 1L, text = 4L, start = cafe), label = paste(label, locale))
    }
  }
})

test_that("a compressed file is read whatever its name, and a plain one under a compressed name", {
  sample_text <- paste(readLines(sample_path(), warn = FALSE), collapse = "\n")
  expected <- nrow(quax_catalogue(quax_read(sample_path())))
  for (name in c("sample.xml", "sample.gz", "sample.xml.xz")) {
    path <- file.path(bounds_dir, name)
    if (name == "sample.xml") writeBin(gzip_member(sample_text), path) else writeLines(sample_text, path)
    expect_identical(nrow(quax_catalogue(quax_read(path))), expected, label = name)
    unlink(path)
  }
  for (type in c("bzip2", "xz")) {
    path <- file.path(bounds_dir, "sample.bin")
    con <- switch(type, bzip2 = bzfile(path, "wb"), xz = xzfile(path, "wb"))
    writeLines(sample_text, con)
    close(con)
    expect_identical(nrow(quax_catalogue(quax_read(path))), expected, label = type)
    unlink(path)
  }
})

test_that("a folder is refused at once, whatever its name", {
  # Pipes and devices are read once, through a copy (test-streams.R).
  dir_gz <- file.path(bounds_dir, "folder.gz")
  dir.create(dir_gz)
  for (path in c(bounds_dir, dir_gz)) {
    expect_identical(tryCatch(quax_read(path), error = conditionMessage), paste0("Cannot open XML file: ", path))
  }
  unlink(dir_gz, recursive = TRUE)
})

test_that("a damaged compressed file is refused with the reading error", {
  path <- file.path(bounds_dir, "damaged.xml.gz")
  packed <- gzip_member("<r><a/></r>")
  writeBin(packed[seq_len(length(packed) - 12)], path)
  message <- suppressWarnings(tryCatch(quax_read(path), error = conditionMessage))
  expect_true(is.character(message))
  unlink(path)
})

test_that("a compressed file stops at the input limit, before more is held", {
  skip_if_not(identical(Sys.getenv("QUAX_LONG_TESTS"), "true"), "QUAX_LONG_TESTS is not true")
  # 2.16e9 bytes once decompressed, a 10 MB file: the parse runs half a
  # minute before it reaches the limit.
  body <- gzip_member(strrep(paste0(strrep(" ", 1000), "<a/>"), 2500))
  path <- file.path(bounds_dir, "over.xml.gz")
  writeBin(c(gzip_member("<r>"), rep(body, 860), gzip_member("</r>")), path)
  expect_identical(tryCatch(quax_read(path), error = conditionMessage),
                   "XML input exceeds libxml2's memory input limit.")
  unlink(path)
})

test_that("a document with an undeclared namespace prefix is refused", {
  cases <- list(
    '<mes:Structure><str:Dataflow agencyID="A" id="D1"/></mes:Structure>',
    '<Structure xmlns:mes="urn:m"><mes:Header/><str:Dataflow agencyID="A" id="D1"/></Structure>',
    '<Structure><Dataflow str:agencyID="A" id="D1"/></Structure>'
  )
  for (text in cases) {
    expect_xml_refusal(.Call(quax_xml_read, text, FALSE))
    expect_xml_refusal(.Call(quax_xml_read, charToRaw(text), FALSE))
  }
  # Declared prefixes, and a prefix only inside text, are read as before.
  doc <- xml_doc('<mes:Structure xmlns:mes="urn:m" xmlns:str="urn:s"><str:Dataflow agencyID="A" id="D1">str:x</str:Dataflow></mes:Structure>')
  expect_identical(quax_catalogue(doc)$Dataflow, "D1")
})

test_that("an element with many attributes keeps every one, in order", {
  # More than one batch of attributes, with namespaced ones in later batches.
  n <- 1000
  names <- paste0("a", seq_len(n))
  names[c(300, 900)] <- c("p:x", "xml:lang")
  doc <- xml_doc(paste0('<r xmlns:p="urn:p" ', paste0(names, '="v', seq_len(n), '"', collapse = " "), "><c/></r>"))
  for (i in c(1, 256, 257, 299, 301, 512, 513, 899, 1000)) {
    expect_identical(.Call(quax_xml_attr, doc, names[[i]], ""), paste0("v", i))
  }
  expect_identical(.Call(quax_xml_attr, doc, "x", ""), "v300")
  expect_identical(length(xml_nodes(doc, "//*")), 2L)
  expect_identical(length(xml_nodes(doc, "/r[@a1 = 'v1' and @a1000 = 'v1000' and count(@*) = 1000]")), 1L)
  expect_identical(
    .Call(quax_xml_attr, xml_nodes(doc, "/r[@*[257][name() = 'a257'] and @*[1000][name() = 'a1000']]"), "a2", ""),
    "v2"
  )
})

test_that("an XPath expression too costly for its document is refused", {
  doc <- xml_doc(paste0("<r>", strrep("<a/>", 4000), "</r>"))
  expect_identical(
    tryCatch(xml_nodes(doc, "//a/following-sibling::a"), error = conditionMessage),
    "XPath expression is too costly for this document."
  )
  expect_identical(
    tryCatch(xml_nodes(doc, "//a[count(//a) > 0]"), error = conditionMessage),
    "XPath expression is too costly for this document."
  )
  # Ordinary selections stay far below the bound, also on a small document.
  expect_length(xml_nodes(doc, "//a"), 4000L)
  expect_length(xml_nodes(doc, "/r/a[position() > 10][not(@id)]"), 3990L)
  expect_length(xml_nodes(xml_doc("<r><a/><a/></r>"), "//a/following-sibling::a | //a[count(//a) = 2]"), 2L)
})

test_that("ordinary expressions on the largest corpus messages stay below the XPath bound", {
  skip_if_no_corpus()
  files <- list.files(corpus_dir(), pattern = "\\.xml$", recursive = TRUE, full.names = TRUE)
  largest <- head(files[order(file.size(files), decreasing = TRUE)], 3)
  expressions <- c("//*", "//*[@id]", "//*[local-name() = 'Code']/*[local-name() = 'Name']",
                   "//*[local-name() = 'Dataflow'][.//*[local-name() = 'Annotation']]")
  for (file in largest) {
    doc <- quax_read(file)
    for (path in expressions) expect_type(xml_nodes(doc, path), "list")
  }
})

unlink(bounds_dir, recursive = TRUE)
