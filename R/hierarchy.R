# Hierarchies of codes: the hierarchical codes of every hierarchy in a
# message, each with its code, its code list, its parent and its label. What
# each SDMX version calls the parts is in the version table (versions.R,
# the hierarchy fields). The tree walk and the reading of references below
# are shared with categories.R.

quax_hierarchy <- function(x, language = "en") {
  x <- as_quax_input(x)
  check_language(language)
  doc <- message_root(x, "quax_hierarchy")
  terms <- sdmx_terms(quax_version(doc))

  roots <- hierarchy_roots(doc, terms)
  tree <- nested_items(roots$nodes, terms$hierarchical_code)
  n <- length(tree$nodes)
  holder <- roots$holder[tree$root]

  # The code and its list: by a reference to the code (a URN, or a Ref with
  # the list as its maintainable parent), else by the alias of an included
  # code list and the code's id.
  agency <- id <- list_version <- code <- character(n)
  holders <- first_at(tree$nodes, terms$code_ref)
  refs <- read_references(holders, first_at(holders, "Ref"))
  listed <- nzchar(refs$id) & nzchar(refs$item)
  agency[listed] <- refs$agency[listed]
  id[listed] <- refs$id[listed]
  list_version[listed] <- refs$version[listed]
  code[listed] <- refs$item[listed]
  if (terms$included_form != "none" && !all(listed)) {
    aliased <- which(!listed)
    alias <- node_texts(first_at(tree$nodes[aliased], terms$code_alias_ref))
    code_nodes <- first_at(tree$nodes[aliased], terms$code_id[["path"]])
    code[aliased] <- if (nzchar(terms$code_id[["attr"]])) {
      node_attrs(code_nodes, terms$code_id[["attr"]])
    } else {
      node_texts(code_nodes)
    }
    included <- included_lists(roots$holders, terms)
    found <- match(paste(holder[aliased], alias, sep = "\r"),
                   paste(included$holder, included$alias, sep = "\r"))
    agency[aliased] <- ifelse(is.na(found), "", included$agency[found])
    id[aliased] <- ifelse(is.na(found), "", included$id[found])
    list_version[aliased] <- ifelse(is.na(found), "", included$version[found])
  }
  list_version <- artefact_version(list_version)
  codelist <- rep(NA_character_, n)
  known <- nzchar(id)
  if (any(known)) codelist[known] <- artefact_label(agency[known], id[known], list_version[known])

  new_data_frame(list(
    hierarchy = roots$label[tree$root],
    code = code,
    codelist = codelist,
    parent = code[tree$parent],
    level = tree$level,
    label = code_labels(doc, terms, codelist, agency, id, list_version, code, language)
  ))
}

# The hierarchies of the message as roots of the tree walk: their nodes,
# their labels, and the hierarchical code list each belongs to (an index
# into `holders`; NA in 3.x, where a hierarchy stands alone).
hierarchy_roots <- function(doc, terms) {
  if (is.na(terms$hierarchy_holder)) {
    nodes <- definitions(doc, terms$hierarchy)
    return(list(nodes = nodes, label = definition_labels(nodes), holders = list(),
                holder = rep(NA_integer_, length(nodes))))
  }
  holders <- definitions(doc, terms$hierarchy_holder)
  members <- lapply(holders, node_find, name = terms$hierarchy, children_only = TRUE)
  size <- lengths(members)
  nodes <- unlist(members, recursive = FALSE)
  if (is.null(nodes)) nodes <- list()
  label <- if (length(nodes)) {
    paste0(rep(definition_labels(holders), size), ".", node_attr(nodes, "id"))
  } else character()
  list(nodes = nodes, label = label, holders = holders,
       holder = rep(seq_along(holders), size))
}

# "AGENCY:ID(VERSION)" of definitions, the default version where none is written.
definition_labels <- function(nodes) {
  if (!length(nodes)) return(character())
  artefact_label(node_attr(nodes, "agencyID"), node_attr(nodes, "id"),
                 artefact_version(node_attr(nodes, "version")))
}

