# Reads a file path, compressed file, raw bytes, XML text or URL into a
# document.
quax_read <- function(x) {
  check_source(x)
  if (is_url(x)) return(read_url(x))
  if (is.character(x) && length(x) == 1L && !is.na(x) && !is_xml_text(x)) {
    path <- path.expand(x)
    if (grepl("\\.(gz|bz2|xz)$", path, ignore.case = TRUE)) {
      return(.Call(quax_xml_read, read_compressed(path, x), FALSE))
    }
    if (identical(path, x)) return(.Call(quax_xml_read, path, TRUE))
    # The routine names the path it was given; report the one the user wrote.
    return(tryCatch(.Call(quax_xml_read, path, TRUE), error = function(e) {
      if (startsWith(conditionMessage(e), "Cannot open XML file: ")) {
        stop("Cannot open XML file: ", x, call. = FALSE)
      }
      stop(e)
    }))
  }
  .Call(quax_xml_read, x, FALSE)
}

# Path of a sample file shipped with the package, or their names.
quax_example <- function(name = "sdmx-structure.xml") {
  if (!is.null(name) && !(is.character(name) && length(name) == 1L && !is.na(name))) {
    stop("`name` must be one non-missing string or NULL.")
  }
  if (is.null(name)) {
    return(list.files(system.file("extdata", package = "QUAXdata")))
  }
  system.file("extdata", name, package = "QUAXdata", mustWork = TRUE)
}

# TRUE when the string's first non-blank character (after an optional UTF-8
# byte order mark) is "<". Works on the bytes, so no encoding can make it
# fail, and the anchored pattern stops at the first non-blank byte.
is_xml_text <- function(x) {
  grepl("^(?:\\xef\\xbb\\xbf)?[ \\t\\r\\n]*<", x, perl = TRUE, useBytes = TRUE)
}

# All bytes of a gzip, bzip2 or xz compressed file, decompressed. `given` is
# the path as the user wrote it, for the error message.
read_compressed <- function(path, given) {
  cannot_open <- function(...) {
    stop("Cannot open XML file: ", given, call. = FALSE)
  }
  if (!file.exists(path) || dir.exists(path)) cannot_open()
  con <- tryCatch(gzfile(path, open = "rb"), error = cannot_open,
                  warning = cannot_open)
  on.exit(close(con))
  chunks <- list()
  size <- min(max(65536, 4 * file.size(path)), 2^26)
  repeat {
    chunk <- readBin(con, "raw", n = size)
    if (length(chunk) == 0L) break
    chunks[[length(chunks) + 1L]] <- chunk
    size <- min(2 * size, 2^26)
  }
  if (length(chunks) == 0L) return(raw())
  if (length(chunks) == 1L) return(chunks[[1L]])
  unlist(chunks, use.names = FALSE)
}
