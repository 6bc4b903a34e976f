# Structure messages come from servers we do not control. Each hostile input
# below must give the right document or an error with a fixed message, and
# none may make the reader fetch anything: not the network, and no file but
# the one named.

# Runs every routine on every element of an accepted document; a crash or an
# unexpected error here is the fault.
exercise_all <- function(doc) {
  nodes <- xml_nodes(doc, "//*")
  .Call(quax_xml_attr, nodes, "id", "")
  .Call(quax_xml_text, nodes, "")
  .Call(quax_xml_catalogue, doc, "en")
  for (node in c(list(doc), nodes)) {
    name <- .Call(quax_xml_name, node)
    .Call(quax_xml_find, node, name, FALSE)
    .Call(quax_xml_find, node, "Code", TRUE)
    .Call(quax_xml_xpath, node, "*", FALSE)
    .Call(quax_xml_xpath, node, "following-sibling::*", TRUE)
    .Call(quax_xml_localized, node, "Name", "de", "")
    .Call(quax_xml_annotations, node, "en")
    .Call(quax_xml_ref, node)
    .Call(quax_xml_codes, node, "en")
    .Call(quax_xml_catalogue, node, "en")
  }
  length(nodes)
}

# A loopback port that is listening, so that any attempt to fetch from it
# would show as a pending connection.
listen_on_loopback <- function() {
  for (port in sample(20000:60000, 50)) {
    server <- tryCatch(serverSocket(port), error = function(e) NULL)
    if (!is.null(server)) return(list(server = server, port = port))
  }
  NULL
}

# Whether reading a file shows in its access time on this file system.
access_time_shows_reads <- function() {
  probe <- tempfile()
  on.exit(unlink(probe))
  writeLines("probe", probe)
  Sys.setFileTime(probe, Sys.time() - 3600)
  before <- file.info(probe)$atime
  readLines(probe)
  file.info(probe)$atime > before
}

utf16 <- function(text, encoding, bom) {
  c(bom, iconv(text, "UTF-8", encoding, toRaw = TRUE)[[1]])
}

