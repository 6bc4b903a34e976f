# Observations: SDMX data messages read into a data frame, one row per
# observation. SDMX-ML is read as a stream by the native data reader (which
# builds no tree); SDMX-CSV by data.table's fread() (data-csv.R); SDMX-JSON
# by the native JSON reader (data-json.R). All give the same raw parts (row
# columns, data-set and group values), which are put in order here, with or
# without a structure message. Labels are in data-labels.R.

quax_data <- function(x, structure = NULL, labels = FALSE, language = "en",
                      time = c("text", "start", "end", "both"), history = FALSE, split = NULL) {
  check_flag(labels)
  check_flag(history)
  check_string(language)
  times <- c("text", "start", "end", "both")
  time <- if (identical(time, times)) "text" else check_choice(time, times, "time")
  if (!is.raw(x) && !is_string(x)) {
    stop_argument("x", "`x` must be a path, a URL, a raw vector or one string of XML, JSON or CSV text.")
  }
  # One query per part, each read by this function (split.R).
  if (!is.null(split)) return(data_split(x, split, mget(names(formals(quax_data)))))
  info <- if (!is.null(structure)) structure_components(structure)
  input <- data_input(x)
  on.exit(data_input_done(input), add = TRUE)
  # SDMX-JSON names its codes itself; other formats need the structure.
  if (labels && is.null(structure) && input$kind != "json") {
    quax_abort("`labels = TRUE` needs `structure`, the structure message whose code lists give the labels.",
               "argument", arg = "labels")
  }
  parts <- switch(input$kind,
                  csv = read_csv_parts(input, info),
                  json = read_json_parts(input, info, if (labels && is.null(info)) language),
                  read_xml_parts(input, info))
  target <- if (!is.null(info)) pick_data_structure(info, parts$reference, language)
  out <- if (isTRUE(parts$csv) && is.null(target)) csv_data_frame(parts) else assemble_data(parts, target)
  if (labels) out <- if (is.null(info)) add_message_labels(out, parts$labels) else add_labels(out, target, info, language)
  out <- data_history(out, parts, history)
  mark_series(data_periods(out, time, target), parts, target)
}

# ---- input ------------------------------------------------------------------

# The media types a data query offers, preferred first.
data_media_types <- c(
  "application/vnd.sdmx.structurespecificdata+xml;version=2.1",
  "application/vnd.sdmx.genericdata+xml;version=2.1",
  "application/vnd.sdmx.data+xml;version=3.0.0",
  "application/vnd.sdmx.data+csv;version=2.0.0",
  "application/vnd.sdmx.data+csv;version=1.0.0",
  "application/vnd.sdmx.data+json;version=2.0.0",
  "application/vnd.sdmx.data+json;version=1.0.0",
  "application/xml", "text/xml", "text/csv", "application/json"
)

# Where the bytes are and what they hold: list(kind = "xml", "csv" or "json",
# route = "file", "raw" or "string", value, path (the name the user gave)).
data_input <- function(x) {
  if (is_url(x)) {
    scheme <- url_scheme(x)
    if (scheme == "file") return(data_input_file(file_url_path(x), x))
    if (!scheme %in% c("http", "https")) {
      stop_argument("x", sprintf("Cannot read %s: quax_data() reads http, https and file URLs, not %s.",
                                 display_url(x), escape_controls(scheme)))
    }
    return(data_input_url(x))
  }
  if (is.raw(x)) {
    return(list(kind = sniff_data(x[seq_len(min(length(x), 4096L))]), route = "raw", value = x, path = NULL))
  }
  if (is_xml_text(x)) return(list(kind = "xml", route = "string", value = x, path = NULL))
  # No path starts with "{": that is a JSON object, on one line or more.
  if (is_json_text(x)) {
    return(list(kind = sniff_data(charToRaw(substr(x, 1L, 4096L))), route = "string", value = x, path = NULL))
  }
  # Text of more than one line is CSV (or an error naming what it is),
  # looked at as bytes: they need not be valid text.
  if (grepl("\n", x, fixed = TRUE, useBytes = TRUE)) {
    start <- regmatches(x, regexpr("^[\\s\\S]{0,4096}", x, perl = TRUE, useBytes = TRUE))
    return(list(kind = sniff_data(charToRaw(start)), route = "string", value = x, path = NULL))
  }
  data_input_file(path.expand(x), x)
}

