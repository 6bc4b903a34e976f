# Reading a document from a string, raw bytes or a file: what is accepted, what
# is refused and with which message, encodings, and the input file's life.

read_doc <- function(source, is_file = FALSE) .Call(quax_xml_read, source, is_file)

# Files the tests write go to one folder, removed at the end of this file.
read_dir <- tempfile("quax-read-")
dir.create(read_dir)

# A new file holding the given bytes (or UTF-8 text).
temp_xml <- function(content, name = basename(tempfile(fileext = ".xml"))) {
  path <- file.path(read_dir, name)
  writeBin(if (is.raw(content)) content else charToRaw(enc2utf8(content)), path)
  path
}

# Name, attribute and text of every element, in document order.
describe_doc <- function(doc) {
  nodes <- xml_nodes(doc, "//*")
  list(
    name = vapply(nodes, function(n) .Call(quax_xml_name, n), ""),
    id = .Call(quax_xml_attr, nodes, "id", "<none>"),
    text = .Call(quax_xml_text, nodes, "<none>")
  )
}

error_message <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)

read_sample <- paste0(
  '<?xml version="1.0" encoding="UTF-8"?>\n',
  '<message id="m">\n',
  '  <header><id>IREF\u00e9</id></header>\n',
  '  <body>\n',
  '    <item id="1">caf\u00e9</item>\n',
  '    <item id="2"><![CDATA[<raw>]]></item>\n',
  '  </body>\n',
  '</message>\n'
)

test_that("a string, raw bytes and a file give the same document", {
  from_string <- describe_doc(read_doc(read_sample))
  from_raw <- describe_doc(read_doc(charToRaw(read_sample)))
  from_file <- describe_doc(read_doc(temp_xml(read_sample), TRUE))
  expect_identical(from_string$name, c("message", "header", "id", "body", "item", "item"))
  expect_identical(from_string$id, c("m", "<none>", "<none>", "<none>", "1", "2"))
  expect_identical(from_string$text[3:6], c("IREF\u00e9", "caf\u00e9<raw>", "caf\u00e9", "<raw>"))
  expect_identical(from_raw, from_string)
  expect_identical(from_file, from_string)
  expect_identical(Encoding(from_file$text[5]), "UTF-8")
})

test_that("documents that are not accepted are refused with their message", {
  dtd <- "DTD declarations are not supported in QUAX structure XML."
  # libxml2 gives the reason for malformed input; a DOCTYPE is the package's own refusal
  cases <- list(
    list("", "Invalid XML: "),
    list(raw(0), "Invalid XML: "),
    list("   \n", "Invalid XML: "),
    list("<a>", "Invalid XML: "),
    list(charToRaw("<a>"), "Invalid XML: "),
    list("<a/><b/>", "Invalid XML: "),
    list("<a>&x;</a>", "Invalid XML: "),
    # a prolog or a comment alone: libxml2 refuses a missing root element as
    # not well-formed before the document could be looked at
    list('<?xml version="1.0"?>', "Invalid XML: "),
    list("<!-- nothing -->", "Invalid XML: "),
    list("<!DOCTYPE a><a/>", dtd),
    list('<!DOCTYPE a SYSTEM "a.dtd"><a/>', dtd),
    list('<!DOCTYPE a [<!ENTITY e "text">]><a>&e;</a>', dtd),
    list('<!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/hostname">]><a>&e;</a>', dtd),
    list(charToRaw("<!DOCTYPE a><a/>"), dtd)
  )
  for (case in cases) {
    expect_xml_refusal(read_doc(case[[1]]), case[[2]], info = deparse(case[[1]]))
  }
})

test_that("expect_xml_refusal passes only for a refusal with a reason or a named message", {
  dtd <- "DTD declarations are not supported in QUAX structure XML."
  expect_success(expect_xml_refusal(stop("Invalid XML: Document is empty\n")))
  expect_success(expect_xml_refusal(stop(dtd), dtd, "Invalid XML: "))
  expect_success(expect_xml_refusal(stop("Cannot open XML file: x"), "Cannot open XML file: "))
  expect_failure(expect_xml_refusal(1))
  expect_failure(expect_xml_refusal(stop("Invalid XML: ")))
  expect_failure(expect_xml_refusal(stop("Expected a native QUAX XML document or node.")))
  expect_failure(expect_xml_refusal(stop(paste(dtd, "(again)")), dtd))
  expect_failure(expect_xml_refusal(stop(dtd)))
})

test_that("a file is refused with the same message as its text", {
  for (text in c("<a>", "<a/><b/>", "<!DOCTYPE a><a/>", "")) {
    expect_identical(error_message(read_doc(temp_xml(text), TRUE)), error_message(read_doc(text)), info = text)
  }
})

