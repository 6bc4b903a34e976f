# Reading a document from a URL: http and https through the curl package,
# file URLs through the ordinary file reading. The whole answer is held in
# memory and handed to the parser as raw bytes, so the encoding that the
# document declares holds and nothing is written to disk. Only a complete,
# successful answer in an XML media type is ever parsed.

# The most bytes a document may have: the parser takes its input length as
# a signed 32-bit integer.
max_document_bytes <- 2147483647

# Total time allowed for one download, in seconds, unless
# options(quax.timeout =) says otherwise. Big code lists from busy services
# can take minutes.
default_timeout <- 300

# Connecting takes at most this long (or the total, if that is shorter).
connect_timeout <- 30

# Of an error answer only this much is read: enough for an SDMX error
# message, and no reason to fetch a large error page.
error_body_bytes <- 1048576

# A progress display appears once a download has taken this long.
progress_after <- 2

# Reason phrases for answers that come without one (HTTP/2 sends none).
http_reasons <- c(
  "400" = "Bad Request", "401" = "Unauthorized", "403" = "Forbidden",
  "404" = "Not Found", "405" = "Method Not Allowed", "406" = "Not Acceptable",
  "408" = "Request Timeout", "410" = "Gone", "413" = "Content Too Large",
  "414" = "URI Too Long", "422" = "Unprocessable Content",
  "429" = "Too Many Requests", "500" = "Internal Server Error",
  "501" = "Not Implemented", "502" = "Bad Gateway",
  "503" = "Service Unavailable", "504" = "Gateway Timeout"
)

# TRUE for one string that starts with a URL scheme. One-letter schemes are
# left out: "C://data/x.xml" is a Windows path.
is_url <- function(x) {
  is.character(x) && length(x) == 1L && !is.na(x) &&
    grepl("^[A-Za-z][A-Za-z0-9+.-]+://", x)
}

url_scheme <- function(url) tolower(sub("://.*$", "", url))

# Reads the document at `url`. `limit` is the most bytes accepted (lowered
# only by the tests).
read_url <- function(url, limit = max_document_bytes) {
  scheme <- url_scheme(url)
  if (scheme == "file") return(read_file_url(url))
  if (!scheme %in% c("http", "https")) {
    stop(sprintf("Cannot read %s: quax_read() reads http, https and file URLs, not %s.",
                 url, scheme), call. = FALSE)
  }
  body <- http_get(url, accept_header(url), limit)
  doc <- .Call(quax_xml_read, body, FALSE)
  # Some services answer 200 with an SDMX error message instead of an
  # error status; that is a failure, not a document.
  if (identical(.Call(quax_xml_name, doc), "Error")) {
    errors <- sdmx_errors(doc)
    if (!is.null(errors)) {
      http_stop(sprintf("The service answered with an SDMX error message: %s\n%s", url,
                        sdmx_error_lines(errors)), as.character(url), errors = errors)
    }
  }
  doc
}

# A file URL of this machine ("file:///path" or "file://localhost/path")
# is read as the path it names, percent-escapes decoded.
read_file_url <- function(url) {
  rest <- sub("^[A-Za-z]+://", "", url)
  host <- sub("/.*$", "", rest)
  if (!tolower(host) %in% c("", "localhost") || !grepl("/", rest, fixed = TRUE)) {
    stop(sprintf("Cannot read %s: a file URL must name a file on this machine (file:///path).",
                 url), call. = FALSE)
  }
  path <- utils::URLdecode(sub("^[^/]*", "", rest))
  # "file:///C:/data/x.xml" names "C:/data/x.xml".
  if (grepl("^/[A-Za-z]:", path)) path <- substring(path, 2L)
  tryCatch(quax_read(path), error = function(e) {
    if (identical(conditionMessage(e), paste0("Cannot open XML file: ", path))) {
      stop("Cannot open XML file: ", url, call. = FALSE)
    }
    stop(e)
  })
}

