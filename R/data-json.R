# SDMX-JSON data messages (1.0, the format of SDMX 2.1 services, and 2.0,
# that of SDMX 3.0 services), read by the native JSON reader (src/json)
# into the same parts as SDMX-ML, so that assemble_data() (data.R) orders
# them by the same rules. The structure a message names comes from its
# links; its own names of codes give labels when no structure message is
# at hand.

# The reader's answer as parts: an error for anything that is no data
# message. `language`: the language of the labels, NULL for none.
read_json_parts <- function(input, info, language = NULL) {
  if (input$route == "file" && isTRUE(file.size(input$value) > max_document_bytes)) {
    quax_abort(sprintf("JSON input exceeds %.0f bytes.", max_document_bytes), "too_large")
  }
  res <- native_call(.Call(quax_json_read, input$value, input$route == "file", language, max_data_rows),
                     path = input$path)
  if (!is.null(res$errors)) stop_json_errors(res$errors)
  if (res$format == 0L) stop_not_data(res$what)
  if (res$bad_indexes > 0) {
    quax_warn(sprintf(paste0("The SDMX-JSON message gives %.0f value index%s that %s no value of its component, ",
                             "read as NA (the first: %s)."),
                      res$bad_indexes, if (res$bad_indexes == 1) "" else "es",
                      if (res$bad_indexes == 1) "names" else "name", res$first_bad),
              "json_index", count = res$bad_indexes)
  }
  list(columns = res$columns, level = res$level, seen = res$first_seen, facts = res$facts,
       set_ends = res$set_ends, rows = res$rows, reference = json_reference(res$facts),
       labels = res$labels)
}

# The codes and texts of an SDMX-JSON error message in `body` (a service's
# answer with an error status), or NULL when it is none.
json_error_table <- function(body) {
  tryCatch(.Call(quax_json_read, body, FALSE, NULL, max_data_rows)$errors, error = function(e) NULL)
}

# Whether the bytes start as a JSON object does, after blanks and a byte
# order mark.
is_json_body <- function(body) {
  start <- body[seq_len(min(length(body), 64L))]
  start <- start[!start %in% as.raw(c(0x20, 0x09, 0x0a, 0x0d, 0xef, 0xbb, 0xbf))]
  length(start) > 0L && start[1L] == as.raw(0x7b)
}

# An SDMX-JSON error message ("errors" without data): its codes and texts
# as the condition's fields, as for an SDMX-ML error message.
stop_json_errors <- function(errors) {
  quax_abort(paste0("The message is an SDMX error message:\n", sdmx_error_lines(errors)),
             "sdmx", code = errors$code[1L], text = errors$text[1L])
}

# The structure the first data set's structure links to: a dataflow, else
# a data structure, else a provision agreement, by its URN or else by the
# path of its REST address; empty strings when no link says.
json_reference <- function(facts) {
  ref <- facts$kind == 2L & facts$set == 1L & facts$id == "structure"
  owner <- if (any(ref)) as.integer(facts$value[ref][1L]) else 1L
  links <- facts$kind == 1L & facts$owner == owner
  rel <- tolower(facts$id)
  for (kind in names(json_link_classes)) {
    for (link in facts$value[links & rel == kind]) {
      found <- json_link_reference(link, json_link_classes[[kind]])
      if (!is.null(found)) return(found)
    }
  }
  list(class = "", agency = "", id = "", version = "")
}

json_link_classes <- c(dataflow = "Dataflow", datastructure = "DataStructure",
                       provisionagreement = "ProvisionAgreement")

json_link_reference <- function(link, class) {
  if (grepl(urn_pattern, link, perl = TRUE)) {
    u <- quax_urn(link)
    return(list(class = if (nzchar(u$class)) u$class else class, agency = u$agency, id = u$id,
                version = u$version))
  }
  # .../dataflow/AGENCY/ID[/VERSION], as both REST generations write it;
  # wildcards name no one structure.
  path <- sub("[?#].*$", "", link)
  parts <- regmatches(path, regexec(
    "/(?:dataflow|datastructure|provisionagreement)/([^/]+)/([^/]+)(?:/([^/]+))?/?$", path,
    ignore.case = TRUE, perl = TRUE))[[1L]]
  wildcards <- c("all", "*", "latest", "~", "+")
  if (!length(parts) || any(tolower(parts[2:3]) %in% wildcards)) return(NULL)
  version <- if (tolower(parts[4L]) %in% wildcards) "" else parts[4L]
  list(class = class, agency = parts[2L], id = parts[3L], version = version)
}

# Labels from the message itself: after each coded dimension and attribute
# (the time dimension and measures aside), a column <ID>_label with the name
# the message gives the code.
add_message_labels <- function(out, labels) {
  add_label_columns(out, labels[names(labels) %in% names(out)])
}