test_that("arguments are checked before the input is looked at", {
  expect_error(read_doc(NA_character_, NA), "`is_file` must be TRUE or FALSE.", fixed = TRUE)
  expect_error(read_doc(charToRaw("<a/>"), NA), "`is_file` must be TRUE or FALSE.", fixed = TRUE)
  # raw bytes are never a file name
  expect_error(read_doc(charToRaw("<a/>"), TRUE), "`source` must be one non-missing string.", fixed = TRUE)
  expect_error(read_doc(c("a.xml", "b.xml"), TRUE), "`source` must be one non-missing string.", fixed = TRUE)
  expect_error(read_doc(NA_character_, TRUE), "`source` must be one non-missing string.", fixed = TRUE)
})

test_that("a file that cannot be opened is named as given", {
  paths <- c(file.path("no-such-dir", "structure.xml"), file.path(read_dir, "absent.xml"), "")
  # the message shows the name in the native encoding
  if (l10n_info()$`UTF-8`) paths <- c(paths, file.path(read_dir, "absent-caf\u00e9.xml"))
  for (path in paths) {
    expect_error(read_doc(path, TRUE), paste0("Cannot open XML file: ", path), fixed = TRUE)
  }
})

test_that("a file is closed after every read, failed or not", {
  bad <- temp_xml("<a><b>")
  good <- temp_xml("<a><b>x</b></a>")
  with_dtd <- temp_xml("<!DOCTYPE a><a/>")
  fd_dir <- "/proc/self/fd"
  open_fds <- function() length(list.files(fd_dir))
  before <- if (dir.exists(fd_dir)) open_fds()
  for (i in 1:100) {
    failures <- c(error_message(read_doc(bad, TRUE)), error_message(read_doc(with_dtd, TRUE)))
    doc <- read_doc(good, TRUE)
  }
  expect_true(startsWith(failures[[1]], "Invalid XML: "))
  expect_identical(failures[[2]], "DTD declarations are not supported in QUAX structure XML.")
  expect_identical(.Call(quax_xml_text, doc, ""), "x")
  if (dir.exists(fd_dir)) expect_identical(open_fds(), before)
  # the malformed file can go at once
  expect_true(file.remove(bad))
  expect_false(file.exists(bad))
})

test_that("indentation between elements is not kept as text", {
  d <- read_doc("<a>\n  <b>x</b>\n\t<c/>\r\n  <d> y </d>\n</a>")
  # every node below the root is an element: a text node would be refused here
  expect_identical(vapply(xml_nodes(d, "node()"), function(n) .Call(quax_xml_name, n), ""), c("b", "c", "d"))
  expect_identical(xml_nodes(d, "text()"), list())
  expect_length(.Call(quax_xml_find, d, "c", TRUE), 1L)
  expect_identical(.Call(quax_xml_text, .Call(quax_xml_find, d, "d", TRUE), ""), "y")
  expect_identical(.Call(quax_xml_text, .Call(quax_xml_find, d, "c", TRUE), "none"), "")
})

test_that("text is decoded by where it comes from", {
  cafe <- "caf\u00e9"
  latin1_xml <- paste0('<?xml version="1.0" encoding="ISO-8859-1"?><a n="', cafe, '">', cafe, "</a>")
  values <- function(doc) c(.Call(quax_xml_text, doc, ""), .Call(quax_xml_attr, doc, "n", ""))

  # an R string is always handed over as UTF-8, whatever its declaration says
  expect_identical(values(read_doc(latin1_xml)), c(cafe, cafe))
  # also when R holds the string in Latin-1
  latin1_string <- iconv(latin1_xml, "UTF-8", "latin1")
  expect_identical(Encoding(latin1_string), "latin1")
  expect_identical(values(read_doc(latin1_string)), c(cafe, cafe))

  # bytes are decoded in the encoding they declare or mark
  latin1_bytes <- iconv(latin1_xml, "UTF-8", "latin1", toRaw = TRUE)[[1]]
  expect_identical(values(read_doc(latin1_bytes)), c(cafe, cafe))
  expect_identical(values(read_doc(temp_xml(latin1_bytes), TRUE)), c(cafe, cafe))
  plain <- paste0('<a n="', cafe, '">', cafe, "</a>")
  expect_identical(values(read_doc(charToRaw(enc2utf8(plain)))), c(cafe, cafe))
  utf16le <- c(as.raw(c(0xff, 0xfe)), iconv(plain, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]])
  expect_identical(values(read_doc(utf16le)), c(cafe, cafe))
  utf16be <- c(as.raw(c(0xfe, 0xff)), iconv(
    paste0('<?xml version="1.0" encoding="UTF-16"?>\n', plain), "UTF-8", "UTF-16BE", toRaw = TRUE
  )[[1]])
  expect_identical(values(read_doc(temp_xml(utf16be), TRUE)), c(cafe, cafe))
  utf8_bom <- c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(enc2utf8(plain)))
  expect_identical(values(read_doc(utf8_bom)), c(cafe, cafe))

  for (v in values(read_doc(latin1_bytes))) expect_identical(Encoding(v), "UTF-8")
})

