# Which codes have data: the availability query of a dataflow, answered by
# a structure message that holds an actual content constraint (a data
# constraint in SDMX 3.0) whose cube region lists, per dimension, the codes
# that still lead to data.

quax_available <- function(service, dataflow, key = NULL, component = NULL,
                           start = NULL, end = NULL, api = NULL) {
  entry <- service_entry(service, api)
  table <- rest_data[[entry$api]]
  gen <- rest_api[[entry$api]]
  flow <- parse_dataflow(dataflow)
  if (!is.null(component) && !(is_string(component) && is_sdmx_id(component))) {
    stop_argument("component", "`component` must be NULL (every dimension) or one dimension id.")
  }
  component <- if (is.null(component)) gen$all else component
  path <- c(table$availability, flow_parts(flow, entry$api), key_part(key, entry$api),
            # REST 1 names the data provider before the component.
            if (table$flow_ref) gen$all, component)
  query <- c(mode = "available", period_query(start, end, entry$api))
  url <- service_url(entry$url, path, query)
  # The answer is a structure message: the generation's structure media
  # types are asked for, as for a structure query.
  doc <- quax_read(structure(url, api = entry$api, accept = quality_header(gen$accept),
                             class = c("quax_query", "character")))
  available_codes(doc, dataflow, url)
}

# The codes of the cube regions of the message's actual constraints (all
# its constraints when none says it is actual), one element per dimension:
# in the data structure's order when the message carries it, else as
# written; time ranges last, as c(start, end) with NA for an open end.
available_codes <- function(doc, dataflow, url) {
  terms <- sdmx_terms(quax_version(doc))
  nodes <- unlist(lapply(term_names(terms, "constraints"), function(name) quax_find(doc, name)),
                  recursive = FALSE)
  nodes <- Filter(function(node) length(quax_find(node, "CubeRegion", children_only = TRUE)) > 0L,
                  nodes)
  if (!length(nodes)) {
    quax_abort(sprintf("The answer holds no content constraint with a cube region: %s", display_url(url)),
               "xml")
  }
  # 2.1 says "type", 3.0 "role".
  kind <- paste0(quax_attr(nodes, "type"), quax_attr(nodes, "role"))
  if (any(kind == "Actual")) nodes <- nodes[kind == "Actual"]
  codes <- list()
  times <- list()
  for (node in nodes) {
    for (region in quax_find(node, "CubeRegion", children_only = TRUE)) {
      if (is_false(quax_attr(region, "include"))) next
      for (kv in quax_find(region, "KeyValue", children_only = TRUE)) {
        if (is_false(quax_attr(kv, "include"))) next
        id <- quax_attr(kv, "id")
        range <- quax_find(kv, "TimeRange", children_only = TRUE)
        if (length(range)) {
          times[[id]] <- time_range(range[[1L]])
        } else {
          values <- quax_text(quax_find(kv, "Value", children_only = TRUE))
          codes[[id]] <- unique(c(codes[[id]], values))
        }
      }
    }
  }
  dims <- structure_dimensions(doc, dataflow)
  codes <- codes[order(match(names(codes), dims))]
  out <- c(codes, times)
  # Named also when the region names nothing.
  if (is.null(names(out))) names(out) <- character()
  out
}

# c(start, end) of a TimeRange: StartPeriod or AfterPeriod, EndPeriod or
# BeforePeriod; NA for a side left open.
time_range <- function(range) {
  bound <- function(names) {
    for (name in names) {
      found <- quax_find(range, name, children_only = TRUE)
      if (length(found)) return(quax_text(found[[1L]]))
    }
    NA_character_
  }
  c(bound(c("StartPeriod", "AfterPeriod")), bound(c("EndPeriod", "BeforePeriod")))
}

# The dimension ids of the dataflow's data structure when the answer carries
# it (asked with references), else NULL.
structure_dimensions <- function(doc, dataflow) {
  table <- tryCatch(quax_structure(doc, dataflow), quax_error = function(e) {
    tryCatch(quax_structure(doc), quax_error = function(e) NULL)
  })
  if (is.null(table)) return(NULL)
  table$id[table$role == "dimension"]
}
