# quax_xml_xpath(node, path, first): elements selected by an XPath 1.0
# expression, relative to a start element.

xpath <- function(node, path, first) .Call(quax_xml_xpath, node, path, first)

# The id attributes of one node handle or of a list of them.
ids <- function(x) .Call(quax_xml_attr, x, "id", "?")

invalid_msg <- "Invalid node-selection XPath expression."
element_msg <- "Only element nodes are supported by the native XML XPath interface."

xpath_fixture <- function() {
  xml_doc(paste0(
    '<root id="r" xmlns:s="urn:s" xml:lang="en">',
    '<a id="1"><b id="2">text<!-- note --></b></a>',
    '<s:c id="3"/>',
    '<a id="4"/>',
    "</root>"
  ))
}

test_that("selects elements in document order, first or all", {
  doc <- xpath_fixture()
  all <- xpath(doc, "//a | //b", FALSE)
  expect_type(all, "list")
  for (node in all) expect_s3_class(node, "QUAXxml_node")
  expect_identical(ids(all), c("1", "2", "4"))

  one <- xpath(doc, "//a | //b", TRUE)
  expect_s3_class(one, "QUAXxml_node")
  expect_identical(ids(one), "1")

  # The handles keep their document alive on their own.
  rm(doc)
  gc()
  expect_identical(.Call(quax_xml_name, one), "a")
  expect_identical(ids(all), c("1", "2", "4"))
})

test_that("expressions that are not node selections are refused", {
  doc <- xpath_fixture()
  b <- xpath(doc, "//b", TRUE)
  paths <- c(
    "count(//a)", "1 = 1", "'x'", "string(/root/@id)", "true()", "1 div 0",
    "//*[", "//a]", "/root/", "", "foo(1)", "$v",
    # Prefixes are never registered, even one the document declares.
    "//s:c", "/root/s:c"
  )
  for (start in list(doc, b)) {
    for (path in paths) {
      for (first in c(TRUE, FALSE)) {
        expect_error(xpath(start, path, first), invalid_msg, fixed = TRUE, info = path)
      }
    }
  }
})

test_that("selecting anything but elements is refused, selecting none of it is not", {
  doc <- xpath_fixture()
  root <- xpath(doc, "/*", TRUE)
  cases <- list(
    list(doc, "/"), list(doc, ".."), list(root, ".."), list(root, "/"),
    list(doc, "//@id"), list(doc, "/root/@xml:lang"), list(doc, "//b/text()"),
    list(doc, "//comment()"), list(doc, "//b/node()")
  )
  for (case in cases) {
    for (first in c(TRUE, FALSE)) {
      expect_error(xpath(case[[1]], case[[2]], first), element_msg, fixed = TRUE, info = case[[2]])
    }
  }

  for (path in c("//@missing", "//a/@xml:lang", "//a/text()", "//b/@id[. = 'x']")) {
    expect_null(xpath(doc, path, TRUE))
    expect_identical(xpath(doc, path, FALSE), list())
  }
})

test_that("only the first node in document order counts when first is TRUE", {
  doc <- xpath_fixture()
  # The element <a id="1"> comes before its own attribute.
  for (path in c("//a | //a/@id", "//a/@id | //a")) {
    expect_identical(ids(xpath(doc, path, TRUE)), "1")
    expect_error(xpath(doc, path, FALSE), element_msg, fixed = TRUE)
  }
  # Here an attribute comes first and <b> after it.
  expect_error(xpath(doc, "//b | //a/@id", TRUE), element_msg, fixed = TRUE)
})

test_that("a document handle starts relative paths at its root element", {
  doc <- xpath_fixture()
  expect_identical(ids(xpath(doc, ".", TRUE)), "r")
  expect_identical(ids(xpath(doc, ".", FALSE)), "r")
  expect_identical(ids(xpath(doc, "*", FALSE)), c("1", "3", "4"))
  expect_identical(ids(xpath(doc, "a/b", FALSE)), "2")
  expect_identical(ids(xpath(doc, "/*", FALSE)), "r")
  expect_null(xpath(doc, "root", TRUE))
  expect_identical(ids(xpath(doc, "/root", TRUE)), "r")
})

test_that("absolute paths select the same elements from any start element", {
  doc <- xpath_fixture()
  starts <- list(doc, xpath(doc, "/*", TRUE), xpath(doc, "//b", TRUE), xpath(doc, "//*[@id = '3']", TRUE))
  for (start in starts) {
    expect_identical(ids(xpath(start, "/root/a", FALSE)), c("1", "4"))
    expect_identical(ids(xpath(start, "//*", FALSE)), c("r", "1", "2", "3", "4"))
    expect_identical(ids(xpath(start, "/*", TRUE)), "r")
  }
  # Relative ones depend on the start.
  b <- xpath(doc, "//b", TRUE)
  expect_identical(ids(xpath(b, ".", TRUE)), "2")
  expect_identical(ids(xpath(b, "..", TRUE)), "1")
  expect_identical(ids(xpath(b, "ancestor::*", FALSE)), c("r", "1"))
  expect_identical(xpath(b, "*", FALSE), list())
})

test_that("empty selections and a NULL start give NULL or an empty list", {
  doc <- xpath_fixture()
  for (path in c("//zzz", "self::zzz", "/root[@id = 'nope']", "/root/a/b/a")) {
    expect_null(xpath(doc, path, TRUE))
    expect_identical(xpath(doc, path, FALSE), list())
  }
  # Without a start element nothing is evaluated.
  for (path in c("//a", "/", "count(//a)", "//*[")) {
    expect_null(xpath(NULL, path, TRUE))
    expect_identical(xpath(NULL, path, FALSE), list())
  }
})

