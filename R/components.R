# Components and concepts: what each component of a data structure is (its
# role, position, id, concept and enumeration), read in the form its version
# writes, and the concepts of a concept scheme.

# The order in which the roles are listed.
role_order <- c("dimension", "time", "attribute", "measure")

quax_concepts <- function(x, language = "en") {
  x <- as_quax_input(x)
  check_language(language)
  if (is.null(x)) {
    quax_abort("`x` must be a concept scheme: a ConceptScheme (or 2.0 Concepts) element.",
               "argument", arg = "x")
  }
  name <- node_name(x)
  if (!name %in% concept_holders) {
    quax_abort(paste0("`x` is a ", name, " element; quax_concepts() reads a ConceptScheme ",
                      "(or 2.0 Concepts) element, such as one from quax_find(doc, \"ConceptScheme\")."),
               "argument", arg = "x")
  }
  nodes <- node_find(x, "Concept", children_only = TRUE)
  text <- function(element) {
    vapply(nodes, function(node) node_localized(node, element, language), "", USE.NAMES = FALSE)
  }
  new_data_frame(list(id = node_attr(nodes, "id"), name = text("Name"),
                      description = text("Description")))
}


# The components of the data structure `dsd` in role order, each with its
# id, position (dimensions counted in the order the data structure lists
# them), name and concept label, and the reference of its enumeration (NULL
# when not coded).
component_table <- function(dsd, terms, concepts, language) {
  nodes <- node_xpath(dsd, local_path(terms$components), FALSE)
  roles <- unname(terms$component_roles[vapply(nodes, node_name, "")])
  keep <- which(!is.na(roles))
  keep <- keep[order(match(roles[keep], role_order))]
  roles <- roles[keep]
  parts <- lapply(nodes[keep], read_component, terms = terms, concepts = concepts,
                  agency = node_attr(dsd, "agencyID"))
  position <- rep(NA_integer_, length(roles))
  position[roles == "dimension"] <- seq_len(sum(roles == "dimension"))
  name <- function(part) {
    # a concept the message lacks leaves the component's own id, which says
    # more than the concept's (TIME_PERIOD rather than TIME)
    if (is.na(part$found)) return(part$id)
    node_localized(concepts$node[[part$found]], "Name", language, part$concept$id)
  }
  is_attribute <- roles == "attribute"
  for_attributes <- function(read) {
    out <- rep(NA_character_, length(roles))
    out[is_attribute] <- vapply(nodes[keep][is_attribute], read, "", terms = terms, USE.NAMES = FALSE)
    out
  }
  list(role = roles, position = position,
       id = vapply(parts, `[[`, "", "id"),
       name = vapply(parts, name, ""),
       concept = vapply(parts, function(part) concept_label(concepts, part$concept, part$found), ""),
       enumeration = lapply(parts, `[[`, "enumeration"),
       attachment = for_attributes(attribute_attachment),
       usage = for_attributes(attribute_usage),
       format = vapply(parts, `[[`, "", "format"))
}

# Where an attribute's values attach ("DataSet", "Group", "Series",
# "Dimension", "Observation"), as its version writes it, or NA.
attribute_attachment <- function(node, terms) {
  levels <- terms$attachment_levels
  if (terms$attachment_form == "attribute") {
    return(unname(levels[node_attr(node, terms$attachment_holder)]))
  }
  holder <- first_child(node, terms$attachment_holder)
  if (is.null(holder)) return(NA_character_)
  written <- vapply(node_xpath(holder, "*", FALSE), node_name, "", USE.NAMES = FALSE)
  written <- written[written %in% names(levels)]
  if (length(written)) levels[[written[1L]]] else NA_character_
}

# "mandatory" or "conditional", as the attribute says (or its version
# implies), or NA.
attribute_usage <- function(node, terms) {
  written <- trimws(node_attr(node, terms$usage_attribute))
  if (!nzchar(written)) return(terms$usage_default)
  unname(terms$usage_values[written])
}

# The text type a TextFormat element gives ("String" where it writes none,
# as SDMX-ML's own default), or NA without one.
text_type <- function(format) {
  if (is.null(format)) return(NA_character_)
  type <- trimws(node_attr(format, "textType"))
  if (nzchar(type)) type else "String"
}

