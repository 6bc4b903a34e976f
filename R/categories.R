# Category schemes: the topics under which a service files its dataflows.
# One row per category of every scheme, with the dataflows that the
# message's categorisations (2.1, 3.x) or the categories themselves (2.0)
# put under it. What each SDMX version calls the parts is in the version
# table (versions.R, the category fields); the tree walk and the reading of
# references are in hierarchy.R.

quax_categories <- function(x, language = "en") {
  x <- as_quax_input(x)
  check_language(language)
  doc <- message_root(x, "quax_categories")
  terms <- sdmx_terms(quax_version(doc))
  schemes <- definitions(doc, terms$category_schemes)
  tree <- nested_items(schemes, terms$category)

  id <- node_attr(tree$nodes, "id")
  # a parent's path is set before its children's: levels in order
  path <- id
  for (depth in seq_len(max(c(1L, tree$level)))[-1L]) {
    at <- which(tree$level == depth)
    path[at] <- paste0(path[tree$parent[at]], ".", id[at])
  }
  scheme <- definition_labels(schemes)[tree$root]
  name <- vapply(tree$nodes, node_localized, "", name = "Name", language = language,
                 USE.NAMES = FALSE)
  dataflows <- if (terms$category_flows == "categorisations") {
    categorised_flows(doc, terms, scheme, path, id)
  } else {
    listed_flows(tree, terms$category_flow_ref)
  }
  out <- new_data_frame(list(scheme = scheme, id = id, path = path,
                             parent = path[tree$parent], level = tree$level,
                             name = name, dataflows = dataflows))
  class(out) <- c("QUAXcategories", "data.frame")
  out
}

# The tree: each scheme, then its categories indented by level, each with
# its name (its id where it has none) and its number of dataflows; at most
# `max` categories.
print.QUAXcategories <- function(x, max = 100L, ...) {
  check_number(max, min = 0, whole = TRUE)
  if (!all(c("scheme", "id", "level", "name", "dataflows") %in% names(x))) {
    print(structure(x, class = "data.frame"), ...)
    return(invisible(x))
  }
  n <- nrow(x)
  schemes <- length(unique(x$scheme))
  cat(sprintf("<QUAXcategories> %d %s in %d category %s\n", n,
              if (n == 1L) "category" else "categories", schemes,
              if (schemes == 1L) "scheme" else "schemes"))
  shown <- seq_len(min(n, max))
  counts <- lengths(x$dataflows)[shown]
  label <- ifelse(nzchar(x$name[shown]), x$name[shown], x$id[shown])
  lines <- paste0(strrep("  ", x$level[shown]), label, " (", counts,
                  ifelse(counts == 1L, " dataflow)", " dataflows)"))
  first <- !duplicated(x$scheme[shown])
  for (i in shown) {
    if (first[i]) cat(x$scheme[i], "\n", sep = "")
    cat(lines[i], "\n", sep = "")
  }
  if (n > max) cat(sprintf("... and %d more\n", n - max))
  invisible(x)
}

# 2.1 and 3.x: the dataflows that categorisations put under each category,
# in categorisation order and each once. A categorisation whose source is
# not a dataflow, or whose target is not a category of the message, is
# left out. A target names its category by path; some services write a
# nested category's bare id instead, which is taken where no path matches
# and exactly one category of the scheme has that id.
categorised_flows <- function(doc, terms, scheme, path, id) {
  n <- length(path)
  if (!n) return(list())
  ends <- terms$categorisation_ends
  base <- sprintf("//%s[%s][%s]", local_step(terms$categorisation),
                  local_step(ends[["source"]]), local_step(ends[["target"]]))
  source <- categorisation_ends(doc, base, ends[["source"]])
  target <- categorisation_ends(doc, base, ends[["target"]])
  if (!length(source$id)) return(rep(list(character()), n))

  flow <- artefact_label(source$agency, source$id, artefact_version(source$version))
  target_scheme <- artefact_label(target$agency, target$id, artefact_version(target$version))
  wanted <- paste(target_scheme, target$item, sep = "\r")
  hit <- match(wanted, paste(scheme, path, sep = "\r"))
  bare <- is.na(hit)
  if (any(bare)) {
    by_id <- paste(scheme, id, sep = "\r")
    once <- !(duplicated(by_id) | duplicated(by_id, fromLast = TRUE))
    hit[bare] <- match(wanted[bare], by_id[once])
    hit[bare] <- which(once)[hit[bare]]
  }
  keep <- source$class == "Dataflow" & !is.na(hit)
  groups <- split(flow[keep], factor(hit[keep], levels = seq_len(n)))
  unname(lapply(groups, unique))
}

# The references at one end (Source or Target) of every categorisation
# that has both, in document order: one XPath finds the holders.
categorisation_ends <- function(doc, base, end) {
  holders <- node_xpath(doc, sprintf("%s/%s[1]", base, local_step(end)), FALSE)
  read_references(holders, first_at(holders, "Ref"))
}

# 2.0: the dataflows each category lists in its own reference elements
# (agency, id and version as child elements, or a URN child), in document
# order and each once.
listed_flows <- function(tree, flow_ref) {
  n <- length(tree$nodes)
  if (!n) return(list())
  per_category <- node_children(tree$nodes, flow_ref[["element"]])
  refs <- unlist(per_category, recursive = FALSE)
  if (is.null(refs)) return(rep(list(character()), n))
  owner <- rep(seq_len(n), lengths(per_category))
  found <- child_references(refs, flow_ref)
  agency <- found$agency
  id <- found$id
  version <- found$version
  keep <- nzchar(id)
  flow <- artefact_label(agency, id, artefact_version(version))
  groups <- split(flow[keep], factor(owner[keep], levels = seq_len(n)))
  unname(lapply(groups, unique))
}
