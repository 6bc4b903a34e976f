# SDMX-CSV 1.0 (first column DATAFLOW) and 2.0 (STRUCTURE, STRUCTURE_ID and
# maybe ACTION), read with data.table's fread(): every field as text, so
# codes such as "01" stay as written, and an empty field is missing. The
# columns that name the structure or the action are dropped; the rest stay
# in the file's order, or take the structure's order when one is given.

# Columns that say which structure a row belongs to, or what to do with it.
csv_reference_columns <- c("DATAFLOW", "STRUCTURE", "STRUCTURE_ID", "ACTION")

read_csv_parts <- function(input, info) {
  table <- read_csv_table(input)
  header <- names(table)
  # "ID: Name" (labels=both), "STRUCTURE[;]" (a sub-field separator).
  ids <- sub("\\[.*\\]$", "", sub(": .*$", "", header))
  labelled <- grepl(": ", header, fixed = TRUE)
  reference <- csv_reference(table, ids)
  keep <- !ids %in% csv_reference_columns
  cols <- list()
  for (i in which(keep)) {
    values <- table[[i]]
    id <- ids[i]
    if (labelled[i]) {
      # "CODE: Name" cells: the code, and the text after the first ": ".
      split <- regexpr(": ", values, fixed = TRUE)
      has <- !is.na(split) & split > 0L
      label <- rep(NA_character_, length(values))
      label[has] <- substring(values[has], split[has] + 2L)
      values[has] <- substring(values[has], 1L, split[has] - 1L)
      cols[[id]] <- values
      cols[[paste0(id, "_label")]] <- label
    } else {
      cols[[id]] <- values
    }
  }
  measures <- unique(c("OBS_VALUE", info$measures))
  level <- ifelse(names(cols) %in% measures, 4L, 5L)
  rows <- nrow(table)
  list(columns = cols, level = level, seen = seq_along(cols),
       facts = list(kind = integer(), set = integer(), owner = integer(), id = character(),
                    value = character(), seen = integer()),
       set_ends = rows, rows = rows, reference = reference, csv = TRUE,
       action = if ("ACTION" %in% ids) table[[match("ACTION", ids)]])
}

# The field separator: the first of the ones SDMX-CSV allows that the
# header holds outside a sub-field separator in brackets ("STRUCTURE[;]").
# fread's own guess can take a blank in "ID: Name" headers for one.
csv_separator <- function(start) {
  text <- rawToChar(start[start != as.raw(0L)])
  first <- sub("[\r\n].*$", "", text, useBytes = TRUE)
  first <- gsub("\\[[^]]*\\]", "", first, useBytes = TRUE)
  at <- regexpr("[,;\t|]", first, useBytes = TRUE)
  if (at > 0L) substr(first, at, at) else ","
}

read_csv_table <- function(input) {
  start <- switch(input$route,
                  file = file_start(input$value),
                  raw = input$value[seq_len(min(length(input$value), 4096L))],
                  charToRaw(substr(input$value, 1L, 4096L)))
  # fill: writers leave out the trailing empty fields of a row (a deletion
  # that names only the key, say); those fields are missing.
  args <- list(sep = csv_separator(start), colClasses = "character", na.strings = "", encoding = "UTF-8",
               data.table = FALSE, showProgress = FALSE, check.names = FALSE, header = TRUE,
               strip.white = FALSE, fill = TRUE)
  if (input$route == "file") {
    path <- input$value
    if (is_compressed(start_raw(path))) {
      # fread decompresses by file name and not every kind; decompress
      # through R's connection, which knows them all by content.
      temp <- tempfile(fileext = ".csv")
      on.exit(unlink(temp))
      from <- gzfile(path, "rb")
      to <- file(temp, "wb")
      repeat {
        chunk <- readBin(from, "raw", 1048576L)
        if (!length(chunk)) break
        writeBin(chunk, to)
      }
      close(from)
      close(to)
      path <- temp
    }
    args$file <- path
  } else {
    text <- if (is.raw(input$value)) rawToChar(input$value) else input$value
    args$text <- text
  }
  table <- tryCatch(do.call(data.table::fread, args), error = function(e) {
    quax_abort(paste0("Invalid SDMX-CSV: ", conditionMessage(e)), "xml")
  }, warning = function(w) {
    quax_abort(paste0("Invalid SDMX-CSV: ", conditionMessage(w)), "xml")
  })
  table
}

start_raw <- function(path) {
  con <- file(path, "rb", raw = TRUE)
  on.exit(close(con))
  readBin(con, "raw", 6L)
}

is_compressed <- function(bytes) {
  if (length(bytes) < 3L) return(FALSE)
  (bytes[1L] == as.raw(0x1f) && bytes[2L] == as.raw(0x8b)) ||
    identical(rawToChar(bytes[1:3]), "BZh") ||
    (length(bytes) >= 6L && identical(bytes[1:6], as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00))))
}

# The structure of the first row: DATAFLOW (1.0) names a dataflow;
# STRUCTURE says which kind STRUCTURE_ID names (2.0).
csv_reference <- function(table, ids) {
  none <- list(class = "", agency = "", id = "", version = "")
  if (!nrow(table)) return(none)
  cell <- function(id) {
    i <- match(id, ids)
    if (is.na(i)) return("")
    value <- table[[i]][1L]
    if (is.na(value)) "" else sub(": .*$", "", value)
  }
  target <- cell("DATAFLOW")
  class <- "Dataflow"
  if (!nzchar(target)) {
    target <- cell("STRUCTURE_ID")
    class <- switch(tolower(cell("STRUCTURE")), dataflow = "Dataflow", datastructure = "DataStructure",
                    dataprovision = "ProvisionAgreement", "")
  }
  parts <- regmatches(target, regexec("^([^:()]+):([^:()]+)(?:\\(([^()]*)\\))?$", target))[[1L]]
  if (!length(parts)) return(none)
  list(class = class, agency = parts[2L], id = parts[3L], version = parts[4L])
}

# Without a structure, CSV columns keep the file's order: only the measure
# rule applies.
csv_data_frame <- function(parts) {
  cols <- parts$columns
  for (i in which(parts$level == 4L)) cols[[i]] <- as_measure(cols[[i]])
  data_frame_of(cols, parts$rows)
}
