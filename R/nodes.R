# Node accessors: the one layer between the R code and the native routines.
# Every call into the library goes through a node_*() function here, so that
# a routine's error always reaches the user as a classed condition
# (native_call() in errors.R) and no other file needs to know the routines'
# argument order. The exported element queries below take a document, a
# node, NULL, or anything quax_read() accepts; the routines check the rest.

quax_find <- function(x, name, children_only = FALSE) {
  node_find(as_quax_input(x), name, children_only)
}

quax_xpath <- function(x, path, first = FALSE) {
  node_xpath(as_quax_input(x), path, first)
}

quax_attr <- function(x, name, default = "") {
  node_attr(as_quax_input(x), name, default)
}

quax_text <- function(x, default = "") {
  node_text(as_quax_input(x), default)
}

quax_name <- function(x) {
  node_name(as_quax_input(x))
}

quax_localized <- function(x, name, language = "en", fallback = "") {
  node_localized(as_quax_input(x), name, language, fallback)
}

# ---- the routines -------------------------------------------------------------
# `x` is a handle, NULL or (for attr and text) a list of handles; an error
# about it names the user's argument `x`.

# `path`: the path as the user wrote it, named by a file error.
node_read <- function(input, is_path, path = NULL) {
  native_call(.Call(quax_xml_read, input, is_path), path = path)
}

node_find <- function(x, name, children_only = FALSE) {
  native_call(.Call(quax_xml_find, x, name, children_only), arg = "x")
}

# The children named `name` of each of `nodes` (NULL entries give none): a
# list of node lists. Trees are walked one element at a time, so the one
# condition handler is set up once for all the calls rather than per node,
# which would cost more than the calls themselves.
node_children <- function(nodes, name) {
  tryCatch(lapply(nodes, function(node) {
    if (is.null(node)) list() else .Call(quax_xml_find, node, name, TRUE)
  }), error = function(e) native_error(e, arg = "x"))
}

node_xpath <- function(x, path, first = FALSE) {
  native_call(.Call(quax_xml_xpath, x, path, first), arg = "x")
}

node_attr <- function(x, name, default = "") {
  native_call(.Call(quax_xml_attr, x, name, default), arg = "x")
}

node_text <- function(x, default = "") {
  native_call(.Call(quax_xml_text, x, default), arg = "x")
}

node_name <- function(x) {
  native_call(.Call(quax_xml_name, x), arg = "x")
}

node_localized <- function(x, name, language = "en", fallback = "") {
  native_call(.Call(quax_xml_localized, x, name, language, fallback), arg = "x")
}

node_annotations <- function(x, language = "en") {
  native_call(.Call(quax_xml_annotations, x, language), arg = "x")
}

node_ref <- function(x) {
  native_call(.Call(quax_xml_ref, x), arg = "x")
}

node_codes <- function(x, language = "en") {
  native_call(.Call(quax_xml_codes, x, language), arg = "x")
}

node_catalogue <- function(x, language = "en") {
  native_call(.Call(quax_xml_catalogue, x, language), arg = "x")
}

# For each child of `x` named `item`, the attribute `attribute` ("" for the
# text) of the first path of elements `path` (local names) below it, or "".
node_item_values <- function(x, item, path, attribute) {
  native_call(.Call(quax_xml_item_values, x, item, path, attribute), arg = "x")
}

# node_codes() with a third column, the parent code read as node_item_values()
# reads it (path character(0): none), in the same pass over the list.
node_code_rows <- function(x, language, path, attribute) {
  native_call(.Call(quax_xml_code_rows, x, language, path, attribute), arg = "x")
}

# Turns the named list of equal-length columns a routine returns into a data
# frame in place: no column is copied and the names are kept as they are.
new_data_frame <- function(cols) {
  attr(cols, "row.names") <- .set_row_names(length(cols[[1L]]))
  class(cols) <- "data.frame"
  cols
}
