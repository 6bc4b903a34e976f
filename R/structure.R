# What a dataflow is made of: the components of its data structure with
# their concepts, code lists and the codes that the constraints leave, and the
# concepts of a concept scheme. What each SDMX version calls the parts of a
# data structure is in the version table (versions.R).

# The order in which the roles are listed.
role_order <- c("dimension", "time", "attribute", "measure")

# The elements that hold a list of codes, by the class a reference names. A
# reference that names no class (2.0, a Ref without class) may name any.
list_classes <- list(
  Codelist = c("Codelist", "CodeList", "GeographicCodelist"),
  GeographicCodelist = "GeographicCodelist",
  ValueList = "ValueList"
)

quax_structure <- function(x, dataflow = NULL, language = "en") {
  check_language(language)
  if (!is.null(dataflow) && !(is.character(dataflow) && length(dataflow) == 1L &&
                              !is.na(dataflow) && nzchar(dataflow))) {
    stop("`dataflow` must be NULL or one string: \"ID\", \"AGENCY:ID\" or ",
         "\"AGENCY:ID(VERSION)\".", call. = FALSE)
  }
  x <- as_quax_input(x)
  if (is.null(x)) {
    stop("`x` must be a structure message: a document, a data structure element, ",
         "or anything quax_read() accepts.", call. = FALSE)
  }
  terms <- sdmx_terms(quax_version(x))
  # A node stands for its message, unless it is a data structure to tabulate.
  doc <- if (inherits(x, "QUAXxml_node")) quax_xpath(x, "/*", first = TRUE) else x
  dsd <- if (inherits(x, "QUAXxml_node") && quax_name(x) %in% terms$data_structures) x
  defined <- message_definitions(doc, terms)
  target <- structure_target(defined, terms, dataflow, dsd)
  concepts <- concept_table(doc, defined, terms)
  lists <- defined[defined$kind %in% unlist(list_classes), , drop = FALSE]
  rules <- constraint_rules(defined, terms, target)
  rule_ids <- vapply(rules, `[[`, "", "id")

  nodes <- quax_xpath(target$dsd, local_path(terms$components))
  roles <- unname(terms$component_roles[vapply(nodes, quax_name, "")])
  keep <- which(!is.na(roles))
  keep <- keep[order(match(roles[keep], role_order))]
  nodes <- nodes[keep]
  roles <- roles[keep]

  n <- length(nodes)
  position <- rep(NA_integer_, n)
  position[roles == "dimension"] <- seq_len(sum(roles == "dimension"))
  cols <- list(role = roles, position = position, id = character(n),
               name = character(n), concept = character(n),
               codelist = rep(NA_character_, n), codes = vector("list", n),
               constrained = logical(n))
  for (i in seq_len(n)) {
    part <- read_component(nodes[[i]], terms, concepts)
    cols$id[i] <- part$id
    # Named by an applying constraint: TRUE even where nothing was removed
    # or the component is not coded (its allowed values are then not listed).
    cols$constrained[i] <- any(rule_ids == part$id)
    cols$concept[i] <- concept_label(concepts, part$concept, part$found)
    # a concept the message lacks leaves the component's own id, which
    # says more than the concept's (TIME_PERIOD rather than TIME)
    cols$name[i] <- if (is.na(part$found)) part$id else
      quax_localized(concepts$node[[part$found]], "Name", language, part$concept$id)
    enum <- part$enumeration
    if (is.null(enum)) next
    found <- find_list(lists, enum)
    cols$codelist[i] <- if (is.na(found)) artefact_label(enum$agency, enum$id, enum$version) else
      artefact_label(lists$agency[found], lists$id[found], lists$version[found])
    if (is.na(found) || lists$stub[found]) next
    codes <- quax_codes(lists$node[[found]], language)
    for (rule in rules[rule_ids == part$id]) {
      hit <- codes$code %in% rule$values
      codes <- codes[if (rule$keep) hit else !hit, , drop = FALSE]
    }
    row.names(codes) <- NULL
    cols$codes[i] <- list(codes)
  }
  out <- new_data_frame(cols)
  class(out) <- c("QUAXstructure", "data.frame")
  out
}

