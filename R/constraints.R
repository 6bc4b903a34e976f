# Constraints: the rules that narrow the codes of a dataflow's components.

# The constraints attached to this dataflow or to its data structure (not to
# provision agreements or providers), as rules on components: the values a
# KeyValue of a CubeRegion gives, and whether they are kept or removed. A
# region with include="false" removes its values; a KeyValue with
# include="false" inverts its own; key sets are not regions and are ignored.
constraint_rules <- function(defined, terms, target) {
  rules <- list()
  for (node in defined$node[defined$kind %in% term_names(terms, "constraints")]) {
    attachment <- first_child(node, "ConstraintAttachment")
    attached <- function(names, ref) {
      holders <- unlist(lapply(names, function(name) node_find(attachment, name, TRUE)),
                        recursive = FALSE)
      any(vapply(holders, function(holder) same_artefact(read_reference(holder), ref), NA))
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