# A stream (a pipe, /dev/stdin) is read once, into a temporary copy that
# both the look at its first bytes and the reader take (streams.R).
data_input_file <- function(path, label) {
  copy <- stream_copy(path, label, answer_limit("data"))
  if (!is.null(copy)) {
    handed <- FALSE
    on.exit(if (!handed) unlink(copy))
    path <- copy
  }
  start <- file_start(path)
  # A file that cannot be opened goes to the reader, which names it.
  kind <- if (is.null(start)) "xml" else sniff_data(start)
  handed <- TRUE
  list(kind = kind, route = "file", value = path, path = label, temporary = !is.null(copy))
}

# The first bytes of a regular file, decompressed (gzip, bzip2, xz), or
# NULL when it cannot be read.
file_start <- function(path) {
  if (!isTRUE(file.info(path, extra_cols = FALSE)$isdir == FALSE)) return(NULL)
  tryCatch({
    con <- gzfile(path, "rb")
    on.exit(close(con))
    readBin(con, "raw", 4096L)
  }, error = function(e) NULL, warning = function(w) NULL)
}

# "xml", "csv" or "json" from the first bytes, else an error naming what
# they are. The JSON reader itself says what JSON that is no data is.
sniff_data <- function(bytes) {
  # UTF-16 and UTF-32 text: XML is the only format that may be written so.
  if (length(bytes) >= 2L && (identical(bytes[1:2], as.raw(c(0xfe, 0xff))) ||
                              identical(bytes[1:2], as.raw(c(0xff, 0xfe))))) return("xml")
  text <- rawToChar(bytes[bytes != as.raw(0L)])
  text <- sub("^\xef\xbb\xbf", "", text, useBytes = TRUE)
  text <- sub("^[ \t\r\n]+", "", text, useBytes = TRUE)
  if (looks_like_html(text)) stop_not_data("an HTML page")
  if (grepl("^<", text, useBytes = TRUE)) return("xml")
  first <- sub("[\r\n].*$", "", text, useBytes = TRUE)
  field <- sub("^\"", "", first, useBytes = TRUE)
  if (grepl("^(DATAFLOW|STRUCTURE)(\"|:|\\[|[,;\t|]|$)", field, useBytes = TRUE)) return("csv")
  if (grepl("^[{[]", text, useBytes = TRUE)) return("json")
  if (!nzchar(text)) stop_not_data("an empty input")
  stop_not_data("text that is neither XML nor SDMX-CSV")
}

stop_not_data <- function(what, root = NA_character_) {
  quax_abort(sprintf("Not an SDMX data message: %s.", what), "xml", root = root)
}

# The answer at `url` as a file input (its `url` kept for the messages,
# `temporary` TRUE when the file is to be removed once read: see
# data_input_done()).
data_input_url <- function(url) {
  answer <- read_data_url(url)
  handed <- FALSE
  on.exit(if (!handed && answer$temporary) unlink(answer$file))
  input <- data_input_file(answer$file, display_url(url))
  input$url <- url
  input$temporary <- answer$temporary
  handed <- TRUE
  input
}

# Removes the file of an input that was only for this read (an answer).
data_input_done <- function(input) {
  if (isTRUE(input$temporary)) unlink(input$value)
  invisible()
}