# The Accept header: a query built by quax_query() asks for the structure
# media type of its API generation; any other URL offers the SDMX-ML
# structure types of both generations, then plain XML.
accept_header <- function(url) {
  # A data query carries the media type it asks for.
  accept <- attr(url, "accept", exact = TRUE)
  if (is.character(accept)) return(accept)
  api <- attr(url, "api", exact = TRUE)
  types <- if (inherits(url, "quax_query") && !is.null(api)) {
    rest_api[[api]]$accept
  } else {
    c(unlist(lapply(rest_api, `[[`, "accept"), use.names = FALSE),
      "application/xml", "text/xml")
  }
  # Preference by falling quality values, in the order given.
  q <- c("", sprintf(";q=%.1f", pmax(0.1, 1 - seq_len(length(types) - 1L) / 10)))
  paste0(types, q[seq_along(types)], collapse = ", ")
}

user_agent <- function() {
  sprintf("QUAXdata/%s (R %s; curl %s)", utils::packageVersion("QUAXdata"),
          getRversion(), curl::curl_version()$version)
}

# The total time allowed, from options(quax.timeout), checked; Inf waits
# as long as the service keeps the connection.
http_timeout <- function() {
  timeout <- getOption("quax.timeout", default_timeout)
  if (!is.numeric(timeout) || length(timeout) != 1L || is.na(timeout) || timeout <= 0) {
    stop("`quax.timeout` (an option) must be one positive number of seconds.", call. = FALSE)
  }
  timeout
}

# One curl handle per request.
http_handle <- function(accept, timeout) {
  h <- curl::new_handle()
  curl::handle_setheaders(h, Accept = accept, "User-Agent" = user_agent())
  # Only http and https, also after a redirect: a service must not be able
  # to send the client to a file:// or other URL. libcurl 7.85 replaced the
  # bit masks with lists by name.
  if (utils::compareVersion(curl::curl_version()$version, "7.85.0") >= 0) {
    curl::handle_setopt(h, protocols_str = "http,https", redir_protocols_str = "http,https")
  } else {
    curl::handle_setopt(h, protocols = 3L, redir_protocols = 3L)
  }
  curl::handle_setopt(
    h,
    followlocation = TRUE, maxredirs = 10L,
    # Every compression that this libcurl decodes.
    accept_encoding = "",
    # Inf: no total limit, which libcurl spells 0.
    timeout_ms = if (is.finite(timeout)) ceiling(timeout * 1000) else 0,
    connecttimeout_ms = ceiling(min(timeout, connect_timeout) * 1000)
  )
  h
}

# Downloads `url` and gives its body as one raw vector, or raises an error
# that names the URL. Only a complete 2xx answer in an XML media type comes
# back.
http_get <- function(url, accept, limit) {
  url_text <- as.character(url)
  handle <- http_handle(accept, http_timeout())
  chunks <- list()
  size <- 0
  progress <- new_progress(url_text)
  on.exit(progress$done())
  # One handler: a second one would also catch what the first re-raises.
  tryCatch({
    con <- curl::curl(url_text, handle = handle)
    on.exit(close(con), add = TRUE)
    # "f": a status of 400 or more is an answer to report, not a failure.
    open(con, "rbf")
    head <- curl::handle_data(handle)
    success <- is_success(head$status_code)
    # A successful answer that is not XML, or announced as larger than the
    # limit, is refused before its body is read. (libcurl's own size limit
    # is not used: it would also stop error answers, whose start we want.)
    # The count below catches answers of unannounced length and compressed
    # ones that grow past the limit.
    if (success && head$status_code != 204L) {
      check_media_type(url_text, head$type, NULL)
      if (isTRUE(announced_length(head$headers) > limit)) {
        http_stop(oversize_message(url_text, limit), url_text)
      }
    }
    while (isIncomplete(con)) {
      bytes <- readBin(con, "raw", 65536L)
      size <- size + length(bytes)
      if (length(bytes)) chunks[[length(chunks) + 1L]] <- bytes
      if (!success && size >= error_body_bytes) break
      if (size > limit) http_stop(oversize_message(url_text, limit), url_text)
      progress$update(size)
    }
  }, error = function(e) {
    if (inherits(e, "quax_error_http")) stop(e)
    http_stop(transfer_message(url_text, e), url_text)
  })
  body <- if (length(chunks) == 1L) chunks[[1L]] else unlist(chunks, use.names = FALSE)
  if (is.null(body)) body <- raw()
  res <- curl::handle_data(handle)
  status <- res$status_code
  if (status == 204L) {
    http_stop(sprintf("The service found nothing for the query (204 No Content): %s", url_text),
              url_text, status)
  }
  if (!is_success(status)) {
    errors <- sdmx_errors_in(body)
    http_stop(status_message(url_text, status, status_reason(res$headers, status), body, errors),
              url_text, status, errors)
  }
  check_media_type(url_text, res$type, body)
  body
}

