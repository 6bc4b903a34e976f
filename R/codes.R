# Codes of a code list of any SDMX version: code, label and parent code.
# The version table says which element holds the items, which attribute
# their code, which child their label and where the parent code lives.

quax_codes <- function(x, language = "en") {
  x <- as_quax_input(x)
  name <- node_name(x)
  check_language(language)
  if (is.null(x)) {
    return(new_data_frame(list(code = character(), label = character(),
                               parent = character())))
  }
  kind <- code_list_kind(x, name)
  step <- local_step(kind$item)
  if (kind$read_by == "routine") {
    # The layout the routine reads: it does the two columns in one pass.
    cols <- node_codes(x, language)
    items <- NULL
    code <- cols$code
    label <- cols$label
  } else {
    items <- node_xpath(x, step, FALSE)
    code <- node_attr(items, kind$code, "")
    label <- item_labels(items, kind, language)
  }
  new_data_frame(list(code = code, label = label,
                      parent = item_parents(x, step, kind, code, items)))
}

# The row of the version table for the code list `x`, whose element name is
# `name`; an error for any other element. Where several versions call a
# list `name`, the element's own version chooses.
code_list_kind <- function(x, name) {
  kinds <- code_list_kinds
  rows <- kinds[kinds$list == name, , drop = FALSE]
  if (!nrow(rows)) {
    lists <- unique(kinds$list)
    quax_abort(sprintf("`x` is a %s element, not a code list (%s or %s).",
                       name,
                       paste(lists[-length(lists)], collapse = ", "),
                       lists[length(lists)]), "argument", arg = "x")
  }
  if (nrow(rows) > 1L) {
    version <- element_version(x)
    pick <- rows$version == sdmx_terms_version(version)
    rows <- rows[if (any(pick)) which(pick) else 1L, , drop = FALSE]
  }
  as.list(rows)
}

# Labels: for each item, its label child in `language`, else the first in
# English, else the first, chosen by the routine that does it for names.
item_labels <- function(items, kind, language) {
  vapply(items, function(item) {
    node_localized(item, kind$label, language, "")
  }, "", USE.NAMES = FALSE)
}

# Parent codes, from where the version table says they are: an attribute
# of the item (2.0), the text of a child (3.x) or an attribute of a
# grandchild (2.1's Parent/Ref/@id); "" where none. `items` are the item
# handles when the caller has them already.
item_parents <- function(x, step, kind, code, items) {
  read <- switch(kind$parent_from,
    none = return(character(length(code))),
    attribute = {
      if (is.null(items)) items <- node_xpath(x, step, FALSE)
      return(node_attr(items, kind$parent_attr, ""))
    },
    path_attribute = function(nodes) node_attr(nodes, kind$parent_attr, ""),
    text = function(nodes) node_text(nodes, "")
  )
  # One XPath gives the parent node of every item that has one, in document
  # order. They pair up with the items by position when every item has one,
  # else by the code of the items that have one; only when codes repeat are
  # the items asked one by one.
  first <- first_path(kind$parent_path)
  nodes <- node_xpath(x, sprintf("%s/%s", step, first), FALSE)
  if (!length(nodes)) return(character(length(code)))
  if (length(nodes) == length(code)) return(read(nodes))
  if (!anyDuplicated(code)) {
    holders <- node_xpath(x, sprintf("%s[%s]", step, local_path(kind$parent_path)), FALSE)
    parent <- character(length(code))
    parent[match(node_attr(holders, kind$code, ""), code)] <- read(nodes)
    return(parent)
  }
  vapply(node_xpath(x, step, FALSE), function(item) {
    node <- node_xpath(item, first, TRUE)
    if (is.null(node)) "" else read(node)
  }, "", USE.NAMES = FALSE)
}

# The row of the list of codes an enumeration names, or NA: a concept scheme
# (the enumeration of a 2.1 measure dimension) is no list of codes.
find_list <- function(lists, ref) {
  classes <- if (nzchar(ref$class)) list_classes[[ref$class]] else unlist(list_classes)
  found <- matches(lists, ref)
  found[lists$kind[found] %in% classes][1L]
}
