# Data written as SDMX-CSV, 1.0 (a DATAFLOW column) or 2.0 (STRUCTURE,
# STRUCTURE_ID and ACTION), so that quax_data() reads the file back into
# the same frame. data.table's fwrite() writes the fields: it quotes, as
# RFC 4180 has it, every field that holds the separator, a quote or a line
# break (a quote inside doubled), writes NA as an empty field and writes
# no byte-order mark. What fwrite() would not do as SDMX needs is done
# before: doubles are made text by the native quax_csv_numbers() (the
# shortest text that reads back as the same double; fwrite() keeps 15
# significant digits, which often do not), INF and -INF as xs:double writes
# infinities; text is made UTF-8.

quax_write_csv <- function(data, file, structure = NULL, dataflow = NULL, version = "2.0", labels = "id",
                           language = "en") {
  check_frame(data)
  check_output(file)
  version <- check_choice(version, c("1.0", "2.0"), "version")
  labels <- check_choice(labels, c("id", "both"), "labels")
  check_string(language)
  if (labels == "both" && is.null(structure)) {
    stop_argument("labels", "`labels = \"both\"` needs `structure`, whose components and code lists give the names.")
  }
  reserved <- intersect(names(data), c("DATAFLOW", "STRUCTURE", "STRUCTURE_ID"))
  if (length(reserved)) {
    stop_argument("data", sprintf("`data` has a column %s, which SDMX-CSV keeps for the structure the rows belong to.",
                                  reserved[1L]))
  }
  listed <- names(data)[vapply(data, is.list, NA)]
  if (length(listed)) {
    stop_argument("data", sprintf("`data` has a list column, %s, which a CSV field cannot hold.", listed[1L]))
  }
  target <- if (!is.null(structure)) data_target(data, structure, dataflow, language)
  ref <- csv_target_reference(data, target, dataflow, version)
  n <- nrow(data)
  name <- if (labels == "both" && nzchar(target$name)) paste0(ref$reference, ": ", target$name) else ref$reference
  cols <- if (version == "1.0") {
    list(DATAFLOW = rep(name, n))
  } else {
    list(STRUCTURE = rep(ref$class, n), STRUCTURE_ID = rep(name, n), ACTION = csv_action_letters(data[["ACTION"]], n))
  }
  order <- csv_column_order(data, target, labels, version)
  fields <- lapply(order, function(id) csv_field(data[[id]], id, target, labels, data[[paste0(id, "_label")]]))
  headers <- vapply(order, csv_header, "", target = target, labels = labels, version = version, USE.NAMES = FALSE)
  out <- c(cols, stats::setNames(fields, headers))
  write_csv_fields(data_frame_of(out, n), file)
  invisible(file)
}

# ---- what is written --------------------------------------------------------------

# The reference of the rows: list(class ("dataflow" or "datastructure"),
# reference "AGENCY:ID(VERSION)"), from the structure (which `dataflow`
# or the frame's own dataflow picks), else `dataflow`, else the frame's.
csv_target_reference <- function(data, target, dataflow, version) {
  if (!is.null(target)) {
    if (version == "1.0" && target$class != "dataflow") {
      stop_argument("dataflow", sprintf("SDMX-CSV 1.0 names a dataflow, and `structure` holds the data structure %s but no dataflow: write version \"2.0\", or give a structure with its dataflow.",
                                        target$reference))
    }
    return(list(class = target$class, reference = target$reference))
  }
  given <- !is.null(dataflow)
  dataflow <- check_dataflow(dataflow)
  if (is.null(dataflow)) dataflow <- frame_dataflow(data)
  if (is.null(dataflow)) {
    stop_argument("dataflow", "SDMX-CSV names the dataflow of its rows, and `data` does not say which it is: give `dataflow` (\"AGENCY:ID(VERSION)\") or `structure`.")
  }
  if (!grepl(csv_reference_form, dataflow)) {
    stop_argument(if (given) "dataflow" else "data", sprintf("The dataflow %s is not of the form \"AGENCY:ID(VERSION)\" that SDMX-CSV writes.",
                                                              encodeString(dataflow, quote = "\"")))
  }
  list(class = "dataflow", reference = dataflow)
}

# The columns of `data` to write, in order: with a structure, its
# components (dimensions, time, measures, attributes), each followed by
# its label column unless labels = "both" writes the labels in the cells,
# then the others as in `data`; without, all as in `data`. SDMX-CSV 2.0
# gives the action in its own column.
csv_column_order <- function(data, target, labels, version) {
  columns <- names(data)
  if (version == "2.0") columns <- setdiff(columns, "ACTION")
  if (is.null(target)) return(columns)
  parts <- target$parts
  ids <- unlist(lapply(c("dimension", "time", "measure", "attribute"), function(role) parts$id[parts$role == role]))
  ids <- ids[ids %in% columns]
  label_of <- paste0(ids, "_label")
  if (labels == "both") {
    columns <- setdiff(columns, label_of)
    label_of[] <- NA_character_
  }
  label_of[!label_of %in% columns] <- NA_character_
  first <- as.vector(rbind(ids, label_of))
  first <- first[!is.na(first)]
  c(first, setdiff(columns, first))
}

