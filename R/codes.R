# Codes of a code list of any SDMX version: code, label and parent code.
# The version table says which element holds the items, which attribute
# their code, which child their label and where the parent code lives.

quax_codes <- function(x, language = "en") {
  x <- as_quax_input(x)
  name <- .Call(quax_xml_name, x)
  check_language(language)
  if (is.null(x)) {
    return(new_data_frame(list(code = character(), label = character(),
                               parent = character())))
  }
  kind <- code_list_kind(x, name)
  step <- local_step(kind$item)
  if (kind$item == "Code" && kind$code == "id" && kind$label == "Name") {
    # The layout the routine reads: it does the two columns in one pass.
    cols <- .Call(quax_xml_codes, x, language)
    items <- NULL
    code <- cols$code
    label <- cols$label
  } else {
    items <- .Call(quax_xml_xpath, x, step, FALSE)
    code <- .Call(quax_xml_attr, items, kind$code, "")
    label <- item_labels(items, kind, language)
  }
  new_data_frame(list(code = code, label = label,
                      parent = item_parents(x, step, kind, code, items)))
}

# The row of the version table for the code list `x`, whose element name is
# `name`; an error for any other element.
code_list_kind <- function(x, name) {
  kinds <- code_list_kinds
  rows <- kinds[kinds$list == name, , drop = FALSE]
  if (!nrow(rows)) {
    lists <- unique(kinds$list)
    stop(sprintf("`x` is a %s element, not a code list (%s or %s).",
                 name,
                 paste(lists[-length(lists)], collapse = ", "),
                 lists[length(lists)]), call. = FALSE)
  }
  if (nrow(rows) > 1L) {
    version <- element_version(x)
    pick <- rows$version == (if (is.na(version)) default_version else version)
    rows <- rows[if (any(pick)) which(pick) else 1L, , drop = FALSE]
  }
  as.list(rows)
}

# Labels: for each item, its label child in `language`, else the first in
# English, else the first, chosen by the routine that does it for names.
item_labels <- function(items, kind, language) {
  vapply(items, function(item) {
    .Call(quax_xml_localized, item, kind$label, language, "")
  }, "", USE.NAMES = FALSE)
}

# Parent codes: an attribute of the item (2.0), the text of a child (3.x) or
# an attribute of a grandchild (2.1's Parent/Ref/@id); "" where none.
# `items` are the item handles when the caller has them already.
item_parents <- function(x, step, kind, code, items) {
  if (!nzchar(kind$parent_path)) {
    if (!nzchar(kind$parent_attr)) return(character(length(code)))
    if (is.null(items)) items <- .Call(quax_xml_xpath, x, step, FALSE)
    return(.Call(quax_xml_attr, items, kind$parent_attr, ""))
  }
  read <- if (nzchar(kind$parent_attr)) {
    function(nodes) .Call(quax_xml_attr, nodes, kind$parent_attr, "")
  } else {
    function(nodes) .Call(quax_xml_text, nodes, "")
  }
  # One XPath gives the parent node of every item that has one, in document
  # order. They pair up with the items by position when every item has one,
  # else by the code of the items that have one; only when codes repeat are
  # the items asked one by one.
  first <- first_path(kind$parent_path)
  nodes <- .Call(quax_xml_xpath, x, sprintf("%s/%s", step, first), FALSE)
  if (!length(nodes)) return(character(length(code)))
  if (length(nodes) == length(code)) return(read(nodes))
  if (!anyDuplicated(code)) {
    holders <- .Call(quax_xml_xpath, x, sprintf("%s[%s]", step, local_path(kind$parent_path)), FALSE)
    parent <- character(length(code))
    parent[match(.Call(quax_xml_attr, holders, kind$code, ""), code)] <- read(nodes)
    return(parent)
  }
  vapply(.Call(quax_xml_xpath, x, step, FALSE), function(item) {
    node <- .Call(quax_xml_xpath, item, first, TRUE)
    if (is.null(node)) "" else read(node)
  }, "", USE.NAMES = FALSE)
}

# The path to the first node of a path of local names below an element:
# "Parent/Ref" gives the first Ref of the first Parent that has one.
first_path <- function(path) {
  steps <- strsplit(path, "/", fixed = TRUE)[[1L]]
  paste(vapply(seq_along(steps), function(i) {
    rest <- steps[-seq_len(i)]
    sprintf("%s%s[1]", local_step(steps[i]),
            if (length(rest)) sprintf("[%s]", local_path(paste(rest, collapse = "/"))) else "")
  }, ""), collapse = "/")
}
