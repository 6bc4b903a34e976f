# What a dataflow is made of, as a short pipeline: the target (the dataflow
# and its data structure), its components (components.R), and the codes of
# each coded component (codes.R), narrowed by the constraints that apply
# (constraints.R). What each SDMX version calls the parts is in the version
# table (versions.R).

quax_structure <- function(x, dataflow = NULL, language = "en") {
  check_language(language)
  dataflow <- check_dataflow(dataflow)
  x <- as_quax_input(x)
  if (is.null(x)) {
    quax_abort(paste0("`x` must be a structure message: a document, a data structure element, ",
                      "or anything quax_read() accepts."), "argument", arg = "x")
  }
  pieces <- structure_pieces(x, dataflow, language)
  codes <- component_codes(pieces$parts, pieces$defined, pieces$rules, language)
  parts <- pieces$parts
  out <- new_data_frame(c(parts[c("role", "position", "id", "name", "concept")], codes,
                          parts[c("attachment", "usage", "format")]))
  class(out) <- c("QUAXstructure", "data.frame")
  out
}

# What quax_structure() tabulates, before the codes are narrowed: the
# target (dataflow and data structure), its component parts, the message's
# definitions and the constraint rules that apply. `hint` is a dataflow
# taken when `dataflow` is NULL and the message holds dataflows (the one a
# data frame says it belongs to).
structure_pieces <- function(x, dataflow, language, hint = NULL) {
  terms <- sdmx_terms(quax_version(x))
  # A node stands for its message, unless it is a data structure to tabulate.
  is_node <- inherits(x, "QUAXxml_node")
  doc <- if (is_node) node_xpath(x, "/*", TRUE) else x
  dsd <- if (is_node && node_name(x) %in% terms$data_structures) x
  defined <- message_definitions(doc, terms)
  if (is.null(dataflow) && any(defined$kind %in% terms$dataflow)) dataflow <- hint
  target <- structure_target(defined, terms, dataflow, dsd)
  parts <- component_table(target$dsd, terms, concept_table(doc, defined, terms), language)
  list(parts = parts, defined = defined, target = target, terms = terms,
       rules = constraint_rules(defined, terms, target))
}

# A structure argument as a document or node: one already read, or anything
# quax_read() reads.
structure_document <- function(structure) {
  if (inherits(structure, c("QUAXxml_document", "QUAXxml_node"))) return(structure)
  if (!is.raw(structure) && !is_string(structure)) {
    stop_argument("structure", "`structure` must be a structure message: a document, or anything quax_read() accepts.")
  }
  quax_read(structure)
}

# NULL, or one non-empty string in UTF-8.
check_dataflow <- function(dataflow) {
  if (is.null(dataflow)) return(NULL)
  if (!(is_string(dataflow) && nzchar(dataflow))) stop_dataflow_form()
  check_utf8(dataflow, "dataflow")
}

stop_dataflow_form <- function() {
  quax_abort("`dataflow` must be NULL or one string: \"ID\", \"AGENCY:ID\" or \"AGENCY:ID(VERSION)\".",
             "argument", arg = "dataflow")
}

# The code list of each coded component, its codes as the constraints leave
# them, and whether an applying constraint names the component: TRUE even
# where nothing was removed or the component is not coded (its allowed values
# are then not listed).
component_codes <- function(parts, defined, rules, language) {
  lists <- defined[defined$kind %in% unlist(list_classes), , drop = FALSE]
  rule_ids <- vapply(rules, `[[`, "", "id")
  n <- length(parts$id)
  codelist <- rep(NA_character_, n)
  codes <- vector("list", n)
  for (i in seq_len(n)) {
    enum <- parts$enumeration[[i]]
    if (is.null(enum)) next
    found <- find_list(lists, enum)
    codelist[i] <- if (is.na(found)) artefact_label(enum$agency, enum$id, enum$version) else
      artefact_label(lists$agency[found], lists$id[found], lists$version[found])
    if (is.na(found) || lists$stub[found]) next
    # a list that extends one the message does not carry has no codes here
    # either, like a list that is not carried
    table <- tryCatch(quax_codes(lists$node[[found]], language),
                      quax_error_not_found = function(e) NULL)
    if (is.null(table)) next
    for (rule in rules[rule_ids == parts$id[i]]) {
      hit <- table$code %in% rule$values
      table <- table[if (rule$keep) hit else !hit, , drop = FALSE]
    }
    row.names(table) <- NULL
    codes[i] <- list(table)
  }
  list(codelist = codelist, codes = codes,
       constrained = vapply(parts$id, function(id) any(rule_ids == id), NA, USE.NAMES = FALSE))
}