# Every concept the message defines: its scheme's agency, id and version
# (no scheme for a 2.0 concept that stands loose in Concepts, which carries
# its own agency and version), its id and its node.
concept_table <- function(x, defined, terms) {
  schemes <- defined$node[defined$kind %in% terms$concept_schemes]
  loose <- if (terms$loose_concepts) {
    node_xpath(x, sprintf("//%s/%s[@id]", local_step(terms$concept_container),
                          local_step("Concept")), FALSE)
  } else {
    list()
  }
  members <- lapply(schemes, node_find, name = "Concept", children_only = TRUE)
  size <- lengths(members)
  scheme_attr <- function(name) rep(node_attr(schemes, name), size)
  nodes <- c(unlist(members, recursive = FALSE), loose)
  table <- data.frame(
    agency = c(scheme_attr("agencyID"), node_attr(loose, "agencyID")),
    scheme = c(scheme_attr("id"), character(length(loose))),
    version = artefact_version(c(scheme_attr("version"), node_attr(loose, "version"))),
    id = node_attr(nodes, "id"),
    stringsAsFactors = FALSE
  )
  table$node <- nodes
  table
}

# One component: its id, its concept reference (agency, scheme, version,
# id; no scheme for a 2.0 concept named without one), the row of that
# concept, the reference of its enumeration or NULL when it is not coded,
# and then its text type (NA when coded or when nothing says). A component
# without an id takes its concept's; one without a representation takes its
# concept's. `agency` is the data structure's: a concept named in
# attributes without an agency is that agency's.
read_component <- function(node, terms, concepts, agency) {
  if (terms$component_form == "attributes") {
    names <- terms$component_attributes
    given <- read_attributes(node, names$concept)
    scheme_version <- nzchar(given$scheme) && nzchar(given$scheme_version)
    written <- if (nzchar(given$scheme_agency)) given$scheme_agency else given$agency
    ref <- list(agency = if (nzchar(written)) written else agency,
                scheme = given$scheme,
                version = if (scheme_version) given$scheme_version else given$version,
                id = given$id)
    found <- find_concept(concepts, ref)
    # Messages that leave the agency out for a concept of another agency
    # have always found it by its id.
    if (is.na(found) && !nzchar(written)) found <- find_concept(concepts, utils::modifyList(ref, list(agency = "")))
    list_ref <- read_attributes(node, names$codelist)
    if (!nzchar(list_ref$id) && !is.na(found)) {
      list_ref <- c(read_attributes(concepts$node[[found]], names$core), version = "")
    }
    enumeration <- if (nzchar(list_ref$id)) as_reference(list_ref$agency, list_ref$id, list_ref$version)
    format <- NA_character_
    if (is.null(enumeration)) {
      holder <- first_child(node, terms$text_format)
      if (is.null(holder) && !is.na(found)) holder <- first_child(concepts$node[[found]], terms$text_format)
      format <- text_type(holder)
    }
    return(list(id = ref$id, concept = ref, found = found, enumeration = enumeration, format = format))
  }
  identity <- read_reference(first_child(node, terms$concept_identity))
  ref <- list(agency = identity$agency, scheme = identity$scheme,
              version = identity$scheme_version, id = identity$id)
  found <- find_concept(concepts, ref)
  id <- node_attr(node, "id")
  if (!nzchar(id)) id <- ref$id
  representation <- first_child(node, terms$representation)
  if (is.null(representation) && !is.na(found)) {
    representation <- first_child(concepts$node[[found]], terms$core_representation)
  }
  enumeration <- first_child(representation, "Enumeration")
  format <- NA_character_
  if (!is.null(enumeration)) {
    enumeration <- read_reference(enumeration)
  } else {
    format <- text_type(first_child(representation, terms$text_format))
  }
  list(id = id, concept = ref, found = found, enumeration = enumeration, format = format)
}

read_attributes <- function(node, names) {
  values <- vapply(names, function(name) node_attr(node, name), "", USE.NAMES = FALSE)
  names(values) <- names(names)
  as.list(values)
}

# The row of the concept a reference names, or NA. Without a scheme (2.0),
# the first concept of that id, and of that agency when one is given.
find_concept <- function(concepts, ref) {
  hit <- concepts$id == ref$id & (!nzchar(ref$agency) | concepts$agency == ref$agency)
  if (!nzchar(ref$scheme)) return(which(hit)[1L])
  version <- artefact_version(ref$version)
  hit <- which(hit & concepts$scheme == ref$scheme)
  hit[version_matches(concepts$version[hit], version)][1L]
}

# "AGENCY:SCHEME(VERSION).ID"; a 2.0 concept outside any scheme is written
# "AGENCY:ID(VERSION)". What the reference leaves out is taken from the
# concept when the message has it.
concept_label <- function(concepts, ref, found) {
  if (!is.na(found)) {
    ref <- list(agency = concepts$agency[found], scheme = concepts$scheme[found],
                version = concepts$version[found], id = ref$id)
  }
  version <- artefact_version(ref$version)
  if (!nzchar(ref$scheme)) return(artefact_label(ref$agency, ref$id, version))
  paste0(artefact_label(ref$agency, ref$scheme, version), ".", ref$id)
}
