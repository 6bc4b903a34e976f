# Constraints: the rules that narrow the codes of a dataflow's components.

# The constraints attached to this dataflow or to its data structure (not to
# provision agreements or providers), as rules on components: the values a
# KeyValue of a CubeRegion gives, and whether they are kept or removed. A
# region with include="false" removes its values; a KeyValue with
# include="false" inverts its own; key sets are not regions and are ignored.
constraint_rules <- function(defined, terms, target) {
  rules <- list()
  constraints <- defined[defined$kind %in% term_names(terms, "constraints"), , drop = FALSE]
  for (i in seq_len(nrow(constraints))) {
    node <- constraints$node[[i]]
    attachment <- first_child(node, "ConstraintAttachment")
    attached <- function(names, ref) {
      holders <- unlist(lapply(names, function(name) node_find(attachment, name, TRUE)),
                        recursive = FALSE)
      any(vapply(holders, function(holder) {
        found <- tryCatch(read_reference(holder), quax_error_xml = function(e) e)
        if (!inherits(found, "condition")) return(same_artefact(found, ref))
        # An attachment that cannot be read applies to nothing, unless it
        # plainly names this target: then the constraint is broken, and
        # saying so beats silently leaving it out.
        if (!is.null(ref) && names_id(found$urn, ref$id)) {
          quax_abort(sprintf("The constraint %s cannot be applied to %s: it is attached to \"%s\", which is not an SDMX URN.",
                             artefact_label(constraints$agency[i], constraints$id[i], constraints$version[i]),
                             artefact_label(ref$agency, ref$id, ref$version), server_text(found$urn, 200L)),
                     "xml", urn = found$urn)
        }
        FALSE
      }, NA))
    }
    if (is.null(attachment) ||
        !(attached(terms$dataflow, target$flow) || attached(terms$data_structures, target$dsd_ref))) next
    for (region in node_find(node, "CubeRegion", TRUE)) {
      region_include <- !is_false(node_attr(region, "include"))
      for (key in node_find(region, "KeyValue", TRUE)) {
        key_include <- !is_false(node_attr(key, "include"))
        rules[[length(rules) + 1L]] <- list(
          id = node_attr(key, "id"), keep = region_include == key_include,
          values = node_text(node_find(key, "Value", TRUE)))
      }
    }
  }
  rules
}

# TRUE when `text` holds `id` as a whole identifier, not inside a longer one.
names_id <- function(text, id) {
  if (!nzchar(id)) return(FALSE)
  hits <- gregexpr(id, text, fixed = TRUE)[[1L]]
  if (hits[1L] < 0L) return(FALSE)
  ident <- "[A-Za-z0-9_@$-]"
  before <- substring(text, hits - 1L, hits - 1L)
  after <- substring(text, hits + nchar(id), hits + nchar(id))
  any(!grepl(ident, before) & !grepl(ident, after))
}
