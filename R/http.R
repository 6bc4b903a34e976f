# HTTP in three steps, each a value handed to the next:
#   http_request()  what to ask for: the URL, its Accept header, the time
#                   allowed and the most bytes taken
#   http_perform()  one transfer through the curl package; gives the
#                   response (status, reason, media type, body)
#   http_check() /  the response judged: only a complete, successful answer
#   http_document() in an XML media type is ever parsed, and an SDMX error
#                   message is a failure, not a document
# The whole answer is held in memory and handed to the parser as raw bytes,
# so the encoding that the document declares holds and nothing is written to
# disk. Nothing here knows how queries are built: a caller passes the Accept
# header it wants.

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

# ---- the request ---------------------------------------------------------------

http_request <- function(url, accept, timeout = http_timeout(), limit = max_document_bytes) {
  list(url = as.character(url), accept = accept, timeout = timeout, limit = limit)
}

# An Accept header that prefers `types` by falling quality values, in the
# order given.
quality_header <- function(types) {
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
    quax_abort("`quax.timeout` (an option) must be one positive number of seconds.",
               "argument", arg = "quax.timeout")
  }
  timeout
}

# One curl handle per request.
http_handle <- function(request) {
  timeout <- request$timeout
  h <- curl::new_handle()
  curl::handle_setheaders(h, Accept = request$accept, "User-Agent" = user_agent())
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

# ---- the transfer ----------------------------------------------------------------

# Performs the request. A successful answer that is not XML, or larger than
# the request's limit, is refused as soon as that shows; an error answer is
# read only as far as error_body_bytes. Gives the response: url, status,
# reason, media type and body (raw).
http_perform <- function(request) {
  url <- request$url
  limit <- request$limit
  handle <- http_handle(request)
  chunks <- list()
  size <- 0
  progress <- new_progress(url)
  on.exit(progress$done())
  # One handler: a second one would also catch what the first re-raises.
  tryCatch({
    con <- curl::curl(url, handle = handle)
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
      check_media_type(url, head$type, NULL)
      if (isTRUE(announced_length(head$headers) > limit)) {
        http_abort_oversize(url, limit)
      }
    }
    while (isIncomplete(con)) {
      bytes <- readBin(con, "raw", 65536L)
      size <- size + length(bytes)
      if (length(bytes)) chunks[[length(chunks) + 1L]] <- bytes
      if (!success && size >= error_body_bytes) break
      if (size > limit) http_abort_oversize(url, limit)
      progress$update(size)
    }
  }, error = function(e) {
    if (inherits(e, "quax_error")) stop(e)
    transfer_abort(url, e, request$timeout)
  })
  body <- if (length(chunks) == 1L) chunks[[1L]] else unlist(chunks, use.names = FALSE)
  if (is.null(body)) body <- raw()
  res <- curl::handle_data(handle)
  list(url = url, status = res$status_code, reason = status_reason(res$headers, res$status_code),
       type = res$type, body = body)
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

# The reason phrase of the last status line (after redirects), else the
# usual one for the code.
status_reason <- function(headers, status) {
  lines <- curl::parse_headers(headers)
  lines <- lines[grepl("^HTTP/", lines)]
  reason <- if (length(lines)) trimws(sub("^HTTP/\\S+\\s+\\d+\\s*", "", lines[length(lines)])) else ""
  if (!nzchar(reason)) reason <- unname(http_reasons[as.character(status)])
  if (is.na(reason)) "" else reason
}

# ---- the response ------------------------------------------------------------------

# The body of a complete 2xx answer in an XML media type, or an error that
# names the URL.
http_check <- function(response) {
  url <- response$url
  status <- response$status
  if (status == 204L) {
    http_abort(sprintf("The service found nothing for the query (204 No Content): %s", url),
               url, status)
  }
  if (!is_success(status)) {
    errors <- sdmx_error_table(response$body)
    http_abort(status_message(url, status, response$reason, response$body, errors),
               url, status, if (!is.null(errors)) "sdmx",
               code = errors$code, text = errors$text)
  }
  check_media_type(url, response$type, response$body)
  response$body
}

# The document of the response. Some services answer 200 with an SDMX error
# message instead of an error status; that is a failure, not a document.
http_document <- function(response) {
  doc <- node_read(http_check(response), FALSE)
  if (identical(node_name(doc), "Error")) {
    errors <- sdmx_error_messages(doc)
    if (!is.null(errors)) {
      http_abort(sprintf("The service answered with an SDMX error message: %s\n%s",
                         response$url, sdmx_error_lines(errors)),
                 response$url, response$status, "sdmx", code = errors$code, text = errors$text)
    }
  }
  doc
}

# An HTTP failure: classes quax_error_http_<status> (when there is one),
# then those of `class`, then quax_error_http. A query that matched nothing
# is also quax_error_no_data, first: 204 No Content, or SDMX error 100 ("No
# Results Found") with a 404 or in a successful answer.
http_abort <- function(message, url, status = NA_integer_, class = NULL, ...) {
  status <- as.integer(status)
  code <- list(...)$code
  no_data <- identical(status, 204L) ||
    (identical(code[1L], "100") && (is.na(status) || status == 404L || is_success(status)))
  quax_abort(message, c(if (no_data) "no_data", if (!is.na(status)) paste0("http_", status),
                        class, "http"),
             url = url, status = status, ...)
}

http_abort_oversize <- function(url, limit) {
  quax_abort(sprintf("The answer from %s is larger than %.0f bytes, the most a document may have; the download was stopped.",
                     url, limit), c("too_large", "http"), url = url, status = NA_integer_)
}

# A failed transfer, in words a user can act on. Newer versions of the curl
# package give the libcurl error as a condition class; older ones only as
# libcurl's own error text, whose wording has been stable for many years.
transfer_abort <- function(url, e, timeout) {
  text <- conditionMessage(e)
  is <- function(class, pattern) {
    inherits(e, class) || grepl(pattern, text, ignore.case = TRUE)
  }
  if (is("curl_error_operation_timedout", "Timeout was reached|timed out")) {
    http_abort(sprintf("No complete answer within %s seconds from %s\nA slow service may need more time: options(quax.timeout = seconds).",
                       format(timeout), url), url, class = "timeout")
  } else if (is("curl_error_couldnt_resolve_host", "resolve host")) {
    host <- sub("[/:?#].*$", "", sub("^[^@]*@", "", sub("^[A-Za-z]+://", "", url)))
    http_abort(sprintf("Cannot find the host %s (the name does not resolve): %s", host, url), url)
  } else if (is("curl_error_couldnt_connect", "connect to server|Failed to connect")) {
    http_abort(sprintf("Cannot connect to the service (refused or unreachable): %s", url), url)
  } else if (is("curl_error_partial_file", "transfer closed|partial file")) {
    http_abort(sprintf("The answer from %s broke off before its end; nothing of it was read.", url), url)
  } else {
    http_abort(sprintf("Cannot read %s: %s", url, text), url)
  }
}

# A non-2xx answer: the status, the SDMX error message of the body (or the
# body's start), and what a 404 from an SDMX service usually means.
status_message <- function(url, status, reason, body, errors = sdmx_error_table(body)) {
  text <- sprintf("The service answered %d%s: %s", status,
                  if (nzchar(reason)) paste0(" ", reason) else "", url)
  detail <- if (is.null(errors)) body_start(body) else sdmx_error_lines(errors)
  if (nzchar(detail)) text <- paste0(text, "\n", detail)
  if (status == 404L) {
    text <- paste0(text, "\nAn SDMX service answers 404 when nothing matches the query (no results).")
  }
  text
}

# The codes and texts of the error messages of an SDMX-ML error document in
# `body`, or NULL when the body is not one.
sdmx_error_table <- function(body) {
  if (!length(body)) return(NULL)
  doc <- tryCatch(node_read(body, FALSE), quax_error = function(e) NULL)
  if (is.null(doc)) NULL else sdmx_error_messages(doc)
}

# The codes and texts of the error messages of an SDMX-ML error document,
# or NULL when it has none.
sdmx_error_messages <- function(doc) {
  errors <- node_find(doc, "ErrorMessage", FALSE)
  if (!length(errors)) return(NULL)
  list(code = node_attr(errors, "code", ""),
       text = vapply(errors, function(e) node_localized(e, "Text", "en", ""), "", USE.NAMES = FALSE))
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
  http_abort(sprintf("The service sent %s instead of an SDMX-ML structure message: %s", what, url),
             url, class = "xml")
}

# `start`: the first bytes of the body, as a string.
looks_like_html <- function(start) {
  grepl("^(?:\\xef\\xbb\\xbf)?\\s*<(!doctype\\s+html|html)", start,
        ignore.case = TRUE, perl = TRUE, useBytes = TRUE)
}

# The body at `url` as one raw vector: the three steps in one call.
http_get <- function(url, accept, limit = max_document_bytes) {
  http_check(http_perform(http_request(url, accept = accept, limit = limit)))
}

# Earlier names, kept for code written against them.
http_stop <- function(message, url = NA_character_) http_abort(message, url)
sdmx_errors <- function(doc) {
  errors <- sdmx_error_messages(doc)
  if (is.null(errors)) NULL else sdmx_error_lines(errors)
}
sdmx_error_text <- function(body) {
  errors <- sdmx_error_table(body)
  if (is.null(errors)) NULL else sdmx_error_lines(errors)
}