is_success <- function(status) status >= 200L && status < 300L

# The Content-Length of the last answer (after redirects), or NA.
announced_length <- function(headers) {
  lines <- curl::parse_headers(headers)
  last <- max(c(0L, grep("^HTTP/", lines)))
  lines <- lines[seq_along(lines) > last]
  value <- sub("^[^:]*:\\s*", "", lines[grepl("^content-length:", lines, ignore.case = TRUE)])
  if (length(value)) suppressWarnings(as.numeric(value[1L])) else NA_real_
}

# Every failure to get an answer is quax_error_http with the URL and, where
# the service answered, the status (also quax_error_http_<status>). An SDMX
# error message adds quax_error_sdmx with its (first) code and text. A query
# that matched nothing is quax_error_no_data: 204 No Content, or SDMX error
# 100 "No Results Found" with a 404 or a successful status.
http_stop <- function(message, url, status = NA_integer_, errors = NULL) {
  code <- if (is.null(errors)) NA_character_ else errors$code[1L]
  no_data <- identical(as.integer(status), 204L) ||
    (identical(code, "100") && (is.na(status) || status == 404L))
  class <- c(if (no_data) "no_data", if (!is.null(errors)) "sdmx",
             if (!is.na(status)) paste0("http_", status), "http")
  fields <- list(url = url, status = as.integer(status))
  if (!is.null(errors)) fields <- c(fields, list(code = code, text = errors$text[1L]))
  do.call(quax_abort, c(list(message, class), fields))
}

oversize_message <- function(url, limit) {
  sprintf("The answer from %s is larger than %.0f bytes, the most a document may have; the download was stopped.",
          url, limit)
}

# A failed transfer, in words a user can act on. Newer versions of the curl
# package give the libcurl error as a condition class; older ones only as
# libcurl's own error text, whose wording has been stable for many years.
transfer_message <- function(url, e) {
  text <- conditionMessage(e)
  is <- function(class, pattern) {
    inherits(e, class) || grepl(pattern, text, ignore.case = TRUE)
  }
  if (is("curl_error_operation_timedout", "Timeout was reached|timed out")) {
    sprintf("No complete answer within %s seconds from %s\nA slow service may need more time: options(quax.timeout = seconds).",
            format(http_timeout()), url)
  } else if (is("curl_error_couldnt_resolve_host", "resolve host")) {
    host <- sub("[/:?#].*$", "", sub("^[^@]*@", "", sub("^[A-Za-z]+://", "", url)))
    sprintf("Cannot find the host %s (the name does not resolve): %s", host, url)
  } else if (is("curl_error_couldnt_connect", "connect to server|Failed to connect")) {
    sprintf("Cannot connect to the service (refused or unreachable): %s", url)
  } else if (is("curl_error_partial_file", "transfer closed|partial file")) {
    sprintf("The answer from %s broke off before its end; nothing of it was read.", url)
  } else {
    sprintf("Cannot read %s: %s", url, text)
  }
}

# The reason phrase of the last status line (after redirects), else the
# usual one for the code.
status_reason <- function(headers, status) {
  lines <- curl::parse_headers(headers)
  lines <- lines[grepl("^HTTP/", lines)]
  reason <- if (length(lines)) trimws(sub("^HTTP/\\S+\\s+\\d+\\s*", "", lines[length(lines)])) else ""
  if (!nzchar(reason)) reason <- unname(http_reasons[as.character(status)])
  if (is.na(reason)) "" else reason
}

# A non-2xx answer: the status, the SDMX error message of the body (or the
# body's start), and what a 404 from an SDMX service usually means.
status_message <- function(url, status, reason, body, errors) {
  text <- sprintf("The service answered %d%s: %s", status,
                  if (nzchar(reason)) paste0(" ", reason) else "", url)
  detail <- if (is.null(errors)) body_start(body) else sdmx_error_lines(errors)
  if (nzchar(detail)) text <- paste0(text, "\n", detail)
  if (status == 404L) {
    text <- paste0(text, "\nAn SDMX service answers 404 when nothing matches the query (no results).")
  }
  text
}