test_that("hostile messages are refused or read without fetching anything", {
  # The random inputs below must not change the session's random numbers.
  if (exists(".Random.seed", globalenv())) {
    saved_seed <- get(".Random.seed", globalenv())
    on.exit(assign(".Random.seed", saved_seed, globalenv()), add = TRUE)
  }
  secret_text <- "QUAX-SECRET-7f3a"
  secret <- tempfile(fileext = ".txt")
  writeLines(secret_text, secret)
  on.exit(unlink(secret), add = TRUE)
  secret_url <- paste0("file://", normalizePath(secret))
  watch_access <- access_time_shows_reads()
  if (watch_access) Sys.setFileTime(secret, Sys.time() - 3600)
  secret_atime <- file.info(secret)$atime

  listener <- listen_on_loopback()
  if (!is.null(listener)) on.exit(close(listener$server), add = TRUE)
  http_url <- sprintf("http://127.0.0.1:%d/entity.xml", if (is.null(listener)) 9L else listener$port)

  laughs <- paste0(
    '<!DOCTYPE r [<!ENTITY l0 "lol">',
    paste0(sprintf('<!ENTITY l%d "%s">', 1:9, strrep(sprintf("&l%d;", 0:8), 10)), collapse = ""),
    "]>"
  )
  big_entity <- paste0('<!DOCTYPE r [<!ENTITY a "', strrep("x", 50000), '">]>')
  dtd <- "DTD declarations are not supported in QUAX structure XML."
  # libxml2 before 2.12 checks an element's attributes for duplicates pair by
  # pair, so an element with 100,000 of them takes seconds to parse; that
  # count runs when QUAX_LONG_TESTS is "true".
  attributes <- if (identical(Sys.getenv("QUAX_LONG_TESTS"), "true")) 100000L else 10000L

  # expect: the refusals that are right (libxml2's reason after "Invalid XML: ",
  # or the package's own message), or a function that checks the document.
  # From libxml2 2.12 on, the amplification limit refuses a quadratic blow-up
  # before the DOCTYPE is looked at: refused either way.
  cases <- list(
    list("nested entity expansion", paste0(laughs, "<r>&l9;</r>"),
         "Invalid XML: "),
    list("nested entity expansion in an attribute", paste0(laughs, '<r a="&l9;"/>'),
         "Invalid XML: "),
    list("quadratic entity expansion", paste0(big_entity, "<r>", strrep("&a;", 50000), "</r>"),
         c(dtd, "Invalid XML: ")),
    list("quadratic entity expansion in an attribute",
         paste0(big_entity, '<r b="', strrep("&a;", 50000), '"/>'), c(dtd, "Invalid XML: ")),
    list("external entity, file", sprintf('<!DOCTYPE r [<!ENTITY x SYSTEM "%s">]><r>&x;</r>', secret_url), dtd),
    list("external entity, http", sprintf('<!DOCTYPE r [<!ENTITY x SYSTEM "%s">]><r>&x;</r>', http_url), dtd),
    list("external entity in an attribute", sprintf('<!DOCTYPE r [<!ENTITY x SYSTEM "%s">]><r a="&x;"/>', secret_url),
         "Invalid XML: "),
    list("external DTD, file", sprintf('<!DOCTYPE r SYSTEM "%s"><r/>', secret_url), dtd),
    list("external DTD, http", sprintf('<!DOCTYPE r PUBLIC "-//Q//X" "%s"><r/>', http_url), dtd),
    list("external parameter entity", sprintf('<!DOCTYPE r [<!ENTITY %% p SYSTEM "%s"> %%p;]><r/>', secret_url), dtd),
    list("internal parameter entity", "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY x 'y'>\"> %p;]><r>&x;</r>", dtd),
    list("undeclared entity", "<r>&x;</r>", "Invalid XML: "),
    list("XInclude element", sprintf(
      '<r xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="%s" parse="text"/></r>', secret_url
    ), function(doc) {
      include <- .Call(quax_xml_find, doc, "include", TRUE)
      expect_length(include, 1L)
      expect_identical(.Call(quax_xml_attr, include, "href", ""), secret_url)
      expect_identical(.Call(quax_xml_text, doc, "-"), "")
    }),
    list("nesting 10,000 deep", paste0(strrep("<a>", 10000), strrep("</a>", 10000)),
         "Invalid XML: "),
    list("nesting 256 deep", paste0(strrep("<a>", 255), "<a>deep</a>", strrep("</a>", 255)), function(doc) {
      expect_length(.Call(quax_xml_find, doc, "a", FALSE), 255L)
      expect_identical(.Call(quax_xml_text, doc, ""), "deep")
    }),
    list(sprintf("an element with %d attributes", attributes),
         paste0("<r ", paste0("a", seq_len(attributes), '="', seq_len(attributes), '"', collapse = " "), "/>"),
         function(doc) {
           expect_identical(
             .Call(quax_xml_attr, doc, paste0("a", attributes), ""),
             as.character(attributes)
           )
           expect_identical(.Call(quax_xml_attr, doc, "a1", ""), "1")
         }),
    list("duplicate attributes", '<r id="1" id="2"/>', "Invalid XML: "),
    list("invalid UTF-8, raw", as.raw(c(charToRaw("<r>"), 0xC3, 0x28, charToRaw("</r>"))),
         "Invalid XML: "),
    list("invalid UTF-8, text", rawToChar(as.raw(c(charToRaw("<r>"), 0xC3, 0x28, charToRaw("</r>")))),
         "Invalid XML: "),
    list("UTF-16LE with a byte-order mark",
         utf16('<r a="\u00e9">\u00fc\u20ac</r>', "UTF-16LE", as.raw(c(0xFF, 0xFE))), function(doc) {
      expect_identical(.Call(quax_xml_attr, doc, "a", ""), "\u00e9")
      expect_identical(.Call(quax_xml_text, doc, ""), "\u00fc\u20ac")
    }),
    list("UTF-16BE with a byte-order mark",
         utf16('<?xml version="1.0" encoding="UTF-16"?><r a="\u00e9">\u00fc</r>', "UTF-16BE", as.raw(c(0xFE, 0xFF))),
         function(doc) {
           expect_identical(.Call(quax_xml_attr, doc, "a", ""), "\u00e9")
           expect_identical(.Call(quax_xml_text, doc, ""), "\u00fc")
         }),
    list("UTF-16LE without a byte-order mark", utf16("<r/>", "UTF-16LE", raw()),
         "Invalid XML: "),
    list("NUL byte inside raw input", as.raw(c(charToRaw("<r>a"), 0, charToRaw("b</r>"))),
         "Invalid XML: "),
    list("NUL byte before the root", as.raw(c(0, charToRaw("<r/>"))), "Invalid XML: "),
    list("undeclared element prefix", '<mes:Structure><str:Dataflow agencyID="A" id="D1"/></mes:Structure>',
         "Invalid XML: "),
    list("undeclared attribute prefix", '<r><Dataflow str:agencyID="A" id="D1"/></r>', "Invalid XML: "),
    list("5000 attributes, some prefixed", paste0(
      '<r xmlns:p="urn:p" ', paste0(rep(c("a", "p:b"), 2500), 1:5000, '="', 1:5000, '"', collapse = " "), "/>"
    ), function(doc) {
      expect_identical(.Call(quax_xml_attr, doc, "a4999", ""), "4999")
      expect_identical(.Call(quax_xml_attr, doc, "b5000", ""), "5000")
    }),
    list("5000 attributes, the last one repeated",
         paste0("<r ", paste0("a", c(1:4999, 1), '="1"', collapse = " "), "/>"), "Invalid XML: ")
  )

  for (case in cases) {
    label <- case[[1]]
    expected <- case[[3]]
    if (is.character(expected)) {
      message <- expect_xml_refusal(.Call(quax_xml_read, case[[2]], FALSE), expected, info = label)
      expect_false(grepl(secret_text, paste(message), fixed = TRUE), label = label)
    } else {
      result <- .Call(quax_xml_read, case[[2]], FALSE)
      expect_s3_class(result, "QUAXxml_document")
      expected(result)
      texts <- .Call(quax_xml_text, xml_nodes(result, "//*"), "")
      expect_false(any(grepl(secret_text, texts, fixed = TRUE)), label = label)
      expect_gt(exercise_all(result), 0)
    }
  }

  # Random bytes and a real message cut short are refused with the parser's
  # reason, never read as a document.
  set.seed(20240611)
  noise <- lapply(1:40, function(i) as.raw(sample(0:255, sample(1:4096, 1), replace = TRUE)))
  sample_bytes <- readBin(sample_path(), "raw", file.size(sample_path()))
  root_end <- max(which(sample_bytes == charToRaw(">")))
  cuts <- unique(c(0:120, round(seq(121, root_end - 1, length.out = 200))))
  truncated <- lapply(cuts, function(n) sample_bytes[seq_len(n)])
  for (input in c(noise, truncated)) expect_xml_refusal(.Call(quax_xml_read, input, FALSE))
  # The whole message still reads.
  expect_s3_class(.Call(quax_xml_read, sample_bytes[seq_len(root_end)], FALSE), "QUAXxml_document")

  # Nothing was fetched.
  if (!is.null(listener)) expect_false(socketSelect(list(listener$server), timeout = 0))
  if (watch_access) expect_identical(file.info(secret)$atime, secret_atime)
})
