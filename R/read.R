# Reading: what quax_read() accepts (a file path, a compressed file, raw
# bytes, XML text or a URL) made into a document. URLs are read here by
# scheme: http and https through the steps of http.R, file URLs as the file
# they name.

quax_read <- function(x) {
  check_source(x)
  if (is_url(x)) return(read_url(x))
  # check_source() has made a string one non-missing string; one that
  # starts as JSON does is text, not a path.
  if (is.character(x) && !is_xml_text(x) && !is_json_text(x)) {
    # The routine reads regular files only, and streams gzip, bzip2 and xz
    # files through a decompressing connection, whatever their name. A
    # pipe or a FIFO is read through a copy (streams.R). The routine names
    # the path it was given; a file error names the one the user wrote.
    path <- path.expand(x)
    copy <- stream_copy(path, x, answer_limit("structure"))
    if (!is.null(copy)) on.exit(unlink(copy))
    source <- if (is.null(copy)) path else copy
    return(read_or_name_json(node_read(source, TRUE, path = x), function() file_start(source)))
  }
  read_or_name_json(node_read(x, FALSE), function() {
    if (is.raw(x)) x[seq_len(min(length(x), 4096L))] else charToRaw(substr(x, 1L, 4096L))
  })
}

# A message that is not XML because it is JSON says what it is: SDMX-JSON
# structure messages are not read (the XML formats are), and SDMX-JSON data
# messages are read by quax_data(). `start` gives the first bytes, and is
# only called when the parse failed.
read_or_name_json <- function(read, start) {
  tryCatch(read, quax_error_xml = function(e) {
    bytes <- start()
    text <- if (length(bytes)) rawToChar(bytes[bytes != as.raw(0L)]) else ""
    if (!is_json_text(text)) stop(e)
    what <- if (grepl("\"dataSets\"", text, useBytes = TRUE)) {
      "an SDMX-JSON data message; read it with quax_data()"
    } else if (grepl("\"(structures|dataflows|codelists|conceptSchemes|dataStructures)\"", text, useBytes = TRUE)) {
      "an SDMX-JSON structure message, which is not read; structure messages are read in SDMX-ML (2.0, 2.1, 3.0, 3.1)"
    } else {
      "JSON, not an SDMX-ML structure message"
    }
    quax_abort(sprintf("Not an SDMX-ML message: %s.", what), "xml")
  })
}

# TRUE when the text's first non-blank character (after an optional UTF-8
# byte order mark) opens a JSON object, on the bytes as is_xml_text().
is_json_text <- function(x) {
  grepl("^(?:\\xef\\xbb\\xbf)?[ \\t\\r\\n]*\\{", x, perl = TRUE, useBytes = TRUE)
}

# Path of a sample file shipped with the package, or their names.
quax_example <- function(name = "sdmx-structure.xml") {
  check_string(name, "name", allow_null = TRUE)
  if (is.null(name)) {
    return(list.files(system.file("extdata", package = "QUAXdata")))
  }
  name <- check_utf8(name, "name")
  path <- system.file("extdata", name, package = "QUAXdata")
  if (!nzchar(path)) {
    quax_abort(sprintf("QUAXdata has no sample \"%s\"; its samples are %s.", name,
                       paste0("\"", quax_example(NULL), "\"", collapse = ", ")),
               "file", path = name)
  }
  path
}

# Accepts what the routines take as a node (NULL, a document or node handle,
# or a list of them for quax_attr() and quax_text()) and passes it on as is;
# character strings and raw vectors are read as a document first. Anything
# else also goes through unchanged, so the routine raises its own message.
as_quax_input <- function(x) {
  if (is.character(x) || is.raw(x)) quax_read(check_source(x, sys.call(sys.parent()))) else x
}

# Stops when `x` is a list: functions that read one element name their
# argument where the routine could only say what it expected.
check_one_node <- function(x, what, arg = "x") {
  if (!is.list(x)) return(invisible(x))
  quax_abort(sprintf("`%s` must be one %s, not a list of %d; take one with [[, e.g. %s[[1]].",
                     arg, what, length(x), arg), "argument", arg = arg)
}

# Stops unless `x` is one string or a raw vector, naming the argument as the
# user wrote it in the call given (the exported function's, not the native
# routine's own name for it).
check_source <- function(x, call = sys.call(sys.parent())) {
  if (is.raw(x) || (is.character(x) && length(x) == 1L && !is.na(x))) return(invisible(x))
  quax_abort("`x` must be one non-missing string or a raw vector.", "argument",
             arg = "x", call = call)
}

