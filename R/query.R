# Element queries. Each function takes a document, a node, NULL, or anything
# quax_read() accepts, and hands its arguments to the native routine, which
# checks them.

quax_find <- function(x, name, children_only = FALSE) {
  .Call(quax_xml_find, as_quax_input(x), name, children_only)
}

quax_xpath <- function(x, path, first = FALSE) {
  .Call(quax_xml_xpath, as_quax_input(x), path, first)
}

quax_attr <- function(x, name, default = "") {
  .Call(quax_xml_attr, as_quax_input(x), name, default)
}

quax_text <- function(x, default = "") {
  .Call(quax_xml_text, as_quax_input(x), default)
}

quax_name <- function(x) {
  .Call(quax_xml_name, as_quax_input(x))
}

quax_localized <- function(x, name, language = "en", fallback = "") {
  .Call(quax_xml_localized, as_quax_input(x), name, language, fallback)
}
