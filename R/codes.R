# Codes of a code list of any SDMX version: code, label and parent code.
# The version table says which element holds the items, which attribute
# their code, which child their label and where the parent code lives.

quax_codes <- function(x, language = "en") {
  x <- as_quax_input(x)
  check_one_node(x, "code list element")
  name <- node_name(x)
  check_language(language)
  if (is.null(x)) {
    return(new_data_frame(list(code = character(), label = character(),
                               parent = character())))
  }
  list_codes(x, name, language)
}

# The codes of the list `x` (element name `name`): those of the lists it
# extends, then its own. `seen` labels the lists whose extensions are being
# resolved, so that lists that extend each other stop with an error.
list_codes <- function(x, name, language, seen = character()) {
  kind <- code_list_kind(x, name)
  own <- item_codes(x, kind, language)
  extensions <- node_find(x, "CodelistExtension", children_only = TRUE)
  if (length(extensions)) {
    inherited <- extended_codes(x, extensions, language, seen)
    cols <- lapply(names(own), function(col) c(inherited[[col]], own[[col]]))
    names(cols) <- names(own)
    return(new_data_frame(cols))
  }
  if (!length(own$code)) check_holds_codes(x, name)
  own
}

# The list's own items: code, label and parent.
item_codes <- function(x, kind, language) {
  if (kind$read_by == "routine") {
    # The layout the routine reads: it does the three columns in one pass.
    return(new_data_frame(node_code_rows(x, language, parent_steps(kind),
                                         if (kind$parent_from == "path_attribute") kind$parent_attr else "")))
  }
  step <- local_step(kind$item)
  items <- node_xpath(x, step, FALSE)
  code <- node_attr(items, kind$code, "")
  label <- item_labels(items, kind, language)
  new_data_frame(list(code = code, label = label,
                      parent = item_parents(x, step, kind, code, items)))
}

# A list element without items is a definition with no codes, unless it is
# a reference to a list (no id of its own: URN text or a Ref) or a stub of
# one whose codes are elsewhere; both are errors that say so, as 0 rows
# would read as a list that has no codes.
check_holds_codes <- function(x, name) {
  if (!nzchar(node_attr(x, "id"))) {
    ref <- read_reference(x)
    quax_abort(sprintf(paste0(
      "`x` is a reference to the code list %s, not the list: it holds no codes. The list ",
      "itself is the %s element of that agency, id and version, where the message carries it."),
      if (nzchar(ref$id)) artefact_label(ref$agency, ref$id, ref$version) else "it names",
      name), "argument", arg = "x")
  }
  if (is_true(node_attr(x, "isExternalReference"))) {
    label <- artefact_label(node_attr(x, "agencyID"), node_attr(x, "id"),
                            artefact_version(node_attr(x, "version")))
    quax_abort(sprintf(paste0(
      "The message carries only a stub of the code list %s (isExternalReference=\"true\"), ",
      "without its codes. Ask the service for the list itself."), label),
      "not_found", what = "code list")
  }
}

# ---- extended lists (SDMX-ML 3.x) --------------------------------------------
# A list may take the codes of other lists, each named in a CodelistExtension
# with an optional selection of codes: in the order written, so that where
# two extended lists have a code in common the first one's stays.