# TRUE when the string's first non-blank character (after an optional UTF-8
# byte order mark) is "<". Works on the bytes, so no encoding can make it
# fail, and the anchored pattern stops at the first non-blank byte.
is_xml_text <- function(x) {
  grepl("^(?:\\xef\\xbb\\xbf)?[ \\t\\r\\n]*<", x, perl = TRUE, useBytes = TRUE)
}

# ---- URLs ------------------------------------------------------------------------

# TRUE for one string that starts with a URL scheme. One-letter schemes are
# left out: "C://data/x.xml" is a Windows path. On the bytes, as
# is_xml_text(): R would otherwise convert a whole message given as text to
# wide characters first (a second for 24 MB), only to look at its start.
is_url <- function(x) {
  is.character(x) && length(x) == 1L && !is.na(x) &&
    grepl("^[A-Za-z][A-Za-z0-9+.-]+://", x, perl = TRUE, useBytes = TRUE)
}

url_scheme <- function(url) tolower(sub("://.*$", "", url))

# Reads the document at `url`. `limit` is the most bytes accepted (that of
# options(quax.max_bytes), or lower in the tests). A URL that carries its own Accept header (a query of
# quax_query()) asks for that; any other asks for SDMX-ML of any version.
# `kind` says whether a structure or a data message is asked for. An http
# or https answer comes from the cache where it can (cache.R); a request
# that is sent is tried again while the service is busy (retry.R).
read_url <- function(url, limit = answer_limit(kind), kind = "structure") {
  scheme <- url_scheme(url)
  if (scheme == "file") return(read_file_url(url))
  if (!scheme %in% c("http", "https")) {
    quax_abort(sprintf("Cannot read %s: quax_read() reads http, https and file URLs, not %s.",
                       display_url(url), escape_controls(scheme)), "argument", arg = "x")
  }
  progress <- new_progress(display_url(url))
  on.exit(progress$done())
  request <- http_request(url, accept = accept_header(url), limit = limit, kind = kind)
  cache_through(request, function(r) http_perform_retrying(r, progress), function(response) {
    progress$reading(length(response$body))
    http_document(response)
  })
}

# The Accept header a URL is read with: its own where it carries one (a
# query of quax_query()), else SDMX-ML of any version, then plain XML.
accept_header <- function(url) {
  accept <- attr(url, "accept", exact = TRUE)
  if (is.null(accept)) quality_header(sdmx_media_types()) else accept
}

# A file URL of this machine ("file:///path" or "file://localhost/path")
# is read as the path it names, percent-escapes decoded. A "%" that starts
# no escape, an escaped NUL byte or a path that is not UTF-8 is refused
# rather than read as some other file.
read_file_url <- function(url) {
  shown <- display_url(url)
  path <- file_url_path(url)
  tryCatch(quax_read(path), quax_error_file = function(e) {
    quax_abort(paste0("Cannot open XML file: ", shown), "file", path = shown)
  })
}

# The path a file URL names (quax_data() reads file URLs too).
file_url_path <- function(url) {
  shown <- display_url(url)
  rest <- sub("^[A-Za-z]+://", "", url)
  host <- sub("/.*$", "", rest)
  if (!tolower(host) %in% c("", "localhost") || !grepl("/", rest, fixed = TRUE)) {
    quax_abort(sprintf("Cannot read %s: a file URL must name a file on this machine (file:///path).",
                       shown), "argument", arg = "x")
  }
  bytes <- percent_bytes(enc2utf8(sub("^[^/]*", "", rest)))
  if (is.null(bytes) || any(bytes == as.raw(0L))) {
    quax_abort(sprintf("Cannot read %s: the path has a \"%%\" that is not followed by two hexadecimal digits, or an escaped NUL byte.",
                       shown), "argument", arg = "x")
  }
  path <- rawToChar(bytes)
  Encoding(path) <- "UTF-8"
  if (!validUTF8(path)) {
    quax_abort(sprintf("Cannot read %s: the path's escapes are not UTF-8.", shown),
               "argument", arg = "x")
  }
  # "file:///C:/data/x.xml" names "C:/data/x.xml".
  if (grepl("^/[A-Za-z]:", path)) path <- substring(path, 2L)
  path
}