# The answer at `url`, written to a file as it comes: list(file,
# temporary). The answer cache and the retries of a structure read
# (read_url()), the data media types offered unless the URL carries its
# own Accept header (a query object's), and at most
# options(quax.max_bytes) bytes.
read_data_url <- function(url) {
  progress <- new_progress(display_url(url))
  on.exit(progress$done())
  accept <- attr(url, "accept", exact = TRUE)
  if (is.null(accept)) accept <- quality_header(data_media_types)
  request <- http_request(url, accept = accept, limit = answer_limit("data"), kind = "data",
                          check = check_data_media_type, to_file = TRUE)
  cache_through(request, function(r) http_perform_retrying(r, progress), function(response) {
    progress$reading(response$size)
    http_check(response, check = check_data_media_type)
    if (!is.null(response$file)) return(list(file = response$file, temporary = isTRUE(response$temporary)))
    # A data answer that an earlier version kept in its cache entry.
    file <- tempfile("quax-answer-")
    writeBin(response$body, file)
    list(file = file, temporary = TRUE)
  })
}

# Refuses a successful answer that can hold no data message (HTML); XML,
# CSV, JSON and answers without a media type are read and recognised by
# their content (services send SDMX-JSON as application/json too).
check_data_media_type <- function(url, type, body) {
  type <- if (is.null(type) || is.na(type)) "" else trimws(valid_utf8(type))
  essence <- tolower(trimws(sub(";.*$", "", type)))
  type <- server_text(type, 100L)
  if (!grepl("html", essence, fixed = TRUE)) return(invisible())
  what <- sprintf("an HTML page (%s)", type)
  http_abort(sprintf("The service sent %s instead of an SDMX data message: %s", what, display_url(url)),
             url, class = "xml")
}

# ---- SDMX-ML ----------------------------------------------------------------

# The most rows a result may have, the most a data frame has: the readers
# stop with an error of class quax_error_too_large past it, before any
# column is made.
max_data_rows <- .Machine$integer.max

# The reader's answer for an XML message, as parts: an error for anything
# that is not a data message.
read_xml_parts <- function(input, info) {
  measures <- unique(c("OBS_VALUE", info$measures))
  res <- native_call(.Call(quax_data_read, input$value, input$route == "file", measures, max_data_rows),
                     path = input$path)
  if (res$format == 0L) stop_root(res, input)
  facts <- res$facts
  list(columns = res$columns, level = res$level, seen = res$first_seen, facts = facts,
       set_ends = res$set_ends, rows = res$rows, reference = xml_reference(facts))
}

# What a message that is not read is, in words, by its root element.
stop_root <- function(res, input) {
  root <- res$root
  version <- data_namespace_version(res$namespace)
  if (identical(root, "Error") && !is.na(version)) stop_sdmx_error(input)
  what <- if (is.na(version)) {
    if (tolower(root) == "html") {
      "an HTML page"
    } else if (grepl("/v1_0/", res$namespace, fixed = TRUE)) {
      sprintf("an SDMX-ML 1.0 message (root element %s), which is not read", root)
    } else {
      sprintf("XML whose root element is %s%s", root,
              if (nzchar(res$namespace)) paste0(" in namespace ", res$namespace) else "")
    }
  } else if (root %in% c("Structure", "RegistryInterface")) {
    sprintf("an SDMX-ML %s structure message (root element %s); read it with quax_read()", version, root)
  } else if (version == "2.0" && root %in% c("CrossSectionalData", "UtilityData")) {
    sprintf("an SDMX-ML 2.0 %s message, which is not read", root)
  } else if (version != "2.0" && root %in% c("CompactData", "CrossSectionalData", "UtilityData", "MessageGroup")) {
    sprintf("root element %s, an SDMX-ML 2.0 message type, in the SDMX-ML %s namespace", root, version)
  } else {
    sprintf("an SDMX-ML %s message whose root element is %s", version, root)
  }
  stop_not_data(what, root)
}

data_namespace_version <- function(namespace) {
  for (version in names(sdmx_versions)) {
    if (startsWith(namespace, sdmx_versions[[version]]$namespace)) return(version)
  }
  NA_character_
}