# The error messages of an SDMX-ML error document in a body, or NULL when
# the body is not one.
sdmx_errors_in <- function(body) {
  if (!length(body)) return(NULL)
  doc <- tryCatch(.Call(quax_xml_read, body, FALSE), error = function(e) NULL)
  if (is.null(doc)) NULL else sdmx_errors(doc)
}

# list(code, text) of each error message of a document, or NULL.
sdmx_errors <- function(doc) {
  errors <- .Call(quax_xml_find, doc, "ErrorMessage", FALSE)
  if (!length(errors)) return(NULL)
  list(code = .Call(quax_xml_attr, errors, "code", ""),
       text = vapply(errors, function(e) .Call(quax_xml_localized, e, "Text", "en", ""), ""))
}

# "SDMX error <code>: <text>", one line per error message.
sdmx_error_lines <- function(errors) {
  paste0("SDMX error ", errors$code, ": ", errors$text, collapse = "\n")
}

# The first few hundred characters of a body, blanks squeezed.
body_start <- function(body, n = 300L) {
  text <- rawToChar(body[seq_len(min(length(body), 4L * n))])
  text <- iconv(text, "UTF-8", "UTF-8", sub = "?")
  text <- trimws(gsub("[[:space:]]+", " ", text, useBytes = TRUE))
  if (nchar(text) > n) paste0(substr(text, 1L, n), "...") else text
}

# Refuses a successful answer that is not XML, naming the media type sent.
# An answer without a media type is taken when it looks like XML; `body` is
# NULL while it has not been read.
check_media_type <- function(url, type, body) {
  type <- if (is.null(type) || is.na(type)) "" else trimws(type)
  essence <- tolower(trimws(sub(";.*$", "", type)))
  what <- if (!nzchar(essence)) {
    if (is.null(body)) return(invisible())
    start <- rawToChar(body[seq_len(min(length(body), 1024L))])
    if (is_xml_text(start) && !looks_like_html(start)) return(invisible())
    "an answer without a media type that is not XML"
  } else if (grepl("html", essence, fixed = TRUE)) {
    sprintf("an HTML page (%s)", type)
  } else if (grepl("json", essence, fixed = TRUE)) {
    if (grepl("sdmx", essence, fixed = TRUE)) sprintf("SDMX-JSON (%s)", type)
    else sprintf("JSON (%s)", type)
  } else if (grepl("(^|[/+])xml$", essence)) {
    return(invisible())
  } else {
    sprintf("%s, which is not XML", type)
  }
  stop_not_xml(url, what)
}

stop_not_xml <- function(url, what) {
  http_stop(sprintf("The service sent %s instead of an SDMX-ML structure message: %s", what, url),
            url)
}

# `start`: the first bytes of the body, as a string.
looks_like_html <- function(start) {
  grepl("^(?:\\xef\\xbb\\xbf)?\\s*<(!doctype\\s+html|html)", start,
        ignore.case = TRUE, perl = TRUE, useBytes = TRUE)
}

# Progress of a download: the bytes received so far, shown on stderr in
# interactive sessions once it has taken more than a couple of seconds, and
# never under options(quax.progress = FALSE). Bytes rather than a share:
# the announced length of a compressed answer is not its decoded size.
new_progress <- function(url, enabled = progress_wanted(), start = Sys.time(),
                         out = stderr()) {
  width <- 0L
  update <- function(size) {
    if (!enabled) return(invisible())
    if (width == 0L && as.numeric(Sys.time() - start, units = "secs") < progress_after) {
      return(invisible())
    }
    line <- sprintf("Downloading %s: %s", url, format_bytes(size))
    # Blanks clear what is left of a longer earlier line.
    cat("\r", formatC(line, width = -width), file = out, sep = "")
    width <<- max(width, nchar(line))
    invisible()
  }
  done <- function() {
    if (width > 0L) cat("\n", file = out)
    invisible()
  }
  list(update = update, done = done)
}

progress_wanted <- function(is_interactive = interactive()) {
  is_interactive && !isFALSE(getOption("quax.progress"))
}

format_bytes <- function(n) {
  units <- c("B", "kB", "MB", "GB")
  i <- max(1L, min(length(units), floor(log(max(n, 1), 1000)) + 1L))
  if (i == 1L) sprintf("%.0f B", n) else sprintf("%.1f %s", n / 1000^(i - 1L), units[i])
}
