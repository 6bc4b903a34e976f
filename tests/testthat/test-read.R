# What quax_read() takes: paths (also under ~ and compressed), raw bytes,
# XML text, and the sample files.

test_that("quax_read takes a path, a path under ~, raw bytes and XML text alike", {
  dir <- local_temp_home()
  expect_identical(path.expand("~/x"), file.path(dir, "x"))
  file.copy(sample_path(), file.path(dir, "copy.xml"))
  reference <- quax_read(sample_path())
  expect_s3_class(reference, "QUAXxml_document")
  expected <- quax_catalogue(reference, "de")
  expect_identical(nrow(expected), 4L)

  forms <- list(path = sample_path(), home = "~/copy.xml", raw = sample_bytes(), text = utf8_string(sample_bytes()))
  for (form in names(forms)) {
    doc <- quax_read(forms[[form]])
    expect_s3_class(doc, "QUAXxml_document")
    expect_identical(format(doc), format(reference), info = form)
    expect_identical(quax_catalogue(doc, "de"), expected, info = form)
  }
})

test_that("a string is XML text when its first non-blank character is <, else a path", {
  texts <- c("<a/>", "  <a/>", "\n\t\r\n <a/>", "\ufeff<a/>", "\ufeff \n<a/>", "<a>x</a>  ")
  for (text in texts) expect_identical(quax_name(quax_read(text)), "a", info = encodeString(text))

  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  paths <- c("a<b/>", "\f<a/>", "\v<a/>", file.path(dir, "missing.xml"), file.path(dir, "missing <a/>"))
  for (path in paths) {
    expect_error(quax_read(path), paste0("Cannot open XML file: ", path), fixed = TRUE)
  }
})

test_that("JSON is named for what it is, as text, raw bytes or a file", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  cases <- list(
    list('{"meta": {}, "data": {"dataflows": [{"id": "DF"}]}}', "SDMX-JSON structure message, which is not read"),
    list(' {"data": {"structures": [], "dataSets": []}}', "SDMX-JSON data message; read it with quax_data()"),
    list('{"answer": 42}', "JSON, not an SDMX-ML structure message")
  )
  for (case in cases) {
    path <- file.path(dir, "message.json")
    writeLines(case[[1]], path)
    for (x in list(case[[1]], charToRaw(case[[1]]), path)) {
      err <- expect_quax_error(quax_read(x), "quax_error_xml")
      expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
    }
  }
})

test_that("quax_read refuses what is neither a path, raw bytes nor text", {
  for (x in list(NA_character_, NA, c("<a/>", "<b/>"), character(0), 1, TRUE, NULL)) {
    expect_quax_error(quax_read(x), "quax_error_argument", arg = "x")
  }
})

test_that("a missing file under ~ is reported with the path as given", {
  dir <- local_temp_home()
  expect_identical(path.expand("~/x"), file.path(dir, "x"))
  for (path in c("~/missing.xml", "~/missing.xml.gz")) {
    cnd <- expect_quax_error(quax_read(path), "quax_error_file", path = path)
    expect_identical(conditionMessage(cnd), paste0("Cannot open XML file: ", path))
  }
})

test_that("gzip, bzip2 and xz files read like the plain file", {
  dir <- local_temp_home()
  expect_identical(path.expand("~/x"), file.path(dir, "x"))
  expected <- quax_catalogue(sample_path(), "fr")
  bytes <- sample_bytes()
  for (name in c("s.xml.gz", "s.xml.bz2", "s.xml.xz", "S.XML.GZ", "s.Xz")) {
    path <- api_write(bytes, file.path(dir, name))
    expect_identical(quax_catalogue(quax_read(path), "fr"), expected, info = name)
    expect_identical(quax_catalogue(file.path("~", name), "fr"), expected, info = name)
  }
  # A file named .gz that is not compressed is read as it is.
  plain <- file.path(dir, "plain.xml.gz")
  writeBin(bytes, plain)
  expect_identical(quax_catalogue(plain, "fr"), expected)
})

test_that("a compressed file larger than one read chunk is read whole", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  ids <- sprintf("DF_%05d", seq_len(4000))
  xml <- paste0('<Structure xmlns:s="urn:s" xmlns:c="urn:c"><s:Dataflows>',
                paste0('<s:Dataflow agencyID="QX" id="', ids, '" version="1.0"><c:Name xml:lang="en">Flow ', ids,
                       "</c:Name></s:Dataflow>", collapse = ""),
                "</s:Dataflows></Structure>")
  bytes <- charToRaw(xml)
  expect_gt(length(bytes), 4 * 65536)
  plain <- api_write(bytes, file.path(dir, "big.xml"))
  expected <- quax_catalogue(plain)
  expect_identical(expected$Dataflow, ids)
  for (ext in c("gz", "bz2", "xz")) {
    path <- api_write(bytes, file.path(dir, paste0("big.xml.", ext)))
    expect_lt(file.size(path) * 4, length(bytes))
    expect_identical(quax_catalogue(path), expected, info = ext)
  }
})

test_that("a missing compressed file is reported with the path as given", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  for (path in file.path(dir, c("missing.xml.gz", "missing.xml.bz2", "missing.XZ"))) {
    expect_error(quax_read(path), paste0("Cannot open XML file: ", path), fixed = TRUE)
  }
  folder <- file.path(dir, "folder.gz")
  dir.create(folder)
  expect_error(quax_read(folder), paste0("Cannot open XML file: ", folder), fixed = TRUE)
})

test_that("malformed compressed content fails like the plain file", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  for (content in c("<a><b></a>", "<a>", "", "<!DOCTYPE a><a/>")) {
    plain <- api_write(charToRaw(content), file.path(dir, "bad.xml"))
    message <- error_message(quax_read(plain))
    expect_true(startsWith(message, "Invalid XML: ") || startsWith(message, "DTD declarations"), info = content)
    for (ext in c("gz", "bz2", "xz")) {
      path <- api_write(charToRaw(content), file.path(dir, paste0("bad.xml.", ext)))
      expect_error(quax_read(path), message, fixed = TRUE)
    }
  }
})

test_that("quax_example gives the sample's path and lists the samples", {
  path <- quax_example()
  expect_true(file.exists(path))
  expect_identical(basename(path), "sdmx-structure.xml")
  expect_identical(normalizePath(path), normalizePath(sample_path()))
  expect_true("sdmx-structure.xml" %in% quax_example(NULL))
  expect_quax_error(quax_example("no-such-sample.xml"), "quax_error_file", path = "no-such-sample.xml")
  expect_quax_error(quax_example("\xff.xml"), "quax_error_argument", arg = "name")
})