quax_concepts <- function(x, language = "en") {
  x <- as_quax_input(x)
  check_language(language)
  if (is.null(x)) {
    stop("`x` must be a concept scheme: a ConceptScheme (or 2.0 Concepts) element.",
         call. = FALSE)
  }
  name <- quax_name(x)
  if (!name %in% c("ConceptScheme", "Concepts")) {
    stop("`x` is a ", name, " element; quax_concepts() reads a ConceptScheme ",
         "(or 2.0 Concepts) element, such as one from quax_find(doc, \"ConceptScheme\").",
         call. = FALSE)
  }
  nodes <- quax_find(x, "Concept", children_only = TRUE)
  text <- function(element) {
    vapply(nodes, function(node) quax_localized(node, element, language), "", USE.NAMES = FALSE)
  }
  new_data_frame(list(id = quax_attr(nodes, "id"), name = text("Name"),
                      description = text("Description")))
}

# Prints the table with the number of codes in place of each code table.
print.QUAXstructure <- function(x, ...) {
  shown <- x
  class(shown) <- "data.frame"
  if (is.list(shown$codes)) {
    shown$codes <- vapply(shown$codes, function(codes) {
      if (is.null(codes)) "" else paste(nrow(codes), if (nrow(codes) == 1L) "code" else "codes")
    }, "")
  }
  print(shown, ...)
  invisible(x)
}

# ---- artefacts and references ------------------------------------------------

# The definitions (not references) of dataflows, data structures, concept
# schemes, constraints and lists of codes of the message's version: the
# elements of those names with a non-empty agencyID and id. A document finds
# most of them in its index; below a node, one XPath walk finds them all.
message_definitions <- function(doc, terms) {
  names <- unique(c(terms$dataflow, terms$data_structures, terms$concept_schemes,
                    terms$constraints, terms$code_lists$list))
  if (inherits(doc, "QUAXxml_document")) return(artefact_table(definitions(doc, names)))
  test <- paste0("local-name()=", vapply(names, xpath_literal, ""), collapse = " or ")
  artefact_table(quax_xpath(doc, sprintf("//*[@agencyID != '' and @id != ''][%s]", test)))
}

# Definitions as a table: element name, agency, id, version ("1.0" when not
# written), whether it is only a stub, and the nodes.
artefact_table <- function(nodes) {
  version <- quax_attr(nodes, "version")
  version[!nzchar(version)] <- "1.0"
  table <- data.frame(
    kind = vapply(nodes, quax_name, "", USE.NAMES = FALSE),
    agency = quax_attr(nodes, "agencyID"),
    id = quax_attr(nodes, "id"),
    version = version,
    stub = is_true(quax_attr(nodes, "isExternalReference")),
    stringsAsFactors = FALSE
  )
  table$node <- nodes
  table
}

# A reference: agency ("" matches any), id, version ("1.0" when not written)
# and the class of its target where the message says it.
as_reference <- function(agency, id, version, class = "") {
  list(agency = agency, id = id, version = if (nzchar(version)) version else "1.0",
       class = class)
}

