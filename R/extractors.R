# SDMX extractors: annotations, references and the dataflow catalogue (code
# lists are in codes.R). The routines read the 2.1 forms; what other versions
# write differently is added here from the version table.

quax_annotations <- function(x, language = "en") {
  x <- as_quax_input(x)
  values <- node_annotations(x, language)
  keys <- names(values)
  # 3.x annotations may carry only an id and an AnnotationValue
  unnamed <- !nzchar(keys)
  empty <- !nzchar(values)
  if (any(unnamed | empty)) {
    # the same annotations in the same (document) order as the routine's walk
    nodes <- annotation_nodes(x)
    keys[unnamed] <- node_attr(nodes[unnamed], "id", "")
    values[empty] <- vapply(nodes[empty], function(node) {
      node_text(node_xpath(node, local_step("AnnotationValue"), TRUE), "")
    }, "", USE.NAMES = FALSE)
    names(values) <- keys
  }
  # a class of its own only for printing: one line per annotation
  class(values) <- "quax_annotations"
  values
}

# One row per annotation, with everything it carries: the table form of
# quax_annotations(), whose one value per annotation hides the rest (a
# title hides the text, and a link is never the value).
quax_annotation_table <- function(x, language = "en") {
  x <- as_quax_input(x)
  check_language(language)
  nodes <- annotation_nodes(x)
  child <- function(name) {
    vapply(nodes, function(node) node_text(node_xpath(node, local_step(name), TRUE), ""), "",
           USE.NAMES = FALSE)
  }
  localized <- function(name) {
    vapply(nodes, function(node) node_localized(node, name, language, ""), "", USE.NAMES = FALSE)
  }
  new_data_frame(list(
    id = node_attr(nodes, "id", ""),
    title = child("AnnotationTitle"),
    type = child("AnnotationType"),
    text = trimws(localized("AnnotationText")),
    url = trimws(localized("AnnotationURL")),
    value = child("AnnotationValue")
  ))
}

# The Annotation elements below `x` (not `x` itself), in document order, as
# the routine walks them.
annotation_nodes <- function(x) {
  if (is.null(x)) return(list())
  node_xpath(x, sprintf(".//%s", local_step("Annotation")), FALSE)
}

quax_ref <- function(x) {
  x <- as_quax_input(x)
  ref <- node_ref(x)
  if (is.null(x) || !is.null(node_xpath(x, sprintf(".//%s", local_step("Ref")), TRUE))) {
    return(ref)
  }
  # a reference written as URN text in an element of its own; a URN in an
  # attribute names the element itself, not what it refers to
  urn <- node_xpath(x, ".//*[not(*)][starts-with(normalize-space(), 'urn:sdmx:')]", TRUE)
  if (!is.null(urn)) return(ref_from_urn(node_text(urn, "")))
  # the versions that write a reference as the children of one element, tried
  # in any message: a fragment need not say its version
  for (terms in sdmx_versions) {
    if (terms$reference_form != "key_family") next
    names <- terms$key_family_ref
    holder <- node_xpath(x, sprintf(".//%s", local_step(names[["element"]])), TRUE)
    if (is.null(holder)) next
    part <- function(name) {
      node_text(node_xpath(holder, local_step(names[[name]]), TRUE), "")
    }
    ref$agency <- part("agency")
    ref$id <- part("id")
    ref$version <- part("version")
    break
  }
  ref
}

quax_catalogue <- function(x, language = "en") {
  x <- as_quax_input(x)
  cols <- node_catalogue(x, language)
  terms <- sdmx_terms(quax_version(x))
  annotation <- term_names(terms, "last_update_annotation")
  missing <- is.na(cols[["Last update of data"]])
  if (length(annotation) && any(missing)) {
    flows <- definitions(x, terms$dataflow)
    cols[["Last update of data"]][missing] <- vapply(flows[missing], function(flow) {
      values <- quax_annotations(flow, language)
      values <- values[names(values) == annotation]
      if (length(values)) values[[1L]] else NA_character_
    }, "", USE.NAMES = FALSE)
  }
  new_data_frame(cols)
}
