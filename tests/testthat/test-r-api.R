# The exported R functions: input forms, data frames, printing, the sample
# file and the CSV catalogue job.

api_catalogue_names <- c("Dataset name", "Agency", "Dataflow", "Version", "Description", "Last update of data",
                         "Last table structure change", "Data start", "Data end")

# A fresh temporary folder for one test.
api_temp_dir <- function() {
  dir <- tempfile("quax-api-")
  dir.create(dir)
  dir
}

# Writes `bytes` to `path` through the connection its extension calls for.
api_write <- function(bytes, path) {
  ext <- tolower(tools::file_ext(path))
  con <- switch(ext, gz = gzfile(path, "wb"), bz2 = bzfile(path, "wb"), xz = xzfile(path, "wb"), file(path, "wb"))
  writeBin(bytes, con)
  close(con)
  path
}

# A fresh temporary folder made the home folder ("~") until the calling test ends.
local_temp_home <- function(envir = parent.frame()) {
  dir <- api_temp_dir()
  old_home <- Sys.getenv("HOME")
  Sys.setenv(HOME = dir)
  withr::defer({
    Sys.setenv(HOME = old_home)
    unlink(dir, recursive = TRUE)
  }, envir = envir)
  dir
}

sample_bytes <- function() readBin(sample_path(), "raw", file.size(sample_path()))

utf8_string <- function(bytes) {
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  text
}

# The message of the error that evaluating `expr` raises.
error_message <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)

# ---------------------------------------------------------------------------
# Input forms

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

test_that("quax_read refuses what is neither a path, raw bytes nor text", {
  for (x in list(NA_character_, NA, c("<a/>", "<b/>"), character(0), 1, TRUE, NULL)) {
    expect_error(quax_read(x), "`x` must be one non-missing string or a raw vector.", fixed = TRUE)
  }
})