# An SDMX error message: its code and text as the condition's fields. A
# service's answer is a failure of the request (sdmx_error_abort()), so that
# "no results" is quax_error_no_data as over any other route.
stop_sdmx_error <- function(input) {
  errors <- sdmx_error_messages(quax_read(input$value))
  if (!is.null(errors) && !is.null(input$url)) sdmx_error_abort(input$url, 200L, errors)
  if (is.null(errors)) errors <- list(code = "", text = "")
  quax_abort(paste0("The message is an SDMX error message:\n", sdmx_error_lines(errors)),
             "sdmx", code = errors$code[1L], text = errors$text[1L])
}

# The structure the message names: list(class, agency, id, version, label),
# empty strings where the message does not say.
xml_reference <- function(facts) {
  header <- facts$kind == 1L
  set_refs <- facts$kind == 2L & facts$set == 1L
  value_of <- function(which, id) {
    found <- facts$value[which & facts$id == id]
    if (length(found)) found[1L] else ""
  }
  none <- list(class = "", agency = "", id = "", version = "")
  if (any(header)) {
    structure_ref <- value_of(set_refs, "structureRef")
    owners <- unique(facts$owner[header])
    ids <- vapply(owners, function(o) value_of(header & facts$owner == o, "structureID"), "")
    owner <- if (nzchar(structure_ref) && any(ids == structure_ref)) owners[ids == structure_ref][1L] else owners[1L]
    mine <- header & facts$owner == owner
    urn <- value_of(mine, "urn")
    usage <- value_of(mine, "usage")
    usage_class <- switch(usage, Structure = "DataStructure", StructureUsage = "Dataflow",
                          ProvisionAgrement = , ProvisionAgreement = "ProvisionAgreement", "")
    # The header's namespace names the data structure too, which a
    # structure message without the dataflow may still hold.
    structure <- urn_data_structure(value_of(mine, "namespace"))
    if (nzchar(urn) && grepl(urn_pattern, urn, perl = TRUE)) {
      u <- quax_urn(urn)
      return(list(class = if (nzchar(u$class)) u$class else usage_class,
                  agency = u$agency, id = u$id, version = u$version, structure = structure))
    }
    class <- value_of(mine, "class")
    return(list(class = if (nzchar(class)) class else usage_class, agency = value_of(mine, "agencyID"),
                id = value_of(mine, "id"), version = value_of(mine, "version"), structure = structure))
  }
  # SDMX-ML 2.0: the key family, by id, or in the namespace of a Compact data set.
  family <- value_of(set_refs, "KeyFamilyRef")
  if (nzchar(family)) return(list(class = "DataStructure", agency = "", id = family, version = ""))
  for (uri in c(value_of(set_refs, "keyFamilyURI"), value_of(set_refs, "namespace"))) {
    found <- urn_data_structure(uri)
    if (!is.null(found)) return(c(list(class = "DataStructure"), found))
  }
  none
}

# The data structure (or 2.0 key family) a namespace or URN names, as in
# "...DataStructure=IT1:DCIS_POPRES1(1.0):ObsLevelDim:TIME_PERIOD": its
# agency, id and version ("" when not written), or NULL.
urn_data_structure <- function(uri) {
  parts <- regmatches(uri, regexec("(?:DataStructure|KeyFamily)=([^:]+):([^:(]+)(?:\\(([^)]*)\\))?", uri))[[1L]]
  if (!length(parts)) return(NULL)
  list(agency = parts[2L], id = parts[3L], version = parts[4L])
}

# ---- the structure ----------------------------------------------------------

