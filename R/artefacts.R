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
  kind <- vapply(nodes, node_name, "", USE.NAMES = FALSE)
  table <- data.frame(
    kind = kind,
    agency = node_attr(nodes, "agencyID"),
    id = node_attr(nodes, "id"),
    version = artefact_version(node_attr(nodes, "version")),
    stub = is_stub(nodes, kind),
    stringsAsFactors = FALSE
  )
  table$node <- nodes
  table
}

# A definition marked isExternalReference="true" is a stub whose content is
# elsewhere; a list of codes is one only while it holds no codes, whatever
# its marks, for Eurostat marks its lists so (and isPartial) while writing
# every code inline.
is_stub <- function(nodes, kind) {
  stub <- is_true(node_attr(nodes, "isExternalReference"))
  for (i in which(stub & kind %in% code_list_kinds$list)) {
    items <- unique(code_list_kinds$item[code_list_kinds$list == kind[i]])
    path <- paste(vapply(items, local_step, "", USE.NAMES = FALSE), collapse = " | ")
    stub[i] <- is.null(node_xpath(nodes[[i]], path, TRUE))
  }
  stub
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
  own_urn <- urn && is.null(node_xpath(node, "*", TRUE))
  # A URN that cannot be read is the message's fault, not the caller's: an
  # error of its own class, which callers that can do without the
  # reference catch.
  if (own_urn && !is_urn(text)) {
    quax_abort(sprintf("The message refers to a definition as \"%s\", which is not an SDMX URN.",
                       server_text(text, 200L)), "xml", urn = text)
  }
  ref <- if (own_urn) ref_from_urn(text) else quax_ref(node)
  class <- node_attr(node_xpath(node, paste0(".//", local_step("Ref")), TRUE), "class")
  if (!nzchar(class) && urn && is_urn(text)) class <- quax_urn(text)$class
  c(as_reference(ref$agency, ref$id, ref$version, class),
    list(scheme = ref$parent, scheme_version = ref$parent_version))
}

# The rows of `table` a reference names, the latest version first.
matches <- function(table, ref) {
  found <- which(table$id == ref$id & version_matches(table$version, ref$version) &
                   (!nzchar(ref$agency) | table$agency == ref$agency))
  if (length(found) < 2L) return(found)
  found[latest_first(table$version[found])]
}

# The numbers of a version ("1.10.2" -> 1, 10, 2), or NULL unless it is
# dot-separated digits. Kept as doubles: a version part may be larger than
# an R integer.
version_numbers <- function(version) {
  parts <- strsplit(version, ".", fixed = TRUE)[[1L]]
  if (!length(parts) || !all(grepl("^[0-9]+$", parts)) || endsWith(version, ".")) return(NULL)
  as.numeric(parts)
}

# The order of `versions` from the latest to the earliest, part by part as
# numbers (a missing part counts as 0); versions that are not numbers come
# last, in the order given.
latest_first <- function(versions) {
  numbers <- lapply(versions, version_numbers)
  width <- max(1L, lengths(numbers))
  columns <- lapply(seq_len(width), function(i) vapply(numbers, function(n) {
    if (is.null(n)) NA_real_ else if (i <= length(n)) n[i] else 0
  }, 0))
  do.call(order, c(columns, list(decreasing = TRUE, na.last = TRUE, method = "radix")))
}

# Versions match exactly, except that a 3.x reference may ask for a version
# or any later one: "24.0+.0" is 24.0.0 or a later 24.x.y, and "1.2.3+" is
# 1.2.3 or a later 1.2.z. A wildcard is digits and dots with one "+" right
# after a part's digits; anything else ("1.0 +", "1.0+.", "Inf+") matches
# nothing.
version_matches <- function(versions, wanted) {
  if (!grepl("+", wanted, fixed = TRUE)) return(versions == wanted)
  if (!grepl("^[0-9]+(\\.[0-9]+)*$", sub("+", "", wanted, fixed = TRUE)) ||
      lengths(regmatches(wanted, gregexpr("+", wanted, fixed = TRUE))) != 1L ||
      grepl("(^|\\.)\\+", wanted)) {
    return(rep(FALSE, length(versions)))
  }
  wanted_parts <- strsplit(wanted, ".", fixed = TRUE)[[1L]]
  from <- grep("+", wanted_parts, fixed = TRUE)
  floor <- as.numeric(sub("+", "", wanted_parts, fixed = TRUE))
  vapply(versions, function(version) {
    parts <- version_numbers(version)
    if (length(parts) != length(floor)) return(FALSE)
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

# What `table` holds of the agency and id of `ref`, whatever the version,
# as a sentence for an error that says something is missing: a service
# that answers with another version than the one referred to is common.
versions_carried <- function(table, ref) {
  same <- table$id == ref$id & (!nzchar(ref$agency) | table$agency == ref$agency)
  what <- if (nzchar(ref$agency)) "that agency and id" else "that id"
  if (!any(same)) return(sprintf("It carries nothing of %s in any version.", what))
  labels <- paste0(artefact_label(table$agency[same], table$id[same], table$version[same]),
                   ifelse(table$stub[same], " (a stub)", ""))
  sprintf("Of %s it carries %s.", what, paste(unique(labels), collapse = ", "))
}

# The first element a path of local names selects below `node`, or NULL.
first_child <- function(node, name) {
  if (is.null(node)) return(NULL)
  node_xpath(node, local_path(name), TRUE)
}

is_true <- function(value) trimws(value) %in% c("true", "1")
is_false <- function(value) trimws(value) %in% c("false", "0")