# The reference an element holds, with the class of its target from the
# Ref's class attribute or the URN. quax_ref() looks below the element; a
# 3.x holder (Structure, ConceptIdentity, Enumeration) is itself the element
# whose text is the URN.
read_reference <- function(node) {
  text <- quax_text(node)
  urn <- startsWith(text, "urn:sdmx:")
  ref <- if (urn && is.null(quax_xpath(node, "*", first = TRUE))) ref_from_urn(text) else quax_ref(node)
  class <- quax_attr(quax_xpath(node, paste0(".//", local_step("Ref")), first = TRUE), "class")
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

first_child <- function(node, name) {
  if (is.null(node) || !length(name)) return(NULL)
  quax_xpath(node, local_path(name), first = TRUE)
}

is_true <- function(value) trimws(value) %in% c("true", "1")
is_false <- function(value) trimws(value) %in% c("false", "0")

# ---- which data structure ------------------------------------------------------

# The dataflow (a reference, or NULL) and the data structure (its element
# and reference) to tabulate.
structure_target <- function(defined, terms, dataflow, dsd = NULL) {
  if (!is.null(dsd)) {
    return(list(flow = NULL, dsd = dsd,
                dsd_ref = as_reference(quax_attr(dsd, "agencyID"), quax_attr(dsd, "id"),
                                       quax_attr(dsd, "version"))))
  }
  dsds <- defined[defined$kind %in% terms$data_structures, , drop = FALSE]
  as_target <- function(row, flow = NULL) {
    list(flow = flow, dsd = dsds$node[[row]],
         dsd_ref = as_reference(dsds$agency[row], dsds$id[row], dsds$version[row]))
  }
  flows <- defined[defined$kind %in% terms$dataflow, , drop = FALSE]
  if (nrow(flows) == 0L && is.null(dataflow)) {
    return(as_target(pick_artefact(dsds, NULL, "data structure")))
  }
  flow <- pick_artefact(flows, dataflow, "dataflow")
  flow_ref <- as_reference(flows$agency[flow], flows$id[flow], flows$version[flow])
  holder <- if (length(terms$structure_ref)) first_child(flows$node[[flow]], terms$structure_ref) else flows$node[[flow]]
  ref <- if (is.null(holder)) as_reference("", "", "") else read_reference(holder)
  found <- matches(dsds, ref)
  found <- found[!dsds$stub[found]]
  if (length(found) == 0L) {
    stop("The message does not carry the data structure ",
         if (nzchar(ref$id)) paste0(artefact_label(ref$agency, ref$id, ref$version), " "),
         "of dataflow ", artefact_label(flow_ref$agency, flow_ref$id, flow_ref$version),
         ". Ask the service for the dataflow with references=all (or ",
         "references=descendants) to get it with its concepts and code lists.",
         call. = FALSE)
  }
  as_target(found[1L], flow_ref)
}

# The row of `table` that `wanted` ("ID", "AGENCY:ID" or "AGENCY:ID(VERSION)")
# names, or its only row when `wanted` is NULL; otherwise an error that says
# what is there and how to get what is missing.
pick_artefact <- function(table, wanted, what) {
  labels <- artefact_label(table$agency, table$id, table$version)
  shown <- paste0(paste(utils::head(labels, 10L), collapse = ", "),
                  if (length(labels) > 10L) paste0(", ... (", length(labels), " in all)"))
  if (is.null(wanted)) {
    if (nrow(table) == 1L) return(1L)
    if (nrow(table) == 0L) {
      stop("The message has no dataflow and no data structure. Ask the service for ",
           "a dataflow with references=all (or references=descendants).", call. = FALSE)
    }
    if (what == "dataflow") {
      stop("The message has ", nrow(table), " dataflows: ", shown,
           ". Choose one with `dataflow`.", call. = FALSE)
    }
    stop("The message has no dataflow and ", nrow(table), " data structures: ", shown,
         ". Pass the one you want as `x`, for example an element of quax_find().",
         call. = FALSE)
  }
  parts <- regmatches(wanted, regexec("^(?:([^:()]+):)?([^:()]+)(?:\\(([^()]+)\\))?$", wanted))[[1L]]
  if (length(parts) == 0L) {
    stop("`dataflow` must be NULL or one string: \"ID\", \"AGENCY:ID\" or ",
         "\"AGENCY:ID(VERSION)\".", call. = FALSE)
  }
  found <- which(table$id == parts[3L] &
                   (!nzchar(parts[2L]) | table$agency == parts[2L]) &
                   (!nzchar(parts[4L]) | table$version == parts[4L]))
  if (length(found) == 1L) return(found)
  if (length(found) > 1L) {
    stop("`dataflow` \"", wanted, "\" names ", length(found), " dataflows: ",
         paste(labels[found], collapse = ", "), ". Give \"AGENCY:ID(VERSION)\".",
         call. = FALSE)
  }
  stop("The message has no dataflow \"", wanted, "\"",
       if (nrow(table) > 0L) paste0(" (it has ", shown, ")"),
       ". Ask the service for that dataflow with references=all (or ",
       "references=descendants).", call. = FALSE)
}

# ---- concepts and components -------------------------------------------------------

# Every concept the message defines: its scheme's agency, id and version
# (no scheme for a 2.0 concept that stands loose in Concepts, which carries
# its own agency and version), its id and its node.
concept_table <- function(x, defined, terms) {
  schemes <- defined$node[defined$kind %in% terms$concept_schemes]
  loose <- unlist(lapply(terms$concept_container, function(container) {
    quax_xpath(x, sprintf("//%s/%s[@id]", local_step(container), local_step("Concept")))
  }), recursive = FALSE)
  if (is.null(loose)) loose <- list()
  members <- lapply(schemes, quax_find, name = "Concept", children_only = TRUE)
  size <- lengths(members)
  scheme_attr <- function(name) rep(quax_attr(schemes, name), size)
  nodes <- c(unlist(members, recursive = FALSE), loose)
  version <- c(scheme_attr("version"), quax_attr(loose, "version"))
  version[!nzchar(version)] <- "1.0"
  table <- data.frame(
    agency = c(scheme_attr("agencyID"), quax_attr(loose, "agencyID")),
    scheme = c(scheme_attr("id"), character(length(loose))),
    version = version,
    id = quax_attr(nodes, "id"),
    stringsAsFactors = FALSE
  )
  table$node <- nodes
  table
}

# One component: its id, its concept reference (agency, scheme, version,
# id; no scheme for a 2.0 concept named without one), the row of that
# concept, and the reference of its enumeration or NULL when it is not
# coded. A component without an id takes its concept's; one without a
# representation takes its concept's.
read_component <- function(node, terms, concepts) {
  names <- terms$component_attributes
  if (!is.null(names)) {
    given <- read_attributes(node, names$concept)
    scheme_version <- nzchar(given$scheme) && nzchar(given$scheme_version)
    ref <- list(agency = if (nzchar(given$scheme_agency)) given$scheme_agency else given$agency,
                scheme = given$scheme,
                version = if (scheme_version) given$scheme_version else given$version,
                id = given$id)
    found <- find_concept(concepts, ref)
    list_ref <- read_attributes(node, names$codelist)
    if (!nzchar(list_ref$id) && !is.na(found)) {
      list_ref <- c(read_attributes(concepts$node[[found]], names$core), version = "")
    }
    enumeration <- if (nzchar(list_ref$id)) as_reference(list_ref$agency, list_ref$id, list_ref$version)
    return(list(id = ref$id, concept = ref, found = found, enumeration = enumeration))
  }
  identity <- read_reference(first_child(node, terms$concept_identity))
  ref <- list(agency = identity$agency, scheme = identity$scheme,
              version = identity$scheme_version, id = identity$id)
  found <- find_concept(concepts, ref)
  id <- quax_attr(node, "id")
  if (!nzchar(id)) id <- ref$id
  representation <- first_child(node, terms$representation)
  if (is.null(representation) && !is.na(found)) {
    representation <- first_child(concepts$node[[found]], terms$core_representation)
  }
  enumeration <- first_child(representation, "Enumeration")
  if (!is.null(enumeration)) enumeration <- read_reference(enumeration)
  list(id = id, concept = ref, found = found, enumeration = enumeration)
}

read_attributes <- function(node, names) {
  values <- vapply(names, function(name) quax_attr(node, name), "", USE.NAMES = FALSE)
  as.list(stats::setNames(values, names(names)))
}

# The row of the concept a reference names, or NA. Without a scheme (2.0),
# the first concept of that id, and of that agency when one is given.
find_concept <- function(concepts, ref) {
  hit <- concepts$id == ref$id & (!nzchar(ref$agency) | concepts$agency == ref$agency)
  if (!nzchar(ref$scheme)) return(which(hit)[1L])
  version <- if (nzchar(ref$version)) ref$version else "1.0"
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
  version <- if (nzchar(ref$version)) ref$version else "1.0"
  if (!nzchar(ref$scheme)) return(artefact_label(ref$agency, ref$id, version))
  paste0(artefact_label(ref$agency, ref$scheme, version), ".", ref$id)
}

# ---- code lists and constraints ----------------------------------------------------

# The row of the list of codes an enumeration names, or NA: a concept scheme
# (the enumeration of a 2.1 measure dimension) is no list of codes.
find_list <- function(lists, ref) {
  classes <- if (nzchar(ref$class)) list_classes[[ref$class]] else unlist(list_classes)
  found <- matches(lists, ref)
  found[lists$kind[found] %in% classes][1L]
}

# The constraints attached to this dataflow or to its data structure (not to
# provision agreements or providers), as rules on components: the values a
# KeyValue of a CubeRegion gives, and whether they are kept or removed. A
# region with include="false" removes its values; a KeyValue with
# include="false" inverts its own; key sets are not regions and are ignored.
constraint_rules <- function(defined, terms, target) {
  rules <- list()
  for (node in defined$node[defined$kind %in% terms$constraints]) {
    attachment <- first_child(node, "ConstraintAttachment")
    attached <- function(names, ref) {
      holders <- unlist(lapply(names, function(name) quax_find(attachment, name, children_only = TRUE)),
                        recursive = FALSE)
      any(vapply(holders, function(holder) same_artefact(read_reference(holder), ref), NA))
    }
    if (is.null(attachment) ||
        !(attached(terms$dataflow, target$flow) || attached(terms$data_structures, target$dsd_ref))) next
    for (region in quax_find(node, "CubeRegion", children_only = TRUE)) {
      region_include <- !is_false(quax_attr(region, "include"))
      for (key in quax_find(region, "KeyValue", children_only = TRUE)) {
        key_include <- !is_false(quax_attr(key, "include"))
        rules[[length(rules) + 1L]] <- list(
          id = quax_attr(key, "id"), keep = region_include == key_include,
          values = quax_text(quax_find(key, "Value", children_only = TRUE)))
      }
    }
  }
  rules
}
