# Conditions: every error of the package is a classed condition built by
# quax_abort(), the routines' fixed messages kept as they are and mapped to
# classes in one place.

test_that("quax_abort() builds the classes in order and carries the fields", {
  cnd <- tryCatch(quax_abort("Gone.", c("http_404", "http"), url = "u", status = 404L),
                  error = identity)
  expect_identical(class(cnd), c("quax_error_http_404", "quax_error_http", "quax_error",
                                 "error", "condition"))
  expect_identical(conditionMessage(cnd), "Gone.")
  expect_identical(cnd[c("url", "status")], list(url = "u", status = 404L))
  expect_null(conditionCall(cnd))
  expect_identical(class(tryCatch(quax_abort("x"), error = identity)),
                   c("quax_error", "error", "condition"))
})

test_that("the routines' errors reach the user classed, with their fixed messages", {
  dir <- withr::local_tempdir()
  missing <- file.path(dir, "none.xml")
  doc <- quax_read(sample_path())
  saved <- tempfile(fileext = ".rds")
  on.exit(unlink(saved), add = TRUE)
  saveRDS(doc, saved)
  # expression, class, fields, message (NULL: a libxml2 reason follows a fixed start)
  cases <- list(
    list(quote(quax_read(missing)), "quax_error_file", list(path = missing),
         paste0("Cannot open XML file: ", missing)),
    list(quote(quax_example("no-such-sample.xml")), "quax_error_file",
         list(path = "no-such-sample.xml"), paste(
           "QUAXdata has no sample \"no-such-sample.xml\"; its samples are",
           "\"sdmx-data.json\", \"sdmx-data.xml\", \"sdmx-structure-2.0.xml\", \"sdmx-structure-3.0.xml\", \"sdmx-structure.xml\".")),
    list(quote(quax_read("<a>")), "quax_error_xml", list(), NULL),
    list(quote(quax_read('<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>')), "quax_error_xml", list(),
         "DTD declarations are not supported in QUAX structure XML."),
    list(quote(quax_read(as.raw(c(0x20, 0x20)))), "quax_error_xml", list(), NULL),
    list(quote(quax_xpath(doc, "count(//*)")), "quax_error_xpath", list(),
         "Invalid node-selection XPath expression."),
    list(quote(quax_xpath(doc, "//@id")), "quax_error_xpath", list(),
         "Only element nodes are supported by the native XML XPath interface."),
    list(quote(quax_name(42)), "quax_error_argument", list(arg = "x"),
         "Expected a native QUAX XML document or node."),
    list(quote(quax_catalogue(readRDS(saved))), "quax_error_argument", list(arg = "x"),
         "Invalid native QUAX XML handle (documents cannot be serialized).")
  )
  for (case in cases) {
    label <- deparse(case[[1]])
    cnd <- expect_quax_error(eval(case[[1]]), case[[2]], info = label)
    for (field in names(case[[3]])) expect_identical(cnd[[field]], case[[3]][[field]], info = label)
    if (!is.null(case[[4]])) expect_identical(conditionMessage(cnd), case[[4]], info = label)
  }
})

test_that("argument checks name the argument in the message and the condition", {
  for (case in list(
    list(function() check_string(1, "a"), "`a` must be one non-missing string."),
    list(function() check_string(NULL, "a", allow_null = TRUE), NULL),
    list(function() check_string("", "a", allow_empty = FALSE), "`a` must be one non-missing non-empty string."),
    list(function() check_flag(NA, "f"), "`f` must be TRUE or FALSE."),
    list(function() check_number(0.5, "n", min = 1, whole = TRUE), "`n` must be one whole number of at least 1."),
    list(function() check_choice("c", c("a", "b"), "k"), "`k` must be one of \"a\", \"b\".")
  )) {
    if (is.null(case[[2]])) {
      expect_silent(case[[1]]())
      next
    }
    arg <- sub("^`([^`]*)`.*$", "\\1", case[[2]])
    cnd <- expect_quax_error(case[[1]](), "quax_error_argument", arg = arg)
    expect_identical(conditionMessage(cnd), case[[2]])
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
    list(quote(quax_categories(doc, language = NA)), string("language")),
    list(quote(quax_hierarchy(doc, language = c("de", "en"))), string("language")),
    list(quote(quax_example(NA)), "`name` must be one non-missing string or NULL.")
  )
  # The routines' argument messages are fixed: their wording is kept.
  for (case in cases) {
    arg <- sub("^`([^`]*)`.*$", "\\1", case[[2]])
    cnd <- expect_quax_error(eval(case[[1]]), "quax_error_argument", arg = arg, info = deparse(case[[1]]))
    expect_identical(conditionMessage(cnd), case[[2]], info = deparse(case[[1]]))
  }
  # A bad `x` is reported for the function the user called.
  for (call in list(quote(quax_read(1)), quote(quax_codes(NA_character_)),
                    quote(quax_categories(NA_character_)), quote(quax_hierarchy(c("a.xml", "b.xml"))))) {
    err <- tryCatch(eval(call), error = identity)
    expect_identical(conditionCall(err), call)
  }
})
