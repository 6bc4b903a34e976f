# The routine shell: the flag and string checks every routine shares, the order
# in which routines look at their arguments, and what the library exports.

checks_doc <- function() xml_doc('<a id="1" caf\u00e9="latin"><b>x</b><caf\u00e9>y</caf\u00e9></a>')

test_that("flag arguments must be a single TRUE or FALSE", {
  d <- checks_doc()
  calls <- list(
    is_file = function(v) .Call(quax_xml_read, "<a/>", v),
    children_only = function(v) .Call(quax_xml_find, d, "b", v),
    first = function(v) .Call(quax_xml_xpath, d, "b", v)
  )
  bad <- list(NA, logical(0), c(TRUE, FALSE), 1L, "TRUE", NULL)
  for (arg in names(calls)) {
    for (value in bad) {
      expect_error(calls[[arg]](value), sprintf("`%s` must be TRUE or FALSE.", arg), fixed = TRUE,
                   info = paste(arg, deparse(value)))
    }
  }
})

test_that("string arguments must be a single non-missing string", {
  d <- checks_doc()
  calls <- list(
    source = function(v) .Call(quax_xml_read, v, FALSE),
    name = function(v) .Call(quax_xml_find, d, v, FALSE),
    path = function(v) .Call(quax_xml_xpath, d, v, TRUE),
    default = function(v) .Call(quax_xml_text, d, v),
    language = function(v) .Call(quax_xml_codes, d, v),
    fallback = function(v) .Call(quax_xml_localized, d, "Name", "en", v)
  )
  bad <- list(NA_character_, character(0), c("a", "b"), factor("a"), 1, list("a"), NULL)
  for (arg in names(calls)) {
    for (value in bad) {
      expect_error(calls[[arg]](value), sprintf("`%s` must be one non-missing string.", arg), fixed = TRUE,
                   info = paste(arg, deparse(value)))
    }
  }
  # quax_xml_attr checks both of its strings under their own names.
  expect_error(.Call(quax_xml_attr, d, NA_character_, ""), "`name` must be one non-missing string.", fixed = TRUE)
  expect_error(.Call(quax_xml_attr, d, "id", c("a", "b")), "`default` must be one non-missing string.", fixed = TRUE)
})

test_that("attributes on an argument play no part in its check", {
  d <- checks_doc()
  expect_identical(
    .Call(quax_xml_text, .Call(quax_xml_find, d, "b", c(only = TRUE)), ""),
    .Call(quax_xml_text, .Call(quax_xml_find, d, "b", TRUE), "")
  )
  expect_identical(.Call(quax_xml_text, .Call(quax_xml_xpath, d, "b", c(one = TRUE)), ""), "x")
  expect_s3_class(.Call(quax_xml_read, "<a/>", c(file = FALSE)), "QUAXxml_document")
  expect_identical(.Call(quax_xml_attr, d, c(n = "id"), structure("none", class = "tag")), "1")
  # The empty string is a string.
  expect_identical(.Call(quax_xml_attr, d, "", "none"), "none")
  expect_identical(.Call(quax_xml_text, NULL, ""), "")
})

test_that("a string marked Latin-1 is used as its UTF-8 translation", {
  d <- checks_doc()
  latin <- iconv("caf\u00e9", "UTF-8", "latin1")
  expect_identical(Encoding(latin), "latin1")
  expect_identical(.Call(quax_xml_attr, d, latin, "none"), "latin")
  expect_identical(.Call(quax_xml_text, .Call(quax_xml_find, d, latin, FALSE), ""), "y")
  latin_path <- iconv("/a/caf\u00e9", "UTF-8", "latin1")
  expect_identical(.Call(quax_xml_text, .Call(quax_xml_xpath, d, latin_path, TRUE), ""), "y")
})

