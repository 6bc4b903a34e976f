# SDMX-CSV 1.0 (first column DATAFLOW) and 2.0 (STRUCTURE, STRUCTURE_ID and
# maybe ACTION), read with data.table's fread(): every field as text, so
# codes such as "01" stay as written, and an empty field is missing. The
# columns that name the structure or the action are dropped; the rest stay
# in the file's order, or take the structure's order when one is given.
#
# fread() reads what it is given as best it can, so the bytes are first
# looked at once by the scanner of src/data/csv.cpp, which reads them as
# RFC 4180 has it: the header, the separator, and the first fault (bytes
# that are not UTF-8, a NUL, a row with more fields than the header, a
# quoted field that never ends), which is an error naming its line. A
# compressed file is decompressed in the same pass, and must end as its
# format says a stream ends.

# Columns that say which structure a row belongs to, or what to do with it.
csv_reference_columns <- c("DATAFLOW", "STRUCTURE", "STRUCTURE_ID", "ACTION")

read_csv_parts <- function(input, info) {
  read <- read_csv_table(input)
  table <- read$table
  header <- read$header
  # "ID: Name" (labels=both), "STRUCTURE[;]" (a sub-field separator),
  # "ATTR[]" (a component of several values). Each done only where the
  # header has it, and every column at once: a file may have very many.
  ids <- header
  labelled <- grepl(": ", header, fixed = TRUE)
  ids[labelled] <- sub(": .*$", "", ids[labelled])
  bracketed <- endsWith(ids, "]")
  ids[bracketed] <- sub("\\[.*\\]$", "", ids[bracketed])
  reference <- csv_reference(table, ids)
  keep <- !ids %in% csv_reference_columns
  # The columns, each followed by its label column where the header gives
  # names: built by position.
  slots <- rep(which(keep), 1L + labelled[keep])
  is_label <- duplicated(slots)
  names <- ids[slots]
  names[is_label] <- paste0(names[is_label], "_label")
  check_csv_names(names, header[slots])
  cols <- unclass(table)[slots]
  for (i in which(labelled[slots] & !is_label)) {
    # "CODE: Name" cells: the code, and the text after the first ": ".
    values <- cols[[i]]
    split <- regexpr(": ", values, fixed = TRUE)
    has <- !is.na(split) & split > 0L
    label <- rep(NA_character_, length(values))
    label[has] <- substring(values[has], split[has] + 2L)
    values[has] <- substring(values[has], 1L, split[has] - 1L)
    cols[[i]] <- values
    cols[[i + 1L]] <- label
  }
  names(cols) <- names
  measures <- unique(c("OBS_VALUE", info$measures))
  level <- ifelse(names %in% measures, 4L, 5L)
  rows <- nrow(table)
  list(columns = cols, level = level, seen = seq_along(cols),
       facts = list(kind = integer(), set = integer(), owner = integer(), id = character(),
                    value = character(), seen = integer()),
       set_ends = rows, rows = rows, reference = reference, csv = TRUE,
       action = if ("ACTION" %in% ids) table[[match("ACTION", ids)]])
}

# A header that repeats a column id is an error that names it, also where
# the repeat is a label column ("ID: Name") next to a column of its own.
check_csv_names <- function(names, cells) {
  twice <- unique(names[duplicated(names)])
  if (!length(twice)) return(invisible())
  cells <- unique(cells[names %in% twice])
  quax_abort(sprintf("Invalid SDMX-CSV: the header gives the column %s more than once (%s).",
                     paste(twice, collapse = ", "), paste0("\"", cells, "\"", collapse = ", ")),
             "xml", columns = twice)
}