test_that("a path with non-ASCII characters is opened", {
  skip_if_not(l10n_info()$`UTF-8`, "R cannot name such a file in this locale")
  path <- temp_xml("<a>ok</a>", name = "r\u00e9sum\u00e9-\u00fc\u00df.xml")
  expect_true(file.exists(path))
  expect_identical(.Call(quax_xml_text, read_doc(path, TRUE), ""), "ok")
})

test_that("with xml2 loaded, reads still give only their own errors", {
  skip_if_not_installed("xml2")
  loadNamespace("xml2")

  bad_utf8 <- c(charToRaw('<?xml version="1.0" encoding="UTF-8"?><a>'), as.raw(0xe9), charToRaw("</a>"))
  bad_utf8_file <- temp_xml(bad_utf8)
  malformed_file <- temp_xml("<a><b>")
  # TRUE: refused with libxml2's reason; FALSE: read.
  cases <- list(
    list(quote(read_doc("<a>")), TRUE),
    list(quote(read_doc(bad_utf8)), TRUE),
    list(quote(read_doc(bad_utf8_file, TRUE)), TRUE),
    list(quote(read_doc(malformed_file, TRUE)), TRUE),
    list(quote(read_doc(charToRaw('<?xml version="1.0" encoding="no-such-encoding"?><a/>'))), TRUE),
    # libxml2 only warns about a relative namespace name: the read succeeds
    list(quote(.Call(quax_xml_name, read_doc('<a xmlns="relative"><b/></a>'))), FALSE)
  )
  # Warnings are errors while the reads run, and any that is signalled is recorded.
  op <- options(warn = 2)
  on.exit(options(op), add = TRUE)
  results <- lapply(cases, function(case) {
    warned <- character()
    message <- withCallingHandlers(
      error_message(eval(case[[1]])),
      warning = function(w) {
        warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      }
    )
    list(message = message, warned = warned)
  })
  options(op)

  for (i in seq_along(cases)) {
    label <- deparse(cases[[i]][[1]])
    message <- results[[i]]$message
    if (cases[[i]][[2]]) expect_xml_refusal(stop(message), info = label) else expect_identical(message, NA_character_)
    expect_identical(results[[i]]$warned, character(), info = label)
  }
  # xml2's own handling is as it was
  expect_error(xml2::read_xml("<a>"), "Premature end of data in tag a", fixed = TRUE)
  expect_warning(xml2::read_xml('<a xmlns="relative"/>'), "is not absolute", fixed = TRUE)
})

test_that("reads write nothing to the process's standard error, refused or not", {
  # Inputs whose diagnostics each libxml2 release reports by its own route.
  inputs <- c(
    malformed = '"<a><b></a>"',
    bad_utf8 = 'as.raw(c(charToRaw("<r>"), 0xC3, 0x28, charToRaw("</r>")))',
    bad_encoding = 'charToRaw(\'<?xml version="1.0" encoding="no-such-encoding"?><a/>\')',
    utf16_without_bom = 'iconv("<r/>", "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]]',
    nul_byte = 'as.raw(c(charToRaw("<r>a"), 0, charToRaw("b</r>")))',
    too_deep = 'paste0(strrep("<a>", 10000), strrep("</a>", 10000))',
    entity_loop = paste0('paste0(\'<!DOCTYPE r [<!ENTITY a "&b;"><!ENTITY b "&a;">]>\', "<r>&a;</r>")'),
    doctype = '"<!DOCTYPE a><a/>"',
    # libxml2 only warns about a relative namespace name: the read succeeds
    relative_namespace = "'<a xmlns=\"relative\"><b/></a>'"
  )
  run <- run_in_fresh_r(c(
    "read <- function(x) tryCatch(.Call(ns$quax_xml_name, .Call(ns$quax_xml_read, x, FALSE)),",
    '                             error = function(e) if (grepl("^(Invalid XML: |DTD)", conditionMessage(e))) "refused" else "?")',
    sprintf("cat(read(%s), '\\n', sep = '')", inputs),
    sprintf("cat(tryCatch(.Call(ns$quax_xml_read, %s, TRUE), error = function(e) 'refused'), '\\n', sep = '')",
            deparse(file.path(read_dir, "missing.xml")))
  ))
  expect_identical(run$out, c(rep("refused", length(inputs) - 1L), "a", "refused"))
  expect_identical(run$err, character())
})

unlink(read_dir, recursive = TRUE)
