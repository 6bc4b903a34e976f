# Format and print methods: document and node handles, structure tables
# and queries.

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

# The kinds of definition the summary counts, as the version table names
# them, and how the summary line names them.
summary_kinds <- c(
  dataflow = "dataflow",
  code_lists = "code list",
  concept_schemes = "concept scheme",
  data_structures = "data structure",
  constraints = "constraint"
)

format.QUAXxml_document <- function(x, ...) {
  summary <- unless_restored(list(
    root = node_name(x),
    version = quax_version(x)
  ))
  if (is.null(summary)) return(restored_label("QUAXxml_document"))
  counts <- definition_counts(x, sdmx_terms(summary$version))
  nouns <- ifelse(counts == 1L, summary_kinds, paste0(summary_kinds, "s"))
  c(paste0("<QUAXxml_document> root: ", summary$root,
           if (!is.na(summary$version)) paste0(", SDMX-ML ", summary$version)),
    paste(counts, nouns, collapse = ", "))
}

# The number of definitions of each summary kind in a document. Only
# elements that define something count, never the elements that refer to a
# definition; the 2.0 Concepts container counts as one scheme when concepts
# stand loose in it.
definition_counts <- function(x, terms) {
  counts <- vapply(names(summary_kinds), function(kind) {
    length(definitions(x, term_names(terms, kind)))
  }, integer(1L))
  if (terms$loose_concepts) {
    loose <- node_xpath(x, sprintf("//%s[%s]", local_step(terms$concept_container),
                                   local_step("Concept")), FALSE)
    counts[["concept_schemes"]] <- counts[["concept_schemes"]] + length(loose)
  }
  counts
}

format.QUAXxml_node <- function(x, ...) {
  fields <- unless_restored(c(
    name = node_name(x),
    agency = node_attr(x, "agencyID", ""),
    id = node_attr(x, "id", ""),
    version = node_attr(x, "version", "")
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

# Prints the table with the number of codes in place of each code table.
print.QUAXstructure <- function(x, ...) {
  shown <- x
  class(shown) <- "data.frame"
  if (is.list(shown$codes)) {
    shown$codes <- vapply(shown$codes, function(codes) {
      if (is.null(codes)) "" else paste(nrow(codes), if (nrow(codes) == 1L) "code" else "codes")
    }, "")
  }
  print(shown, ...)
  invisible(x)
}

format.quax_query <- function(x, ...) {
  paste0("<quax_query> ", rest_api[[attr(x, "api")]]$label, "\n", display_url(unclass(x)[1L]))
}

print.quax_query <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}

# Annotations one per line, "TYPE: value", as long as each needs: a named
# character vector would pad every line to the longest.
print.quax_annotations <- function(x, ...) {
  if (!length(x)) {
    cat("<no annotations>\n")
    return(invisible(x))
  }
  keys <- names(x)
  values <- gsub("\n", "\n  ", unclass(x), fixed = TRUE)
  lines <- paste0(ifelse(nzchar(keys), paste0(keys, ":"), ""),
                  ifelse(nzchar(keys) & nzchar(values), " ", ""), values)
  cat(lines, sep = "\n")
  invisible(x)
}