test_that("each function's argument errors name its own argument", {
  doc <- quax_read(sample_path())
  bad_x <- "`x` must be one non-missing string or a raw vector."
  string <- function(arg) sprintf("`%s` must be one non-missing string.", arg)
  flag <- function(arg) sprintf("`%s` must be TRUE or FALSE.", arg)
  cases <- list(
    list(quote(quax_read(NA)), bad_x),
    list(quote(quax_find(NA_character_, "Dataflow")), bad_x),
    list(quote(quax_catalogue(c("a.xml", "b.xml"))), bad_x),
    list(quote(quax_find(doc, NA)), string("name")),
    list(quote(quax_find(doc, "Code", children_only = NA)), flag("children_only")),
    list(quote(quax_xpath(doc, 1)), string("path")),
    list(quote(quax_xpath(doc, "*", first = "yes")), flag("first")),
    list(quote(quax_attr(doc, NA_character_)), string("name")),
    list(quote(quax_attr(doc, "id", default = NULL)), string("default")),
    list(quote(quax_text(doc, default = NA)), string("default")),
    list(quote(quax_localized(doc, character())), string("name")),
    list(quote(quax_localized(doc, "Name", language = NA)), string("language")),
    list(quote(quax_localized(doc, "Name", fallback = 1)), string("fallback")),
    list(quote(quax_annotations(doc, language = NA)), string("language")),
    list(quote(quax_codes(doc, language = c("de", "en"))), string("language")),
    list(quote(quax_catalogue(doc, language = NA)), string("language")),
    list(quote(quax_example(NA)), "`name` must be one non-missing string or NULL.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  # A bad `x` is reported for the function the user called.
  for (call in list(quote(quax_read(1)), quote(quax_codes(NA_character_)))) {
    err <- tryCatch(eval(call), error = identity)
    expect_identical(conditionCall(err), call)
  }
})

test_that("a missing file under ~ is reported with the path as given", {
  dir <- local_temp_home()
  expect_identical(path.expand("~/x"), file.path(dir, "x"))
  expect_error(quax_read("~/missing.xml"), "Cannot open XML file: ~/missing.xml", fixed = TRUE)
  expect_error(quax_read("~/missing.xml.gz"), "Cannot open XML file: ~/missing.xml.gz", fixed = TRUE)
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

test_that("functions that take a document also take a path, raw bytes or XML text", {
  doc <- quax_read(sample_path())
  calls <- list(
    catalogue = function(x) quax_catalogue(x, "de"),
    codes = function(x) quax_codes(quax_find(x, "Codelist")[[2]], "de"),
    find = function(x) quax_attr(quax_find(x, "Codelist"), "id"),
    find_children = function(x) quax_name(quax_find(x, "Header", children_only = TRUE)[[1]]),
    xpath = function(x) quax_attr(quax_xpath(x, "//*[local-name()='Code']"), "id"),
    xpath_first = function(x) quax_attr(quax_xpath(x, "//*[local-name()='Dataflow']", first = TRUE), "id"),
    attr = function(x) quax_attr(x, "id", default = "none"),
    text = function(x) quax_text(x),
    name = function(x) quax_name(x),
    localized = function(x) quax_localized(x, "Header", "de", "none"),
    annotations = function(x) quax_annotations(x, "de"),
    ref = function(x) quax_ref(x)
  )
  forms <- list(path = sample_path(), raw = sample_bytes(), text = utf8_string(sample_bytes()))
  for (call in names(calls)) {
    expected <- calls[[call]](doc)
    for (form in names(forms)) {
      expect_identical(calls[[call]](forms[[form]]), expected, info = paste(call, form))
    }
  }
  expect_identical(quax_catalogue(sample_path()), quax_catalogue(quax_read(sample_path())))
  # A document read for the call lives on through the node handles returned.
  flow <- quax_find(utf8_string(sample_bytes()), "Dataflow")[[1]]
  invisible(gc())
  expect_identical(quax_attr(flow, "id"), "DF_PRICES")
})

test_that("handles, NULL and lists pass to the routines unchanged", {
  doc <- quax_read(sample_path())
  flows <- quax_find(doc, "Dataflow")
  expect_length(flows, 5L)
  expect_identical(quax_attr(list(flows[[1]], NULL, flows[[4]]), "id"), c("DF_PRICES", "", "DF_POP"))
  expect_identical(quax_text(list(), "-"), character(0))
  expect_identical(quax_name(NULL), "")
  expect_identical(quax_find(NULL, "Dataflow"), list())
  expect_null(quax_xpath(NULL, "*", first = TRUE))
  for (x in list(42, TRUE, list(doc), sum)) {
    expect_error(quax_name(x), "Expected a native QUAX XML document or node.", fixed = TRUE)
  }
  expect_error(quax_catalogue(1), "Expected a native QUAX XML document or node.", fixed = TRUE)
})

test_that("the optional arguments have their documented defaults", {
  doc <- quax_read(sample_path())
  flow <- quax_find(doc, "Dataflow")[[1]]
  codelist <- quax_find(doc, "Codelist")[[1]]
  expect_length(quax_find(doc, "Name"), length(quax_xpath(doc, "//*[local-name()='Name']")))
  expect_length(quax_xpath(doc, "//*[local-name()='Code']"), 8L)
  expect_identical(quax_attr(flow, "validFrom"), "")
  expect_identical(quax_text(NULL), "")
  expect_identical(quax_localized(flow, "Name"), "Consumer prices")
  expect_identical(quax_localized(flow, "Comment"), "")
  expect_identical(quax_annotations(quax_find(doc, "Dataflow")[[3]])[["FOOTNOTE"]],
                   "Values in current prices & national currency.")
  expect_identical(quax_codes(codelist)$label, c("Annual", "Quarterly", "Monthly"))
  expect_identical(quax_catalogue(doc), quax_catalogue(doc, "en"))
  expect_identical(quax_catalogue(doc)[["Dataset name"]][1], "Consumer prices")
})

# ---------------------------------------------------------------------------
# Data frames

test_that("quax_codes and quax_catalogue return plain data frames of character columns", {
  doc <- quax_read(sample_path())
  area <- quax_find(doc, "Codelist")[[2]]
  cases <- list(
    list(quax_codes(area, "de"), c("code", "label", "parent"), 5L),
    list(quax_codes(NULL), c("code", "label", "parent"), 0L),
    list(quax_codes(quax_find(quax_example("sdmx-structure-2.0.xml"), "CodeList")[[2]]), c("code", "label", "parent"), 4L),
    list(quax_catalogue(doc), api_catalogue_names, 4L),
    list(quax_catalogue(NULL), api_catalogue_names, 0L),
    list(quax_catalogue("<Structure><Codelist id='C'/></Structure>"), api_catalogue_names, 0L),
    list(quax_catalogue(quax_find(doc, "ContentConstraint")[[1]]), api_catalogue_names, 0L)
  )
  for (i in seq_along(cases)) {
    df <- cases[[i]][[1]]
    n <- cases[[i]][[3]]
    expect_identical(class(df), "data.frame", info = i)
    expect_identical(names(df), cases[[i]][[2]], info = i)
    expect_identical(dim(df), c(n, length(cases[[i]][[2]])), info = i)
    expect_true(all(vapply(df, is.character, logical(1))), info = i)
    expect_true(all(lengths(unclass(df)) == n), info = i)
    # compact automatic row names, as data.frame() makes them
    expect_identical(.row_names_info(df, 0L), .row_names_info(data.frame(x = integer(n)), 0L), info = i)
    expect_identical(attributes(df)[c("names", "class")], list(names = cases[[i]][[2]], class = "data.frame"))
  }
  expect_identical(quax_codes(area, "de"),
                   data.frame(code = c("QX", "QX_N", "QX_S", "QX_C", "EXT"),
                              label = c("Quaxland", "Nord", "S\u00fcd", "Hauptstadtbezirk", "Extra-territorial"),
                              parent = c("", "QX", "QX", "QX", "")))
  catalogue <- quax_catalogue(doc)
  expect_identical(catalogue[["Dataset name"]], c("Consumer prices", "Labour force survey", "External trade", "Population"))
  expect_identical(catalogue[2:3, "Dataflow"], c("DF_LABOUR", "DF_TRADE"))
  expect_identical(catalogue$`Data start`, c("1996-01", "2001-Q1", "1990", NA))
})

test_that("new_data_frame makes the data frame without copying the columns", {
  skip_if_not(capabilities("profmem"), "R was built without memory profiling")
  columns <- list(`a b` = c("1", "2"), c = c("x", NA))
  address <- tryCatch(tracemem(columns[[1]]), error = function(e) NULL)
  skip_if(is.null(address), "tracemem() is not available")
  on.exit(untracemem(columns[[1]]), add = TRUE)
  # tracemem() reports every duplication of the traced column on standard output.
  output <- capture.output(df <- new_data_frame(columns))
  expect_identical(output[grepl("tracemem[", output, fixed = TRUE)], character(0))
  # The column in the data frame is the traced vector itself, not a new one.
  expect_identical(tracemem(df[["a b"]]), address)
  expect_identical(df, data.frame(`a b` = c("1", "2"), c = c("x", NA), check.names = FALSE))
})

# ---------------------------------------------------------------------------
# Printing

test_that("a document prints its root, its SDMX version and the number of each kind of definition", {
  doc <- quax_read(sample_path())
  expected <- c("<QUAXxml_document> root: Structure, SDMX-ML 2.1",
                "4 dataflows, 2 code lists, 1 concept scheme, 1 data structure, 1 constraint")
  expect_identical(format(doc), expected)
  shown <- NULL
  output <- capture.output(shown <- withVisible(print(doc)))
  expect_identical(output, expected)
  expect_false(shown$visible)
  expect_identical(shown$value, doc)

  def <- 'agencyID="A" id="X"'
  cases <- list(
    list("<a/>", c("<QUAXxml_document> root: a",
                   "0 dataflows, 0 code lists, 0 concept schemes, 0 data structures, 0 constraints")),
    # a document of no known version is counted with the 2.1 names
    list(sprintf('<m:S xmlns:m="urn:m" xmlns:s="urn:s"><s:Dataflow %1$s/><s:Codelist %1$s><Dataflow %1$s/></s:Codelist>
            <ConceptScheme %1$s/><DataStructure %1$s/><ContentConstraint %1$s/><Codelist %1$s/><KeyFamily %1$s/></m:S>', def),
         c("<QUAXxml_document> root: S",
           "2 dataflows, 2 code lists, 1 concept scheme, 1 data structure, 1 constraint")),
    # the root element is not counted; lower case and longer names are other elements
    list(sprintf('<Dataflow %1$s><dataflow %1$s/><DataflowX %1$s/><Codelists><Codelist %1$s/></Codelists></Dataflow>', def),
         c("<QUAXxml_document> root: Dataflow",
           "0 dataflows, 1 code list, 0 concept schemes, 0 data structures, 0 constraints")),
    # references to definitions are not definitions: no agencyID and id of their own
    list(sprintf('<Structure><Dataflow %1$s/><Dataflow id="X"/><Dataflow agencyID="A"/>
            <ContentConstraint %1$s><Dataflow><Ref %1$s/></Dataflow></ContentConstraint></Structure>', def),
         c("<QUAXxml_document> root: Structure",
           "1 dataflow, 0 code lists, 0 concept schemes, 0 data structures, 1 constraint")),
    # 2.0: concepts standing loose in a Concepts container make one scheme
    list(sprintf('<m:Structure %s><m:Concepts><Concept %2$s/><Concept %2$s/></m:Concepts>
            <m:Concepts><ConceptScheme %2$s/></m:Concepts><m:CodeLists><CodeList %2$s/><Codelist %2$s/></m:CodeLists>
            <KeyFamily %2$s/><DataStructure %2$s/></m:Structure>', sdmx_namespaces[["2.0"]], def),
         c("<QUAXxml_document> root: Structure, SDMX-ML 2.0",
           "0 dataflows, 1 code list, 2 concept schemes, 1 data structure, 0 constraints")),
    # 3.x: every kind of code list; a constraint names its dataflow by URN
    list(sprintf('<m:Structure %s><GeographicCodelist %2$s/><ValueList %2$s/><Codelist %2$s/><CodeList %2$s/>
            <DataConstraint %2$s><ConstraintAttachment><Dataflow>urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=A:X(1.0)</Dataflow>
            </ConstraintAttachment></DataConstraint><ContentConstraint %2$s/></m:Structure>', sdmx_namespaces[["3.1"]], def),
         c("<QUAXxml_document> root: Structure, SDMX-ML 3.1",
           "0 dataflows, 3 code lists, 0 concept schemes, 0 data structures, 1 constraint")),
    list(quax_example("sdmx-structure-2.0.xml"),
         c("<QUAXxml_document> root: Structure, SDMX-ML 2.0",
           "2 dataflows, 4 code lists, 1 concept scheme, 1 data structure, 0 constraints")),
    list(quax_example("sdmx-structure-3.0.xml"),
         c("<QUAXxml_document> root: Structure, SDMX-ML 3.0",
           "2 dataflows, 3 code lists, 1 concept scheme, 1 data structure, 1 constraint"))
  )
  for (case in cases) {
    expect_identical(format(quax_read(case[[1]])), case[[2]])
    expect_identical(capture.output(print(quax_read(case[[1]]))), case[[2]])
  }
})

test_that("a node prints its name and its agency:id(version) identity", {
  doc <- quax_read(sample_path())
  flow <- quax_find(doc, "Dataflow")[[1]]
  expect_identical(format(flow), "<QUAXxml_node> Dataflow QX:DF_PRICES(1.0)")
  shown <- NULL
  expect_identical(capture.output(shown <- withVisible(print(flow))), "<QUAXxml_node> Dataflow QX:DF_PRICES(1.0)")
  expect_false(shown$visible)
  expect_identical(shown$value, flow)
  # the Dataflow inside the constraint only wraps a Ref
  expect_identical(format(quax_find(doc, "Dataflow")[[5]]), "<QUAXxml_node> Dataflow")
  expect_identical(format(quax_find(doc, "Code")[[1]]), "<QUAXxml_node> Code A")

  nodes <- quax_xpath(quax_read(
    '<m:R xmlns:m="urn:m"><m:Dataflow agencyID="A" id="B" version="1.0"/><Codelist id="C" version="2"/>
       <Concept agencyID="A" id="X"/><Code agencyID="" id="Y" version=""/><Code id=""/><Ref agencyID="A" version="1"/>
       <Name id=" s p "/></m:R>'), "/*/*")
  expect_identical(vapply(nodes, format, ""),
                   c("<QUAXxml_node> Dataflow A:B(1.0)", "<QUAXxml_node> Codelist C(2)", "<QUAXxml_node> Concept A:X",
                     "<QUAXxml_node> Code Y", "<QUAXxml_node> Code", "<QUAXxml_node> Ref",
                     "<QUAXxml_node> Name  s p "))
})

test_that("restored handles print as restored instead of failing", {
  doc <- quax_read(sample_path())
  flow <- quax_find(doc, "Dataflow")[[1]]
  old_doc <- unserialize(serialize(doc, NULL))
  old_flow <- unserialize(serialize(flow, NULL))
  doc_label <- "<QUAXxml_document> (restored from a saved session: no longer usable)"
  node_label <- "<QUAXxml_node> (restored from a saved session: no longer usable)"
  expect_identical(format(old_doc), doc_label)
  expect_identical(format(old_flow), node_label)
  expect_identical(capture.output(print(old_doc)), doc_label)
  expect_identical(capture.output(print(old_flow)), node_label)
  # the handles are still refused where they are used
  expect_error(quax_catalogue(old_doc), "Invalid native QUAX XML handle (documents cannot be serialized).", fixed = TRUE)
  expect_error(quax_attr(old_flow, "id"), "Invalid native QUAX XML handle (documents cannot be serialized).",
               fixed = TRUE)
  # the live handles are untouched
  expect_identical(format(flow), "<QUAXxml_node> Dataflow QX:DF_PRICES(1.0)")
})

# ---------------------------------------------------------------------------
# The sample file

test_that("quax_example gives the sample's path and lists the samples", {
  path <- quax_example()
  expect_true(file.exists(path))
  expect_identical(basename(path), "sdmx-structure.xml")
  expect_identical(normalizePath(path), normalizePath(sample_path()))
  expect_true("sdmx-structure.xml" %in% quax_example(NULL))
  expect_error(quax_example("no-such-sample.xml"), "no file found", fixed = TRUE)
})

# ---------------------------------------------------------------------------
# The CSV catalogue job in tools/ (not part of the built package)

# Runs a copy of tools/catalogue.R with Rscript and the given environment, on
# the QUAXdata these tests load; returns the output lines with their status.
run_catalogue_job <- function(env, dir) {
  script <- testthat::test_path("..", "..", "tools", "catalogue.R")
  skip_if_not(file.exists(script), "tools/catalogue.R is not present")
  tools_dir <- file.path(dir, "tools")
  dir.create(tools_dir, showWarnings = FALSE)
  file.copy(script, tools_dir, overwrite = TRUE)
  libs <- c(dirname(getNamespaceInfo("QUAXdata", "path")), .libPaths())
  env <- c(env, R_LIBS = paste(libs, collapse = .Platform$path.sep))
  assignments <- paste0(names(env), "=", shQuote(env))
  output <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                     shQuote(file.path(tools_dir, "catalogue.R")),
                                     stdout = TRUE, stderr = TRUE, env = assignments))
  status <- attr(output, "status")
  list(output = output, status = if (is.null(status)) 0L else status)
}

read_catalogue_csv <- function(file = NULL, text = NULL) {
  args <- list(encoding = "UTF-8", check.names = FALSE, na.strings = "", colClasses = "character")
  if (!is.null(file)) do.call(utils::read.csv, c(list(file), args)) else do.call(utils::read.csv, c(list(text = text), args))
}

test_that("the catalogue job writes the catalogue of a file as UTF-8 CSV", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  out <- file.path(dir, "catalogue.csv")
  run <- run_catalogue_job(c(FILE = sample_path(), OUT = out, LANG_WANTED = "de"), dir)
  expect_identical(run$status, 0L)
  expect_identical(run$output, character(0))
  expected <- quax_catalogue(sample_path(), "de")
  expect_identical(read_catalogue_csv(out), expected)
  # Non-ASCII text is written as UTF-8 bytes.
  bytes <- readBin(out, "raw", file.size(out))
  expect_true(grepl("Bev\u00f6lkerung", utf8_string(bytes), fixed = TRUE))
})

test_that("the catalogue job writes to standard output without OUT, quoting where needed", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  xml <- paste0('<Structure xmlns:c="urn:c"><Dataflows>',
                '<Dataflow agencyID="A" id="D1" version="1.0"><c:Name xml:lang="en">Say "hi", caf\u00e9</c:Name>',
                "<c:Description>two\nlines</c:Description></Dataflow>",
                '<Dataflow agencyID="A" id="D2" version="2.0"><c:Description>d</c:Description><c:Annotations><c:Annotation>',
                "<c:AnnotationType>OBS_PERIOD_OVERALL_LATEST</c:AnnotationType><c:AnnotationTitle>2025</c:AnnotationTitle>",
                "</c:Annotation></c:Annotations></Dataflow></Dataflows></Structure>")
  path <- file.path(dir, "flows.xml")
  writeBin(charToRaw(enc2utf8(xml)), path)
  run <- run_catalogue_job(c(FILE = path, OUT = "", LANG_WANTED = ""), dir)
  expect_identical(run$status, 0L)
  lines <- run$output
  Encoding(lines) <- "UTF-8"
  expect_identical(lines[1], paste(api_catalogue_names, collapse = ","))
  expect_identical(lines[2:4], c('"Say ""hi"", caf\u00e9",A,D1,1.0,"two', 'lines",,,,', "D2,A,D2,2.0,d,,,,2025"))
  expected <- quax_catalogue(path, "en")
  expect_identical(expected$Description[1], "two\nlines")
  expect_identical(read_catalogue_csv(text = lines), expected)
})

test_that("the catalogue job fails with the read error for a missing file", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  missing <- file.path(dir, "missing.xml")
  run <- run_catalogue_job(c(FILE = missing, OUT = file.path(dir, "out.csv"), LANG_WANTED = "de"), dir)
  expect_false(identical(run$status, 0L))
  expect_true(any(grepl(paste0("Cannot open XML file: ", missing), run$output, fixed = TRUE)))
  expect_false(file.exists(file.path(dir, "out.csv")))
})

test_that("make catalogue hands LANG from its command line to the job as LANG_WANTED", {
  root <- testthat::test_path("..", "..")
  skip_if_not(file.exists(file.path(root, "Makefile")), "the Makefile is not present")
  skip_if(!nzchar(Sys.which("make")), "make is not installed")
  dry_run <- function(args, env = character()) {
    suppressWarnings(system2("make", c("-n", "-C", shQuote(root), "catalogue", "FILE=x", args),
                             stdout = TRUE, stderr = TRUE, env = env))
  }
  with_lang <- dry_run("LANG=de")
  expect_null(attr(with_lang, "status"))
  expect_true(any(grepl("LANG_WANTED='de'", with_lang, fixed = TRUE)))
  expect_true(any(grepl("FILE='x'", with_lang, fixed = TRUE)))
  # A LANG from the environment is a locale, not the catalogue's language.
  from_env <- dry_run(character(), env = "LANG=de_DE.UTF-8")
  expect_true(any(grepl("LANG_WANTED='en'", from_env, fixed = TRUE)))
  expect_false(any(grepl("LANG_WANTED='de", from_env, fixed = TRUE)))
})
