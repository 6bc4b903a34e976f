# Format and print methods for document and node handles.

# The message the routines raise for a handle that was saved and restored.
restored_handle_message <-
  "Invalid native QUAX XML handle (documents cannot be serialized)."

# The value of `expr`, or NULL when it fails because the handle was restored
# from a saved session. Any other error propagates.
unless_restored <- function(expr) {
  tryCatch(expr, error = function(e) {
    if (!identical(conditionMessage(e), restored_handle_message)) stop(e)
    NULL
  })
}

restored_label <- function(class) {
  paste0("<", class, "> (restored from a saved session: no longer usable)")
}

# The indexed structure elements and how the summary line names them.
structure_kinds <- c(
  Dataflow = "dataflow",
  Codelist = "code list",
  ConceptScheme = "concept scheme",
  DataStructure = "data structure",
  ContentConstraint = "content constraint"
)

format.QUAXxml_document <- function(x, ...) {
  # Whole-document searches of the indexed names are answered from the
  # structure index, so counting them does not walk the tree.
  summary <- unless_restored(list(
    root = .Call(quax_xml_name, x),
    counts = vapply(names(structure_kinds), function(kind) {
      length(.Call(quax_xml_find, x, kind, FALSE))
    }, integer(1L))
  ))
  if (is.null(summary)) return(restored_label("QUAXxml_document"))
  counts <- summary$counts
  nouns <- ifelse(counts == 1L, structure_kinds, paste0(structure_kinds, "s"))
  c(paste0("<QUAXxml_document> root: ", summary$root),
    paste(counts, nouns, collapse = ", "))
}

format.QUAXxml_node <- function(x, ...) {
  fields <- unless_restored(c(
    name = .Call(quax_xml_name, x),
    agency = .Call(quax_xml_attr, x, "agencyID", ""),
    id = .Call(quax_xml_attr, x, "id", ""),
    version = .Call(quax_xml_attr, x, "version", "")
  ))
  if (is.null(fields)) return(restored_label("QUAXxml_node"))
  label <- paste0("<QUAXxml_node> ", fields[["name"]])
  id <- fields[["id"]]
  if (!nzchar(id)) return(label)
  agency <- fields[["agency"]]
  version <- fields[["version"]]
  paste0(label, " ",
         if (nzchar(agency)) paste0(agency, ":"),
         id,
         if (nzchar(version)) paste0("(", version, ")"))
}

print.QUAXxml_document <- function(x, ...) {
  cat(format(x, ...), sep = "\n")
  invisible(x)
}

print.QUAXxml_node <- function(x, ...) {
  cat(format(x, ...), sep = "\n")
  invisible(x)
}