test_that("routines report the first bad argument in their own order", {
  d <- checks_doc()
  not_handle <- "Expected a native QUAX XML document or node."
  cases <- list(
    # read: is_file comes before anything in source is examined
    list(quote(.Call(quax_xml_read, NA_character_, NA)), "`is_file` must be TRUE or FALSE."),
    list(quote(.Call(quax_xml_read, 1, "yes")), "`is_file` must be TRUE or FALSE."),
    # find and xpath resolve the node first, then check name/path, then the flag
    list(quote(.Call(quax_xml_find, "x", NA, NA)), not_handle),
    list(quote(.Call(quax_xml_find, new("externalptr"), NA, NA)),
         "Invalid native QUAX XML handle (documents cannot be serialized)."),
    list(quote(.Call(quax_xml_find, d, NA, NA)), "`name` must be one non-missing string."),
    list(quote(.Call(quax_xml_find, NULL, NA, TRUE)), "`name` must be one non-missing string."),
    list(quote(.Call(quax_xml_find, NULL, "b", NA)), "`children_only` must be TRUE or FALSE."),
    list(quote(.Call(quax_xml_xpath, 1, NA, NA)), not_handle),
    list(quote(.Call(quax_xml_xpath, d, NA, NA)), "`path` must be one non-missing string."),
    list(quote(.Call(quax_xml_xpath, NULL, "b", NA)), "`first` must be TRUE or FALSE."),
    # attr and text check their strings before they reach any node
    list(quote(.Call(quax_xml_attr, "x", NA, NA)), "`name` must be one non-missing string."),
    list(quote(.Call(quax_xml_attr, "x", "id", NA)), "`default` must be one non-missing string."),
    list(quote(.Call(quax_xml_attr, list(d, "x"), "id", "")), not_handle),
    list(quote(.Call(quax_xml_text, "x", NA)), "`default` must be one non-missing string."),
    # the SDMX extractors resolve the node first, and check strings even for NULL
    list(quote(.Call(quax_xml_localized, "x", NA, NA, NA)), not_handle),
    list(quote(.Call(quax_xml_localized, NULL, "Name", NA, "x")), "`language` must be one non-missing string."),
    list(quote(.Call(quax_xml_codes, "x", NA)), not_handle),
    list(quote(.Call(quax_xml_codes, NULL, NA)), "`language` must be one non-missing string."),
    list(quote(.Call(quax_xml_catalogue, "x", NA)), not_handle),
    list(quote(.Call(quax_xml_catalogue, NULL, NA)), "`language` must be one non-missing string.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("a failed call leaves earlier handles usable", {
  d <- checks_doc()
  n <- .Call(quax_xml_xpath, d, "b", TRUE)
  for (i in 1:20) {
    expect_error(.Call(quax_xml_xpath, d, "b[", TRUE))
    expect_error(.Call(quax_xml_read, "<a>", FALSE))
    expect_error(.Call(quax_xml_attr, list(n, "x"), "id", ""))
  }
  expect_identical(.Call(quax_xml_text, n, ""), "x")
  expect_identical(.Call(quax_xml_attr, d, "id", ""), "1")
})

test_that("the library exports only its entry point and the eleven routines", {
  skip_if(Sys.which("nm") == "", "nm is not available")
  lib <- system.file("libs", "QUAXdata.so", package = "QUAXdata")
  skip_if(lib == "", "the installed library is not a .so file")
  out <- system2(Sys.which("nm"), c("-D", "--defined-only", shQuote(lib)), stdout = TRUE)
  fields <- strsplit(trimws(out), "[[:space:]]+")
  fields <- fields[lengths(fields) == 3L]
  exported <- vapply(fields, `[`, "", 3L)[vapply(fields, `[`, "", 2L) == "T"]
  expected <- c("R_init_QUAXdata", paste0("quax_xml_", c(
    "read", "find", "xpath", "attr", "text", "name", "localized", "annotations", "ref", "codes", "catalogue"
  )))
  expect_identical(sort(exported), sort(expected))
})

# "Unknown native XML operation." guards the operation switch; the registered
# routines always pass a known code, so R code cannot reach it.