# The code lists each hierarchical code list includes, by alias: one row
# per inclusion with the index of its holder, the alias and the list's
# agency, id and version ("" where not written). 2.0 writes them as child
# elements, 2.1 as an alias attribute and a Ref or URN.
included_lists <- function(holders, terms) {
  members <- lapply(holders, node_find, name = terms$included_list, children_only = TRUE)
  nodes <- unlist(members, recursive = FALSE)
  if (is.null(nodes)) nodes <- list()
  holder <- rep(seq_along(holders), lengths(members))
  if (terms$included_form == "ref") {
    alias <- node_attr(nodes, terms$included_alias)
    refs <- read_references(nodes, first_at(nodes, "Ref"))
  } else {
    alias <- node_texts(first_at(nodes, terms$included_alias))
    refs <- child_references(nodes, terms$included_ref)
  }
  data.frame(holder = holder, alias = alias, agency = refs$agency, id = refs$id,
             version = refs$version, stringsAsFactors = FALSE)
}

# The label of each code from its code list, where the message carries
# that list (a definition, not a stub) and the list has the code; else NA.
# Each list is read once, whatever the number of its codes in hierarchies.
code_labels <- function(doc, terms, codelist, agency, id, version, code, language) {
  label <- rep(NA_character_, length(code))
  wanted <- unique(codelist[!is.na(codelist)])
  if (!length(wanted)) return(label)
  lists <- artefact_table(definitions(doc, unique(term_names(terms, "code_lists"))))
  lists <- lists[!lists$stub, , drop = FALSE]
  for (one in wanted) {
    rows <- which(codelist == one)
    first <- rows[1L]
    found <- which(lists$id == id[first] & lists$version == version[first] &
                     (!nzchar(agency[first]) | lists$agency == agency[first]))
    if (!length(found)) next
    codes <- quax_codes(lists$node[[found[1L]]], language)
    label[rows] <- codes$label[match(code[rows], codes$code)]
  }
  label
}

# ---- nested items (shared with categories.R) ------------------------------------

# The elements named `item` nested in each of `roots`: the items that are
# children of a root, their item children, and so on. Gives the nodes in
# document order (depth-first), the root each belongs to, the index of its
# parent item (NA at the top) and its level (1 at the top).
#
# One routine call per item finds its children; the tree is read level by
# level, then sorted into document order on each item's root and sibling
# rank at every level above and at its own (0 below its own, so that a
# parent sorts before its children).
nested_items <- function(roots, item) {
  children <- function(nodes) node_children(nodes, item)
  nodes <- list()
  parent <- root <- level <- integer()
  ranks <- list()
  holders <- roots
  holder_index <- rep(NA_integer_, length(roots))
  holder_root <- seq_along(roots)
  while (length(holders)) {
    kids <- children(holders)
    counts <- lengths(kids)
    if (!sum(counts)) break
    new <- length(nodes) + seq_len(sum(counts))
    nodes <- c(nodes, unlist(kids, recursive = FALSE))
    parent <- c(parent, rep(holder_index, counts))
    root <- c(root, rep(holder_root, counts))
    level <- c(level, rep(length(ranks) + 1L, sum(counts)))
    ranks[[length(ranks) + 1L]] <- list(index = new, rank = sequence(counts))
    holders <- nodes[new]
    holder_index <- new
    holder_root <- root[new]
  }
  n <- length(nodes)
  keys <- lapply(seq_along(ranks), function(depth) {
    key <- integer(n)
    key[ranks[[depth]]$index] <- ranks[[depth]]$rank
    # deeper items take the rank of their ancestor at this depth; items are
    # numbered level by level, so a parent's key is set before its children's
    for (deeper in ranks[-seq_len(depth)]) key[deeper$index] <- key[parent[deeper$index]]
    key
  })
  order <- if (n) do.call(order, c(list(root), keys)) else integer()
  position <- integer(n)
  position[order] <- seq_len(n)
  list(nodes = nodes[order], root = root[order], parent = position[parent[order]],
       level = level[order])
}