test_that("arguments are checked in the order node, path, first", {
  doc <- xpath_fixture()
  node_msg <- "Expected a native QUAX XML document or node."
  path_msg <- "`path` must be one non-missing string."
  first_msg <- "`first` must be TRUE or FALSE."
  cases <- list(
    list("x", NA_character_, NA, node_msg),
    list(list(doc), "//a", TRUE, node_msg),
    list(doc, NA_character_, NA, path_msg),
    list(doc, c("//a", "//b"), 1L, path_msg),
    list(doc, 1, TRUE, path_msg),
    list(doc, character(), FALSE, path_msg),
    list(NULL, NA_character_, TRUE, path_msg),
    list(doc, "//*[", NA, first_msg),
    list(doc, "//a", 1L, first_msg),
    list(doc, "//a", c(TRUE, FALSE), first_msg),
    list(NULL, "//a", NA, first_msg),
    list(NULL, "//a", logical(), first_msg)
  )
  for (case in cases) {
    expect_error(xpath(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE, info = deparse(case[1:3]))
  }
})

test_that("namespaced elements are reached through local-name()", {
  doc <- xml_doc(paste0(
    '<m:Structure xmlns:m="urn:m" xmlns="urn:d" id="s">',
    '<Codelist id="CL1"/><m:Codelist id="CL2"/><Codelist xmlns="" id="CL3"/>',
    "</m:Structure>"
  ))
  expect_identical(ids(xpath(doc, "//*[local-name() = 'Codelist']", FALSE)), c("CL1", "CL2", "CL3"))
  expect_identical(ids(xpath(doc, "/*[local-name() = 'Structure']", TRUE)), "s")
  # An unprefixed name test matches elements in no namespace only.
  expect_identical(ids(xpath(doc, "//Codelist", FALSE)), "CL3")
  expect_null(xpath(doc, "/Structure", TRUE))
  expect_error(xpath(doc, "//m:Codelist", FALSE), invalid_msg, fixed = TRUE)
})

test_that("large selections keep every element in order", {
  n <- 5000L
  doc <- xml_doc(paste0("<r>", paste0('<e id="', seq_len(n), '"/>', collapse = ""), "</r>"))
  all <- xpath(doc, "/r/e", FALSE)
  expect_length(all, n)
  expect_identical(ids(all), as.character(seq_len(n)))
})

# A faulty expression is reported by our error alone: libxml2's own diagnostic
# must not be printed, nor reach handlers that other packages install.
faulty_paths <- c("//*[", "foo(1)", "//p:x", "$v", "count(//a)")

test_that("a faulty expression writes nothing to the process's standard error", {
  run <- run_in_fresh_r(c(
    'doc <- .Call(ns$quax_xml_read, "<r><a/></r>", FALSE)',
    sprintf("for (p in %s) for (f in c(TRUE, FALSE))", paste(deparse(faulty_paths), collapse = "")),
    '  cat(tryCatch(.Call(ns$quax_xml_xpath, doc, p, f), error = conditionMessage), "\\n", sep = "")'
  ))
  expect_identical(run$out, rep(invalid_msg, 2 * length(faulty_paths)))
  expect_identical(run$err, character())
})

test_that("a faulty expression raises only our error while xml2's libxml2 handlers are installed", {
  skip_if_not_installed("xml2")
  loadNamespace("xml2")
  xml2::read_xml("<a/>")

  # xml2's own reports, as condition kind and message.
  outcome <- function(expr) {
    tryCatch(expr,
      warning = function(w) c("warning", conditionMessage(w)),
      error = function(e) c("error", conditionMessage(e))
    )
  }
  xml2_parse <- function() outcome(xml2::read_xml("<a>"))
  xml2_xpath <- function() outcome(xml2::xml_find_all(xml2::read_xml("<a/>"), "//*["))
  parse_before <- xml2_parse()
  xpath_before <- xml2_xpath()
  expect_identical(parse_before[[1]], "error")
  expect_true(is.character(xpath_before) && xpath_before[[1]] %in% c("warning", "error"))

  doc <- xml_doc("<r><a/></r>")
  for (warn in c(0, 2)) {
    withr::local_options(warn = warn)
    for (path in faulty_paths) {
      for (first in c(TRUE, FALSE)) {
        expect_silent({
          err <- expect_error(
            withCallingHandlers(
              xpath(doc, path, first),
              warning = function(w) stop("stray warning: ", conditionMessage(w))
            ),
            invalid_msg,
            fixed = TRUE
          )
        })
        expect_identical(conditionMessage(err), invalid_msg)
      }
    }
  }
  withr::local_options(warn = 0)

  # xml2 still reports its own problems as before.
  expect_identical(xml2_parse(), parse_before)
  expect_identical(xml2_xpath(), xpath_before)
  expect_error(xml2::read_xml("<a>"))
  # And our valid selections are unaffected.
  expect_identical(.Call(quax_xml_name, xpath(doc, "//a", TRUE)), "a")
})

test_that("any string becomes an XPath literal that matches exactly that string", {
  values <- c("plain", "it's", 'say "x"', "both ' and \"", "'", "''", "end'", "'start", "")
  doc <- quax_read(paste0("<r>", paste0("<v a=\"", gsub('"', "&quot;", values), "\"/>", collapse = ""), "</r>"))
  for (i in seq_along(values)) {
    found <- quax_xpath(doc, sprintf("v[@a=%s]", xpath_literal(values[i])))
    expect_identical(quax_attr(found, "a"), values[i], info = values[i])
  }
})