# The table fread() reads, with the header as the scanner read it, after
# the scanner found the bytes fine: list(table, header).
read_csv_table <- function(input) {
  temp <- NULL
  on.exit(if (!is.null(temp)) unlink(temp))
  if (input$route == "file") {
    scanned <- scan_csv_file(input$value, input$path)
    temp <- scanned$temp
    source <- list(file = if (is.null(temp)) input$value else temp)
  } else {
    text <- input$value
    if (is.character(text) && Encoding(text) == "latin1") text <- enc2utf8(text)
    scanned <- list(scan = .Call(quax_csv_scan, .Call(quax_csv_scanner), text, TRUE))
  }
  scan <- scanned$scan
  stop_csv_fault(scan)
  # Raw bytes without a NUL, as the scan found them, make a string.
  if (input$route != "file") source <- list(text = if (is.raw(text)) rawToChar(text) else text)
  # fill: writers leave out the trailing empty fields of a row (a deletion
  # that names only the key, say); those fields are missing.
  args <- c(source, list(sep = scan$separator, quote = "\"", colClasses = "character", na.strings = "",
                         encoding = "UTF-8", data.table = FALSE, showProgress = FALSE, check.names = FALSE,
                         header = TRUE, skip = 0L, strip.white = FALSE, fill = TRUE, blank.lines.skip = TRUE))
  table <- tryCatch(do.call(data.table::fread, args), error = function(e) {
    quax_abort(paste0("Invalid SDMX-CSV: ", conditionMessage(e)), "xml")
  }, warning = function(w) {
    quax_abort(paste0("Invalid SDMX-CSV: ", conditionMessage(w)), "xml")
  })
  # What fread() made of the bytes must be what they hold.
  if (length(table) != length(scan$header) || nrow(table) != scan$rows) {
    quax_abort(sprintf("Invalid SDMX-CSV: the file holds %d columns and %.0f rows, of which %d and %d could be read.",
                       length(scan$header), scan$rows, length(table), nrow(table)), "xml")
  }
  names(table) <- scan$header
  list(table = mend_csv_fields(table, scan), header = scan$header)
}

# Quoted fields as RFC 4180 has them, where fread() leaves them as written:
# "" inside one is one quote, and a quoted empty field is missing like an
# empty one. Only the columns where the scanner saw either are touched.
mend_csv_fields <- function(table, scan) {
  for (i in which(scan$quoted_empty)) {
    column <- table[[i]]
    column[!is.na(column) & column == ""] <- NA_character_
    table[[i]] <- column
  }
  if (fread_keeps_doubled_quotes()) {
    for (i in which(scan$escaped)) table[[i]] <- gsub("\"\"", "\"", table[[i]], fixed = TRUE)
  }
  table
}

# Whether this data.table's fread() leaves "" inside a quoted field as two
# quotes (1.14 does), asked once a session.
csv_memo <- new.env(parent = emptyenv())
fread_keeps_doubled_quotes <- function() {
  if (is.null(csv_memo$doubled)) {
    probe <- data.table::fread(text = "a\n\"x\"\"y\"\n", colClasses = "character", data.table = FALSE,
                               showProgress = FALSE)
    csv_memo$doubled <- identical(probe$a, "x\"\"y")
  }
  csv_memo$doubled
}

# The first fault the scanner found, as an error naming its line.
stop_csv_fault <- function(scan) {
  if (scan$fault == 0L) return(invisible())
  line <- scan$line
  message <- switch(scan$fault,
    sprintf("line %.0f holds a NUL byte", line),
    sprintf("line %.0f holds bytes that are not UTF-8", line),
    if (scan$fields > 0) {
      sprintf("line %.0f has %.0f fields, more than the %.0f of the header", line, scan$fields, scan$columns)
    } else {
      sprintf("line %.0f has more fields than the header", line)
    },
    sprintf("the quoted field that begins on line %.0f has no closing quote", line))
  quax_abort(paste0("Invalid SDMX-CSV: ", message, "."), "xml", line = line)
}

# Scans a file, decompressing a gzip, bzip2 or xz file (known by its first
# bytes) into a temporary file for fread() in the same pass. Gives the scan
# and that file (NULL for a plain one). A compressed file that ends before
# its stream does is an error, never a shorter table.
scan_csv_file <- function(path, label) {
  kind <- compression_of(path)
  scanner <- .Call(quax_csv_scanner)
  con <- if (is.null(kind)) file(path, "rb", raw = TRUE) else gzfile(path, "rb")
  on.exit(close(con))
  temp <- NULL
  out <- NULL
  if (!is.null(kind)) {
    temp <- tempfile(fileext = ".csv")
    out <- file(temp, "wb")
    on.exit(if (!is.null(out)) close(out), add = TRUE)
  }
  written <- 0
  decoder_failed <- FALSE
  repeat {
    # R's decoders mostly stop at a damaged or cut stream without a word;
    # where one says so, the stream is damaged.
    chunk <- tryCatch(withCallingHandlers(readBin(con, "raw", 1048576L), warning = function(w) {
      decoder_failed <<- TRUE
      invokeRestart("muffleWarning")
    }), error = function(e) if (is.null(kind)) stop(e))
    if (is.null(chunk)) decoder_failed <- TRUE
    if (!length(chunk)) break
    written <- written + length(chunk)
    if (!is.null(out)) writeBin(chunk, out)
    if (!.Call(quax_csv_scan, scanner, chunk, FALSE)) break
  }
  scan <- .Call(quax_csv_scan, scanner, raw(), TRUE)
  if (!is.null(out)) {
    close(out)
    out <- NULL
    if (scan$fault == 0L && (decoder_failed || !stream_ends(path, kind, written, temp))) {
      unlink(temp)
      quax_abort(sprintf("Invalid SDMX-CSV: the %s stream of %s is cut short or damaged.", kind, label),
                 "xml", path = label)
    }
  }
  list(scan = scan, temp = temp)
}