# The dataflow (a reference, or NULL) and the data structure (its element
# and reference) to tabulate.
structure_target <- function(defined, terms, dataflow, dsd = NULL) {
  if (!is.null(dsd)) {
    return(list(flow = NULL, dsd = dsd,
                dsd_ref = as_reference(node_attr(dsd, "agencyID"), node_attr(dsd, "id"),
                                       node_attr(dsd, "version"))))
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
  holder <- switch(terms$structure_holder,
    child = first_child(flows$node[[flow]], terms$structure_ref),
    dataflow = flows$node[[flow]]
  )
  ref <- if (is.null(holder)) as_reference("", "", "") else read_reference(holder)
  found <- matches(dsds, ref)
  found <- found[!dsds$stub[found]]
  if (length(found) == 0L) {
    quax_abort(paste0(
      "The message does not carry the data structure ",
      if (nzchar(ref$id)) paste0(artefact_label(ref$agency, ref$id, ref$version), " "),
      "of dataflow ", artefact_label(flow_ref$agency, flow_ref$id, flow_ref$version), ". ",
      if (nzchar(ref$id)) paste0(versions_carried(dsds, ref), " "),
      "Ask the service for the dataflow with references=all (or ",
      "references=descendants) to get it with its concepts and code lists."
    ), "not_found", what = "data structure")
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
      quax_abort(paste0("The message has no dataflow and no data structure. Ask the service for ",
                        "a dataflow with references=all (or references=descendants)."),
                 "not_found", what = "dataflow")
    }
    if (what == "dataflow") {
      quax_abort(paste0("The message has ", nrow(table), " dataflows: ", shown,
                        ". Choose one with `dataflow`."), "argument", arg = "dataflow")
    }
    quax_abort(paste0("The message has no dataflow and ", nrow(table), " data structures: ", shown,
                      ". Pass the one you want as `x`, for example an element of quax_find()."),
               "argument", arg = "x")
  }
  parts <- regmatches(wanted, regexec("^(?:([^:()]+):)?([^:()]+)(?:\\(([^()]+)\\))?$", wanted))[[1L]]
  if (length(parts) == 0L) {
    stop_dataflow_form()
  }
  found <- which(table$id == parts[3L] &
                   (!nzchar(parts[2L]) | table$agency == parts[2L]) &
                   (!nzchar(parts[4L]) | table$version == parts[4L]))
  if (length(found) == 1L) return(found)
  if (length(found) > 1L) {
    quax_abort(paste0("`dataflow` \"", wanted, "\" names ", length(found), " dataflows: ",
                      paste(labels[found], collapse = ", "), ". Give \"AGENCY:ID(VERSION)\"."),
               "argument", arg = "dataflow")
  }
  ref <- list(agency = parts[2L], id = parts[3L])
  quax_abort(paste0("The message has no dataflow \"", wanted, "\"",
                    if (nrow(table) > 0L) paste0(" (it has ", shown, ")"),
                    ". ", versions_carried(table, ref),
                    " Ask the service for that dataflow with references=all (or ",
                    "references=descendants)."), "not_found", what = "dataflow")
}