# For each of `nodes` (NULL entries allowed), the first element at `path`,
# a path of local names such as "CodeID/Ref", below it, or NULL. Asked
# node by node, one child step at a time: a routine call that lists an
# element's children costs a few microseconds, less than one XPath over the
# whole tree, and needs no assumption about the order of an item's parts.
first_at <- function(nodes, path) {
  if (!length(path) || is.na(path) || !nzchar(path)) return(vector("list", length(nodes)))
  for (step in strsplit(path, "/", fixed = TRUE)[[1L]]) {
    nodes <- lapply(node_children(nodes, step), function(found) if (length(found)) found[[1L]])
  }
  nodes
}

# Text and attribute of each of a list of nodes, "" for a NULL entry; one
# routine call for all the nodes there are.
node_texts <- function(nodes) {
  out <- character(length(nodes))
  there <- !vapply(nodes, is.null, NA)
  if (any(there)) out[there] <- node_text(nodes[there])
  out
}

node_attrs <- function(nodes, name) {
  out <- character(length(nodes))
  there <- !vapply(nodes, is.null, NA)
  if (any(there)) out[there] <- node_attr(nodes[there], name)
  out
}

# The references that `holders` hold, as columns: the class of the target
# where written, the agency, id and version of the maintainable artefact
# (the code list, category scheme, dataflow), and the item within it (the
# code, the category path) or "". A holder holds a Ref (`refs`, its first
# Ref or NULL) or URN text, directly (3.x) or in a URN child (2.x); a Ref to
# an item names its maintainable parent in maintainableParentID. Empty
# strings where a holder holds neither; versions are as written.
read_references <- function(holders, refs) {
  n <- length(holders)
  cols <- list(class = character(n), agency = character(n), id = character(n),
               version = character(n), item = character(n))
  has_ref <- !vapply(refs, is.null, NA)
  if (any(has_ref)) {
    nodes <- refs[has_ref]
    attr <- function(name) node_attr(nodes, name)
    id <- attr("id")
    parent <- attr("maintainableParentID")
    nested <- nzchar(parent)
    version <- if (all(nested)) character(length(nodes)) else attr("version")
    if (any(nested)) version[nested] <- attr("maintainableParentVersion")[nested]
    item <- character(length(nodes))
    item[nested] <- id[nested]
    id[nested] <- parent[nested]
    cols$class[has_ref] <- attr("class")
    cols$agency[has_ref] <- attr("agencyID")
    cols$id[has_ref] <- id
    cols$version[has_ref] <- version
    cols$item[has_ref] <- item
  }
  # only holders without a Ref can hold URN text
  text <- character(n)
  text[!has_ref] <- node_texts(holders[!has_ref])
  urn <- !has_ref & grepl(urn_pattern, text, perl = TRUE)
  if (any(urn)) {
    parts <- quax_urn(text[urn])
    for (name in names(cols)) cols[[name]][urn] <- parts[[name]]
  }
  cols
}

# References written as child elements (2.0): agency, id and version from
# the children that `names` names, or from a URN child where there is no
# id. "" where not written.
child_references <- function(nodes, names) {
  child <- function(name) node_texts(first_at(nodes, name))
  refs <- list(agency = child(names[["agency"]]), id = child(names[["id"]]),
               version = child(names[["version"]]))
  by_urn <- !nzchar(refs$id)
  if (any(by_urn)) {
    urn <- read_references(first_at(nodes[by_urn], "URN"), vector("list", sum(by_urn)))
    for (part in names(refs)) refs[[part]][by_urn] <- urn[[part]]
  }
  refs
}

# The message `x` (as as_quax_input() gives it) stands for: a document
# itself (whose index finds some definitions fastest), a node's document by
# its root element; an error naming `x` for anything else.
message_root <- function(x, fun) {
  if (inherits(x, "QUAXxml_document")) return(x)
  if (!inherits(x, "QUAXxml_node")) {
    quax_abort(sprintf(paste0("`x` must be a structure message: a document or node handle, ",
                              "or anything quax_read() accepts; %s() reads the whole message."), fun),
               "argument", arg = "x")
  }
  node_xpath(x, "/*", TRUE)
}
