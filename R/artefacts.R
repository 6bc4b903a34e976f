# Artefacts and references: the definitions a message carries (dataflows,
# data structures, concept schemes, constraints, lists of codes), the
# references between them, and how a reference picks its definition.

# The definitions of a kind (not the references to one, which carry no
# identity of their own) below `x`: the elements named `names` with
# non-empty agencyID and id, as the catalogue takes its dataflows.
definitions <- function(x, names) {
  nodes <- unlist(lapply(names, function(name) node_find(x, name, FALSE)),
                  recursive = FALSE)
  if (!length(nodes)) return(list())
  keep <- nzchar(node_attr(nodes, "agencyID", "")) &
    nzchar(node_attr(nodes, "id", ""))
  nodes[keep]
}

# The definitions (not references) of dataflows, data structures, concept
# schemes, constraints and lists of codes of the message's version: the
# elements of those names with a non-empty agencyID and id. A document finds
# most of them in its index; below a node, one XPath walk finds them all.
message_definitions <- function(doc, terms) {
  names <- unique(term_names(terms, c("dataflow", "data_structures", "concept_schemes",
                                     "constraints", "code_lists")))
  if (inherits(doc, "QUAXxml_document")) return(artefact_table(definitions(doc, names)))
  test <- paste0("local-name()=", vapply(names, xpath_literal, ""), collapse = " or ")
  artefact_table(node_xpath(doc, sprintf("//*[@agencyID != '' and @id != ''][%s]", test), FALSE))
}

# Definitions as a table: element name, agency, id, version (the default
# when not written), whether it is only a stub, and the nodes.
artefact_table <- function(nodes) {
  table <- data.frame(
    kind = vapply(nodes, node_name, "", USE.NAMES = FALSE),
    agency = node_attr(nodes, "agencyID"),
    id = node_attr(nodes, "id"),
    version = artefact_version(node_attr(nodes, "version")),
    stub = is_true(node_attr(nodes, "isExternalReference")),
    stringsAsFactors = FALSE
  )
  table$node <- nodes
  table
}

# A reference: agency ("" matches any), id, version (the default when not
# written) and the class of its target where the message says it.
as_reference <- function(agency, id, version, class = "") {
  list(agency = agency, id = id, version = artefact_version(version), class = class)
}

# The reference an element holds, with the class of its target from the
# Ref's class attribute or the URN. quax_ref() looks below the element; a
# 3.x holder (Structure, ConceptIdentity, Enumeration) is itself the element
# whose text is the URN.
read_reference <- function(node) {
  text <- node_text(node)
  urn <- startsWith(text, "urn:sdmx:")
  ref <- if (urn && is.null(node_xpath(node, "*", TRUE))) ref_from_urn(text) else quax_ref(node)
  class <- node_attr(node_xpath(node, paste0(".//", local_step("Ref")), TRUE), "class")
  if (!nzchar(class) && urn) class <- quax_urn(text)$class
  c(as_reference(ref$agency, ref$id, ref$version, class),
    list(scheme = ref$parent, scheme_version = ref$parent_version))
}

# The rows of `table` a reference names, the latest version first.
matches <- function(table, ref) {
  found <- which(table$id == ref$id & version_matches(table$version, ref$version) &
                   (!nzchar(ref$agency) | table$agency == ref$agency))
  if (length(found) < 2L) return(found)
  latest <- order(numeric_version(table$version[found], strict = FALSE), decreasing = TRUE)
  found[latest]
}

# Versions match exactly, except that a 3.x reference may ask for a version
# or any later one: "24.0+.0" is 24.0.0 or a later 24.x.y, and "1.2.3+" is
# 1.2.3 or a later 1.2.z.
version_matches <- function(versions, wanted) {
  if (!grepl("+", wanted, fixed = TRUE)) return(versions == wanted)
  wanted_parts <- strsplit(wanted, ".", fixed = TRUE)[[1L]]
  from <- grep("+", wanted_parts, fixed = TRUE)[1L]
  floor <- suppressWarnings(as.numeric(sub("+", "", wanted_parts, fixed = TRUE)))
  vapply(strsplit(versions, ".", fixed = TRUE), function(parts) {
    parts <- suppressWarnings(as.numeric(parts))
    if (length(parts) != length(floor) || anyNA(parts) || anyNA(floor)) return(FALSE)
    fixed <- seq_len(from - 1L)
    if (any(parts[fixed] != floor[fixed])) return(FALSE)
    ahead <- (parts - floor)[from:length(floor)]
    ahead <- ahead[ahead != 0]
    length(ahead) == 0L || ahead[1L] > 0
  }, NA, USE.NAMES = FALSE)
}

same_artefact <- function(ref, target) {
  !is.null(target) && ref$id == target$id && version_matches(target$version, ref$version) &&
    (!nzchar(ref$agency) || ref$agency == target$agency)
}

# "AGENCY:ID(VERSION)", without "AGENCY:" when the agency is not known.
artefact_label <- function(agency, id, version) {
  paste0(ifelse(nzchar(agency), paste0(agency, ":"), ""), id, "(", version, ")")
}

# The first element a path of local names selects below `node`, or NULL.
first_child <- function(node, name) {
  if (is.null(node)) return(NULL)
  node_xpath(node, local_path(name), TRUE)
}

is_true <- function(value) trimws(value) %in% c("true", "1")
is_false <- function(value) trimws(value) %in% c("false", "0")
