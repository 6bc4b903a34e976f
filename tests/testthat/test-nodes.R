# The node accessors: every function that takes a document takes what
# quax_read() accepts; handles and lists pass to the routines; results are
# plain data frames.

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