# A column's header: its id, or with labels = "both" a component's id and
# name (SDMX-CSV 1.0 always calls its measure OBS_VALUE).
csv_header <- function(id, target, labels, version) {
  if (labels != "both") return(id)
  at <- match(id, target$parts$id)
  if (is.na(at) || !nzchar(target$parts$name[at]) || (version == "1.0" && target$parts$role[at] == "measure")) return(id)
  paste0(id, ": ", target$parts$name[at])
}

# A column as fwrite() is to write it: numbers made text that reads back
# exactly, text in UTF-8 and, with labels = "both", each code of a coded
# component followed by its name ("A: Name"; the codes of a value of
# several each so, "A: Name;B: Other"): the name its code list gives, else
# the one in the frame's label column (`named`, quax_data(labels = TRUE)'s,
# which also knows the codes of lists the structure does not carry).
csv_field <- function(values, id, target, labels, named) {
  if (is.factor(values)) values <- as.character(values)
  if (is.double(values) && !inherits(values, c("Date", "POSIXt", "difftime"))) return(.Call(quax_csv_numbers, values))
  if (!is.character(values)) return(values)
  values <- utf8_field(values, id)
  at <- if (labels == "both") match(id, target$parts$id) else NA_integer_
  if (is.na(at)) return(values)
  codes <- target$codes[[at]]
  if (is.null(codes) && is.character(named)) codes <- named_codes(values, utf8_field(named, paste0(id, "_label")))
  if (is.null(codes)) return(values)
  distinct <- unique(values)
  labelled <- vapply(strsplit(distinct, ";", fixed = TRUE), function(parts) {
    name <- codes$label[match(parts, codes$code)]
    paste(ifelse(is.na(name) | !nzchar(name), parts, paste0(parts, ": ", name)), collapse = ";")
  }, "")
  labelled[is.na(distinct)] <- NA_character_
  labelled[match(values, distinct)]
}

# The codes and names of a frame's label column: each value's codes with
# the names its label gives, joined alike for a value of several.
named_codes <- function(values, named) {
  given <- !is.na(values) & !is.na(named) & !duplicated(values)
  code <- strsplit(values[given], ";", fixed = TRUE)
  name <- strsplit(named[given], ";", fixed = TRUE)
  fits <- lengths(code) == lengths(name)
  list(code = unlist(code[fits]), label = unlist(name[fits]))
}

# Text as UTF-8, or an error naming the column whose text is not.
utf8_field <- function(values, id) {
  converted <- enc2utf8(values)
  if (!all(validUTF8(converted))) {
    stop_argument("data", sprintf("The column %s of `data` holds text that is not valid UTF-8 (or marked in its encoding).", id))
  }
  converted
}

# SDMX-CSV 2.0 actions as letters: the words of quax_data(history = TRUE)
# (or letters already), "I" (information) for rows of a frame without
# actions; others as written.
csv_action_letters <- function(action, n) {
  if (is.null(action)) return(rep("I", n))
  action <- as.character(action)
  letters <- names(csv_actions)[match(tolower(action), tolower(csv_actions))]
  ifelse(is.na(letters), action, letters)
}

# ---- writing ------------------------------------------------------------------

check_output <- function(file) {
  if (is_string(file) && nzchar(file)) return(invisible(file))
  if (inherits(file, "connection")) return(invisible(file))
  stop_argument("file", "`file` must be a path (one non-empty string) or a connection.")
}

# The table written by fwrite() to a path, or to a connection through a
# temporary file (fwrite() writes only to files), copied in blocks: as bytes
# to a binary connection, as text written byte for byte to a text one. A
# connection that is not open is opened for the copy and closed after.
write_csv_fields <- function(table, file) {
  args <- list(table, quote = "auto", sep = ",", eol = "\n", na = "", qmethod = "double",
               dateTimeAs = "ISO", bom = FALSE, showProgress = FALSE, logical01 = FALSE)
  if (!inherits(file, "connection")) {
    do.call(data.table::fwrite, c(args, list(file = path.expand(file))))
    return(invisible())
  }
  temp <- tempfile(fileext = ".csv")
  on.exit(unlink(temp))
  do.call(data.table::fwrite, c(args, list(file = temp)))
  if (!isOpen(file)) {
    open(file, "wb")
    on.exit(close(file), add = TRUE)
  }
  binary <- summary(file)$text == "binary"
  input <- file(temp, "rb")
  on.exit(close(input), add = TRUE, after = FALSE)
  repeat {
    chunk <- readBin(input, "raw", 1048576L)
    if (!length(chunk)) break
    if (binary) writeBin(chunk, file) else writeLines(rawToChar(chunk), file, sep = "", useBytes = TRUE)
  }
  invisible()
}