# "gzip", "bzip2" or "xz" by the file's first bytes, else NULL.
compression_of <- function(path) {
  con <- file(path, "rb", raw = TRUE)
  on.exit(close(con))
  bytes <- readBin(con, "raw", 6L)
  if (length(bytes) >= 2L && bytes[1L] == as.raw(0x1f) && bytes[2L] == as.raw(0x8b)) return("gzip")
  if (length(bytes) >= 3L && identical(rawToChar(bytes[1:3]), "BZh")) return("bzip2")
  if (length(bytes) >= 6L && identical(bytes, as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00)))) return("xz")
  NULL
}

# The last `n` bytes of a file.
file_tail <- function(path, n) {
  size <- file.size(path)
  con <- file(path, "rb", raw = TRUE)
  on.exit(close(con))
  seek(con, max(0, size - n))
  readBin(con, "raw", n)
}

# Whether a compressed file ends as a whole stream of its kind does, the
# `written` decompressed bytes being in `temp`:
# gzip: its last member's trailer gives that member's size (modulo 2^32)
#   and CRC-32. One member: the size is all that was written. Several: the
#   CRC of the last bytes written, that member's, must be the trailer's.
# bzip2: a stream ends with the 48-bit end-of-stream mark and a 32-bit CRC,
#   then up to 7 bits to the byte.
# xz: a stream ends with its footer's "YZ", maybe padded with zeros.
stream_ends <- function(path, kind, written, temp) {
  switch(kind,
    gzip = {
      trailer <- as.numeric(file_tail(path, 8L))
      if (length(trailer) < 8L || file.size(path) < 18) return(FALSE)
      crc <- sum(trailer[1:4] * 256^(0:3))
      size <- sum(trailer[5:8] * 256^(0:3))
      if (written %% 2^32 == size) return(TRUE)
      if (size > written) return(FALSE)
      # A last member of 4 GiB or more is counted modulo 2^32.
      for (from in seq(written - size, 0, by = -2^32)) {
        if (file_crc32(temp, from) == crc) return(TRUE)
      }
      FALSE
    },
    bzip2 = {
      tail <- file_tail(path, 11L)
      if (length(tail) < 11L) return(FALSE)
      bits <- as.integer(unlist(lapply(tail, function(b) rev(rawToBits(b)))))
      mark <- as.integer(unlist(lapply(as.raw(c(0x17, 0x72, 0x45, 0x38, 0x50, 0x90)), function(b) rev(rawToBits(b)))))
      any(vapply(0:7, function(pad) identical(bits[(9L - pad):(56L - pad)], mark), NA))
    },
    xz = {
      tail <- file_tail(path, 64L)
      while (length(tail) >= 4L && all(tail[length(tail) - 0:3] == as.raw(0L))) tail <- tail[seq_len(length(tail) - 4L)]
      length(tail) >= 12L && identical(tail[length(tail) - 1:0], charToRaw("YZ"))
    })
}

# The CRC-32 of a file's bytes from `from` on.
file_crc32 <- function(path, from) {
  con <- file(path, "rb", raw = TRUE)
  on.exit(close(con))
  seek(con, from)
  crc <- 0
  repeat {
    chunk <- readBin(con, "raw", 1048576L)
    if (!length(chunk)) break
    crc <- .Call(quax_csv_crc32, chunk, crc)
  }
  crc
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