extended_codes <- function(x, extensions, language, seen) {
  doc <- node_xpath(x, "/*", TRUE)
  defined <- message_definitions(doc, sdmx_terms(element_version(x)))
  lists <- defined[defined$kind %in% unlist(list_classes), , drop = FALSE]
  seen <- c(seen, artefact_label(node_attr(x, "agencyID"), node_attr(x, "id"),
                                 artefact_version(node_attr(x, "version"))))
  parts <- lapply(extensions, function(extension) {
    ref <- read_reference(first_child(extension, "Codelist"))
    label <- artefact_label(ref$agency, ref$id, ref$version)
    found <- find_list(lists, ref)
    if (is.na(found) || lists$stub[found]) {
      quax_abort(paste0("Code list ", seen[length(seen)], " extends ", label,
                        ", which the message does not carry", if (!is.na(found)) " (only a stub)",
                        ". ", versions_carried(lists, ref),
                        " Ask the service for it, or for the list with references=descendants."),
                 "not_found", what = "code list")
    }
    found_label <- artefact_label(lists$agency[found], lists$id[found], lists$version[found])
    if (found_label %in% seen) {
      quax_abort(sprintf("Code lists extend each other in a circle: %s.",
                         paste(c(seen, found_label), collapse = " -> ")),
                 "xml")
    }
    codes <- list_codes(lists$node[[found]], lists$kind[found], language, seen)
    codes <- codes[selected_codes(codes, extension), , drop = FALSE]
    prefix <- node_attr(extension, "prefix")
    if (nzchar(prefix)) {
      codes$code <- paste0(prefix, codes$code)
      codes$parent[nzchar(codes$parent)] <- paste0(prefix, codes$parent[nzchar(codes$parent)])
    }
    codes
  })
  cols <- lapply(c(code = "code", label = "label", parent = "parent"),
                 function(col) unlist(lapply(parts, `[[`, col), use.names = FALSE))
  keep <- !duplicated(cols$code)
  lapply(cols, `[`, keep)
}

# Which codes an extension takes: all, those its InclusiveCodeSelection
# names, or all but those its ExclusiveCodeSelection names. A MemberValue
# may hold "%" for any run of characters, and with cascadeValues also names
# the codes below it ("excluderoot": those only).
selected_codes <- function(codes, extension) {
  inclusive <- first_child(extension, "InclusiveCodeSelection")
  selection <- if (is.null(inclusive)) first_child(extension, "ExclusiveCodeSelection") else inclusive
  if (is.null(selection)) return(rep(TRUE, length(codes$code)))
  named <- rep(FALSE, length(codes$code))
  for (member in node_find(selection, "MemberValue", TRUE)) {
    hit <- grepl(member_pattern(node_text(member)), codes$code, perl = TRUE)
    cascade <- tolower(trimws(node_attr(member, "cascadeValues")))
    if (cascade %in% c("true", "1", "excluderoot")) {
      below <- descendants(codes, hit)
      hit <- if (cascade == "excluderoot") below else hit | below
    }
    named <- named | hit
  }
  if (is.null(inclusive)) !named else named
}

# A member value as an anchored regular expression: "%" matches any run of
# characters, everything else itself.
member_pattern <- function(value) {
  literal <- gsub("([][{}()|^$.*+?\\\\-])", "\\\\\\1", value, perl = TRUE)
  paste0("^", gsub("%", ".*", literal, fixed = TRUE), "$")
}

# The codes below those marked in `roots` (not the roots themselves, unless
# below another root), by the parent column.
descendants <- function(codes, roots) {
  below <- rep(FALSE, length(roots))
  frontier <- roots
  while (any(frontier)) {
    frontier <- codes$parent %in% codes$code[frontier] & !below
    below <- below | frontier
  }
  below
}

# The local names on the way from an item to its parent code, none when the
# parent is no element's.
parent_steps <- function(kind) {
  if (!kind$parent_from %in% c("text", "path_attribute")) return(character())
  strsplit(kind$parent_path, "/", fixed = TRUE)[[1L]]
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
  switch(kind$parent_from,
    none = character(length(code)),
    attribute = {
      if (is.null(items)) items <- node_xpath(x, step, FALSE)
      node_attr(items, kind$parent_attr, "")
    },
    # One pass of a routine over the items, in the order of `code`: each
    # item's first path of elements to its parent code, read in place. A
    # list without parents costs a look at each item's children.
    node_item_values(x, kind$item, parent_steps(kind),
                     if (kind$parent_from == "path_attribute") kind$parent_attr else "")
  )
}

# The row of the list of codes an enumeration names, or NA: a concept scheme
# (the enumeration of a 2.1 measure dimension) is no list of codes.
find_list <- function(lists, ref) {
  classes <- if (nzchar(ref$class)) list_classes[[ref$class]] else unlist(list_classes)
  found <- matches(lists, ref)
  found[lists$kind[found] %in% classes][1L]
}
