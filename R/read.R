# Reads a file path, compressed file, raw bytes, XML text or URL into a
# document.
quax_read <- function(x) {
  check_source(x)
  if (is_url(x)) return(read_url(x))
  # check_source() has made a string one non-missing string.
  if (is.character(x) && !is_xml_text(x)) {
    path <- path.expand(x)
    # The routine reads regular files only, and streams gzip, bzip2 and xz
    # files through a decompressing connection, whatever their name.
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