# The structure message and the measure ids of all its data structures, so
# that the reader parses them as measures whichever structure the message
# names.
structure_components <- function(structure) {
  doc <- structure_document(structure)
  if (inherits(doc, "QUAXxml_node")) doc <- quax_xpath(doc, "/*", first = TRUE)
  terms <- sdmx_terms(quax_version(doc))
  defined <- message_definitions(doc, terms)
  dsds <- defined$node[defined$kind %in% terms$data_structures]
  measures <- unlist(lapply(dsds, function(dsd) {
    nodes <- quax_xpath(dsd, local_path(terms$components))
    roles <- unname(terms$component_roles[vapply(nodes, quax_name, "")])
    nodes <- nodes[roles %in% "measure"]
    ids <- quax_attr(nodes, "id")
    concepts <- quax_attr(nodes, "conceptRef")
    ifelse(nzchar(ids), ids, concepts)
  }))
  list(doc = doc, terms = terms, defined = defined, measures = unique(measures))
}

# The component table (quax_structure()) of the data structure that the
# message names, or an error naming the reference.
pick_data_structure <- function(info, ref, language) {
  defined <- info$defined
  terms <- info$terms
  label <- artefact_label(ref$agency, ref$id, if (nzchar(ref$version)) ref$version else "*")
  find <- function(kinds, ref) {
    if (is.null(ref)) return(NULL)
    table <- defined[defined$kind %in% kinds & !defined$stub, , drop = FALSE]
    hit <- which(table$id == ref$id & (!nzchar(ref$agency) | table$agency == ref$agency) &
                   (!nzchar(ref$version) | version_matches(table$version, ref$version)))
    if (length(hit) > 1L) hit <- hit[order(numeric_version(table$version[hit], strict = FALSE), decreasing = TRUE)]
    if (length(hit)) table[hit[1L], , drop = FALSE]
  }
  # Where the dataflow or its data structure is missing, the data structure
  # the header names by its namespace.
  named_dsd <- find(terms$data_structures, ref$structure)
  if (!nzchar(ref$id)) {
    dsds <- defined[defined$kind %in% terms$data_structures, , drop = FALSE]
    if (nrow(dsds) == 1L) return(quax_structure(dsds$node[[1L]], language = language))
    quax_abort("The data message names no structure, and `structure` holds more than one data structure.",
               "not_found", what = "")
  }
  flow <- if (ref$class %in% c("", "Dataflow")) find(terms$dataflow, ref)
  if (!is.null(flow)) {
    flow_label <- artefact_label(flow$agency, flow$id, flow$version)
    # The dataflow alone is not enough: its data structure must be there too.
    return(tryCatch(quax_structure(info$doc, flow_label, language = language), error = function(e) {
      if (!startsWith(conditionMessage(e), "The message does not carry the data structure")) stop(e)
      if (!is.null(named_dsd)) return(quax_structure(named_dsd$node[[1L]], language = language))
      quax_abort(sprintf("`structure` holds the dataflow %s that the data message refers to, but not its data structure.",
                         flow_label), "not_found", what = flow_label)
    }))
  }
  dsd <- if (ref$class %in% c("", "DataStructure", "KeyFamily")) find(terms$data_structures, ref)
  if (is.null(dsd)) dsd <- named_dsd
  if (!is.null(dsd)) return(quax_structure(dsd$node[[1L]], language = language))
  what <- sprintf("%s %s", if (nzchar(ref$class)) ref$class else "structure", label)
  quax_abort(sprintf("`structure` does not hold the %s that the data message refers to.", what),
             "not_found", what = label)
}

# ---- the data frame -----------------------------------------------------------

