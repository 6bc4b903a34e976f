# Labels of coded components: after each coded dimension and attribute, a
# column <ID>_label with the name of each code in the language wanted (else
# English, else the first), NA where the code list lacks the code. The code
# list is the component's own representation, else its concept's, as the
# structure table (quax_structure()) finds it.

add_labels <- function(out, target, info, language) {
  coded <- target$role %in% c("dimension", "time", "attribute") & !is.na(target$codelist) &
    target$id %in% names(out)
  lists <- stats::setNames(target$codelist[coded], target$id[coded])
  add_label_columns(out, lapply(lists, label_codes, info = info, language = language))
}

# The columns of `out`, each named in `tables` (list(code, label) by column
# id) followed by its labels.
add_label_columns <- function(out, tables) {
  cols <- list()
  for (name in names(out)) {
    cols[[name]] <- out[[name]]
    if (!name %in% names(tables)) next
    cols[[paste0(name, "_label")]] <- value_labels(out[[name]], tables[[name]])
  }
  new_data_frame(cols)
}

# The label of each value: a value of several codes (a complex SDMX 3
# attribute, joined by ";") gives their labels joined alike, NA when one
# of its codes has none. Each distinct value is looked at once.
value_labels <- function(values, codes) {
  distinct <- unique(values)
  labels <- codes$label[match(distinct, codes$code)]
  several <- which(is.na(labels) & grepl(";", distinct, fixed = TRUE))
  labels[several] <- vapply(strsplit(distinct[several], ";", fixed = TRUE), function(parts) {
    found <- codes$label[match(parts, codes$code)]
    if (anyNA(found)) NA_character_ else paste(found, collapse = ";")
  }, "")
  labels[match(values, distinct)]
}

# The codes of the list "AGENCY:ID(VERSION)" in the structure message; none
# when the message holds only a stub of it, or not even that.
label_codes <- function(info, label, language) {
  defined <- info$defined
  lists <- defined[defined$kind %in% unlist(list_classes) & !defined$stub, , drop = FALSE]
  found <- match(label, artefact_label(lists$agency, lists$id, lists$version))
  if (is.na(found)) return(list(code = character(), label = character()))
  quax_codes(lists$node[[found]], language)
}
