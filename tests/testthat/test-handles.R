# Document and node handles: what each stands for, what is refused as a
# handle, serialization, and how long a document lives.

handles_xml <- '<root id="r"><b k="1">one</b><b k="2">two</b><c><b k="3">three</b></c></root>'
serialized_message <- "Invalid native QUAX XML handle (documents cannot be serialized)."
not_handle_message <- "Expected a native QUAX XML document or node."

test_that("handles are external pointers with their own classes", {
  d <- xml_doc(handles_xml)
  expect_identical(typeof(d), "externalptr")
  expect_identical(class(d), "QUAXxml_document")
  nodes <- c(list(root_node(d)), .Call(quax_xml_find, d, "b", FALSE), xml_nodes(d, "//c"))
  for (n in nodes) {
    expect_identical(typeof(n), "externalptr")
    expect_identical(class(n), "QUAXxml_node")
  }
})

test_that("NULL stands for no element", {
  expect_identical(.Call(quax_xml_name, NULL), "")
  expect_identical(.Call(quax_xml_text, NULL, "none"), "none")
  expect_identical(.Call(quax_xml_attr, NULL, "k", "none"), "none")
  expect_identical(.Call(quax_xml_find, NULL, "b", FALSE), list())
  expect_identical(.Call(quax_xml_xpath, NULL, "b", TRUE), NULL)
  expect_identical(.Call(quax_xml_xpath, NULL, "b", FALSE), list())
})

test_that("a document handle stands for its root element", {
  d <- xml_doc(handles_xml)
  r <- root_node(d)
  for (h in list(d, r)) {
    expect_identical(.Call(quax_xml_name, h), "root")
    expect_identical(.Call(quax_xml_attr, h, "id", ""), "r")
    expect_identical(.Call(quax_xml_text, h, ""), "onetwothree")
    expect_identical(.Call(quax_xml_attr, .Call(quax_xml_find, h, "b", TRUE), "k", ""), c("1", "2"))
    expect_identical(.Call(quax_xml_attr, .Call(quax_xml_find, h, "b", FALSE), "k", ""), c("1", "2", "3"))
    # relative paths start at the root element, absolute ones at the document
    expect_identical(.Call(quax_xml_text, .Call(quax_xml_xpath, h, "c/b", TRUE), ""), "three")
    expect_identical(.Call(quax_xml_name, .Call(quax_xml_xpath, h, "/root", TRUE)), "root")
  }
  # node handles made from a node work like those made from the document
  c_node <- .Call(quax_xml_xpath, d, "c", TRUE)
  inner <- .Call(quax_xml_find, c_node, "b", FALSE)
  expect_identical(.Call(quax_xml_attr, inner, "k", ""), "3")
  expect_identical(.Call(quax_xml_name, .Call(quax_xml_xpath, inner[[1]], "/root/b", TRUE)), "b")
})

test_that("only documents, nodes and NULL are accepted as a node", {
  d <- xml_doc(handles_xml)
  values <- list(
    list("root", not_handle_message),
    list(1, not_handle_message),
    list(TRUE, not_handle_message),
    list(list(), not_handle_message),
    list(list(d), not_handle_message),
    list(charToRaw("<a/>"), not_handle_message),
    # external pointers made by other code, with no tag or a foreign one
    list(new("externalptr"), serialized_message),
    list(quax_xml_read$address, serialized_message)
  )
  for (v in values) {
    label <- paste(class(v[[1]]), collapse = "/")
    expect_error(.Call(quax_xml_name, v[[1]]), v[[2]], fixed = TRUE, info = label)
    expect_error(.Call(quax_xml_find, v[[1]], "b", FALSE), v[[2]], fixed = TRUE, info = label)
    expect_error(.Call(quax_xml_xpath, v[[1]], "b", TRUE), v[[2]], fixed = TRUE, info = label)
    expect_error(.Call(quax_xml_catalogue, v[[1]], "en"), v[[2]], fixed = TRUE, info = label)
    # attr and text take a list of nodes, so the bad value is given as one element
    expect_error(.Call(quax_xml_text, list(d, v[[1]]), ""), v[[2]], fixed = TRUE, info = label)
  }
})

test_that("serialized handles are refused once restored", {
  d <- xml_doc(handles_xml)
  n <- .Call(quax_xml_xpath, d, "b", TRUE)
  restored <- list(
    document = unserialize(serialize(d, NULL)),
    node = unserialize(serialize(n, NULL)),
    rds = local({
      path <- tempfile(fileext = ".rds")
      on.exit(unlink(path))
      saveRDS(list(d, n), path)
      readRDS(path)[[2]]
    })
  )
  expect_identical(class(restored$document), "QUAXxml_document")
  expect_identical(class(restored$node), "QUAXxml_node")
  for (kind in names(restored)) {
    h <- restored[[kind]]
    expect_error(.Call(quax_xml_name, h), serialized_message, fixed = TRUE, info = kind)
    expect_error(.Call(quax_xml_find, h, "b", FALSE), serialized_message, fixed = TRUE, info = kind)
    expect_error(.Call(quax_xml_xpath, h, "b", FALSE), serialized_message, fixed = TRUE, info = kind)
    expect_error(.Call(quax_xml_attr, list(n, h), "k", ""), serialized_message, fixed = TRUE, info = kind)
    expect_error(.Call(quax_xml_text, h, ""), serialized_message, fixed = TRUE, info = kind)
    expect_error(.Call(quax_xml_codes, h, "en"), serialized_message, fixed = TRUE, info = kind)
  }
  # the originals are untouched by having been serialized
  expect_identical(.Call(quax_xml_text, n, ""), "one")
  expect_identical(.Call(quax_xml_name, d), "root")
})

test_that("node handles keep their document alive", {
  d <- xml_doc(handles_xml)
  collected <- FALSE
  reg.finalizer(d, function(e) collected <<- TRUE)
  bs <- .Call(quax_xml_find, d, "b", FALSE)
  c_node <- .Call(quax_xml_xpath, d, "c", TRUE)
  rm(d)
  invisible(gc())
  # churn the allocator so a freed tree would be overwritten
  for (i in 1:20) xml_doc(paste0("<x>", strrep("<y>zz</y>", 200), "</x>"))
  invisible(gc())
  expect_false(collected)
  expect_identical(.Call(quax_xml_text, bs, ""), c("one", "two", "three"))
  expect_identical(.Call(quax_xml_attr, bs, "k", ""), c("1", "2", "3"))
  expect_identical(.Call(quax_xml_name, .Call(quax_xml_xpath, c_node, "/*", TRUE)), "root")

  # one node handle is enough, also one made after the document handle went
  last <- .Call(quax_xml_find, c_node, "b", FALSE)[[1]]
  rm(bs, c_node)
  invisible(gc())
  expect_false(collected)
  expect_identical(.Call(quax_xml_text, last, ""), "three")
  expect_identical(.Call(quax_xml_attr, .Call(quax_xml_xpath, last, "/root", TRUE), "id", ""), "r")

  # the document goes once no handle of it is left
  rm(last)
  invisible(gc())
  expect_true(collected)
})