# Puts the parts in order: dimensions, measures, attributes, with group and
# data-set values filled in where nothing more specific is given. Works on
# the raw parts alone (columns with their level and order of first sight,
# facts), whichever reader gave them.
assemble_data <- function(parts, target) {
  cols <- parts$columns
  n <- as.integer(parts$rows)
  level <- parts$level
  seen <- stats::setNames(parts$seen, names(cols))
  facts <- parts$facts
  dataset_ids <- unique(facts$id[facts$kind == 3L])

  if (is.null(target)) {
    dims <- names(cols)[level %in% 1:3]
    measures <- names(cols)[level == 4L]
  } else {
    dims <- target$id[target$role %in% c("dimension", "time")]
    measures <- target$id[target$role == "measure"]
    # The time of a 2.0 generic observation (its Time element) is read as
    # TIME_PERIOD; a structure whose time dimension has another id names it.
    time <- target$id[target$role == "time"]
    at <- match("TIME_PERIOD", names(cols))
    if (length(time) == 1L && !time %in% c(names(cols), target$id[target$role != "time"]) &&
        !is.na(at) && level[at] == 2L && !"TIME_PERIOD" %in% target$id) {
      names(cols)[at] <- time
      names(seen)[at] <- time
    }
    if (n > 0L) check_describes(target, names(cols), level, facts)
  }

  # Data-set and group values that have no column yet.
  component <- facts$kind %in% 3:6
  fact_seen <- facts$seen[component]
  names(fact_seen) <- facts$id[component]
  fact_seen <- fact_seen[!duplicated(names(fact_seen))]
  new_ids <- setdiff(names(fact_seen), names(cols))
  if (length(new_ids)) cols <- c(cols, stats::setNames(rep(list(rep(NA_character_, n)), length(new_ids)), new_ids))
  seen <- c(seen, fact_seen[new_ids])

  cols <- apply_groups(cols, facts, parts$set_ends, n, dims)
  cols <- apply_dataset_values(cols, facts, parts$set_ends)

  # Attributes: those of the data sets first, then in order of first sight.
  attributes <- setdiff(names(cols), c(dims, measures))
  attributes <- attributes[order(!attributes %in% dataset_ids, seen[attributes])]
  if (is.null(target)) {
    order <- c(dims, measures, attributes)
  } else {
    # Dimensions keep the structure's order, the time dimension last.
    order <- unique(c(target$id[target$role == "dimension"], target$id[target$role == "time"],
                      measures, target$id[target$role == "attribute"]))
    absent <- setdiff(order, names(cols))
    cols <- c(cols, stats::setNames(lapply(absent, function(id) {
      if (id %in% measures) rep(NA_real_, n) else rep(NA_character_, n)
    }), absent))
    order <- c(order, attributes[!attributes %in% order])
  }
  for (id in intersect(measures, names(cols))) cols[[id]] <- as_measure(cols[[id]])
  data_frame_of(cols[order], n)
}

# A structure whose dimensions the message does not give describes another
# message: an error naming the dimensions missing (all but the one at the
# observation, which series without observations do not give) and the key
# values the message has instead.
check_describes <- function(target, ids, level, facts) {
  at_observation <- c(target$id[target$role == "time"],
                      facts$value[facts$kind == 1L & facts$id == "dimensionAtObservation"],
                      ids[level == 2L])
  wanted <- setdiff(target$id[target$role == "dimension"], at_observation)
  given <- c(ids, facts$id[facts$kind %in% c(3L, 4L, 6L)])
  missing <- setdiff(wanted, given)
  if (!length(missing)) return(invisible())
  instead <- setdiff(ids[level %in% 1:3], target$id)
  quax_abort(paste0(
    "`structure` does not describe the data message: the message gives no value of the dimension",
    if (length(missing) > 1L) "s", " ", paste(missing, collapse = ", "), " of its data structure",
    if (length(instead)) paste0(", and its keys hold ", paste(instead, collapse = ", "),
                                ", which the data structure does not have"),
    "."), c("mismatch", "argument"), arg = "structure", missing = missing, extra = instead)
}

# A data frame of `n` rows; also one with no column.
data_frame_of <- function(cols, n) {
  if (!length(cols)) cols <- structure(list(), names = character())
  attr(cols, "row.names") <- .set_row_names(as.integer(n))
  class(cols) <- "data.frame"
  cols
}

# A measure column as the rule has it: double when every value present is
# a number, else the text as written; missing values (NaN, #N/A, blanks) NA
# in either.
as_measure <- function(x) {
  if (is.double(x)) return(x)
  if (all(is.na(x))) return(rep(NA_real_, length(x)))
  .Call(quax_data_numbers, as.character(x))
}

# Group values go to the rows of their data set whose dimension values equal
# the group's key, where the row has no value of its own. Groups of one set
# of key dimensions are matched in one pass over the rows for each
# attribute, among the groups that give it. A group without any key value
# applies to no series: a warning names it.
apply_groups <- function(cols, facts, set_ends, n, dims) {
  in_group <- facts$kind %in% 4:7
  if (!any(in_group & facts$kind != 7L)) return(cols)
  group <- list(owner = facts$owner[in_group], set = facts$set[in_group], kind = facts$kind[in_group],
                id = facts$id[in_group], value = facts$value[in_group])
  # An XML attribute of a group is a key value when it names a dimension.
  unsure <- group$kind == 6L
  group$kind[unsure] <- ifelse(group$id[unsure] %in% dims, 4L, 5L)
  is_key <- group$kind == 4L
  is_attr <- group$kind == 5L
  owners <- unique(group$owner[is_attr])
  keyless <- setdiff(owners, group$owner[is_key])
  if (length(keyless)) warn_keyless_groups(group, keyless)
  owners <- setdiff(owners, keyless)
  signature <- vapply(owners, function(o) {
    paste(sort(group$id[is_key & group$owner == o]), collapse = "\r")
  }, "")
  row_set <- rep.int(seq_along(set_ends), diff(c(0, set_ends)))
  for (sig in unique(signature)) {
    members <- owners[signature == sig]
    key_ids <- strsplit(sig, "\r", fixed = TRUE)[[1L]]
    row_key <- do.call(paste, c(list(row_set), lapply(key_ids, function(k) {
      if (is.null(cols[[k]])) rep(NA_character_, n) else cols[[k]]
    }), sep = "\r"))
    group_key <- vapply(members, function(o) {
      mine <- is_key & group$owner == o
      paste(c(group$set[group$owner == o][1L], group$value[mine][match(key_ids, group$id[mine])]),
            collapse = "\r")
    }, "")
    attrs <- is_attr & group$owner %in% members
    for (id in unique(group$id[attrs])) {
      mine <- which(attrs & group$id == id)
      hit <- match(row_key, group_key[match(group$owner[mine], members)])
      column <- cols[[id]]
      fill <- is.na(column) & !is.na(hit)
      if (any(fill)) {
        column[fill] <- group$value[mine][hit[fill]]
        cols[[id]] <- column
      }
    }
  }
  cols
}

warn_keyless_groups <- function(group, owners) {
  named <- vapply(owners, function(o) {
    type <- group$value[group$kind == 7L & group$owner == o]
    ids <- unique(group$id[group$kind == 5L & group$owner == o])
    sprintf("%s (%s)", if (length(type)) type[1L] else "a group", paste(ids, collapse = ", "))
  }, "")
  quax_warn(sprintf("%s of the data message ha%s no key value, so %s attributes apply to no series: %s.",
                    if (length(owners) > 1L) paste(length(owners), "groups") else "A group",
                    if (length(owners) > 1L) "ve" else "s",
                    if (length(owners) > 1L) "their" else "its",
                    paste(named, collapse = "; ")), "groups")
}

# Data-set values fill every row of their data set that has none of its own.
apply_dataset_values <- function(cols, facts, set_ends) {
  mine <- which(facts$kind == 3L)
  starts <- c(0, set_ends) + 1
  for (i in mine) {
    set <- facts$set[i]
    if (set < 1L || set > length(set_ends) || set_ends[set] < starts[set]) next
    rows <- seq.int(starts[set], set_ends[set])
    column <- cols[[facts$id[i]]]
    fill <- rows[is.na(column[rows])]
    if (length(fill)) {
      column[fill] <- facts$value[i]
      cols[[facts$id[i]]] <- column
    }
  }
  cols
}
