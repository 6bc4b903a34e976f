# HTTP in three steps, each a value handed to the next:
#   http_request()  what to ask for: the URL, its Accept header, the time
#                   allowed, the most bytes taken, more headers (those of
#                   a revalidation), the kind of message asked for and
#                   whether its body goes to a file
#   http_perform()  one transfer through the curl package; gives the
#                   response (status, reason, media type, headers, body);
#                   http_perform_retrying() tries again while the service
#                   is busy (retry.R)
#   http_check() /  the response judged: only a complete, successful answer
#   http_document() in an XML media type is ever parsed, and an SDMX error
#                   message is a failure, not a document
# A structure answer is held in memory and handed to the parser as raw
# bytes, so the encoding that the document declares holds. A data answer
# (`to_file`) is written to a file as it comes, so that its size costs
# disk, not memory: the reader streams the file. Error answers stay small
# and in memory either way, for their SDMX error text. Nothing here knows
# how queries are built: a caller passes the Accept header it wants.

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

# The most bytes of headers (of every answer on the way through redirects)
# and trailers (the headers a chunked answer may send after its body) taken
# from one transfer. Real answers have a few kilobytes; without a limit a
# service that keeps sending trailer lines fills the memory.
header_bytes_limit <- 2097152

# The one compression asked for. libcurl's own decoding is switched off:
# it decodes whatever the answer says it is in (zstd and brotli too, asked
# for or not) into memory at once, so that a few kilobytes of zstd become
# gigabytes before the first byte is counted. gzip is decoded here, in
# pieces, and stops at the limit.
accepted_encoding <- "gzip"

# The longest total time limit libcurl takes: it keeps the limit in
# milliseconds in a C int (about 24.8 days), whether given in seconds or in
# milliseconds. Longer finite limits are cut to it.
max_timeout_ms <- .Machine$integer.max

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

# `kind`: "structure" or "data", for the cache, which keeps data answers
# only when asked to. `check`: what refuses a media type as the answer
# starts, check_media_type() when NULL. `credentials`: those of the
# provider the URL belongs to (auth.R), added only as the request is sent.
# `to_file`: a successful body is written to a file in `dir` (the cache
# directory sets it, so that the file can join the cache without a copy;
# else the session's temporary directory).
http_request <- function(url, accept, timeout = http_timeout(), limit = max_document_bytes,
                         kind = "structure", headers = character(), check = NULL,
                         credentials = auth_credentials(as.character(url)), to_file = FALSE) {
  list(url = as.character(url), accept = accept, timeout = timeout, limit = limit,
       kind = kind, headers = headers, check = check, credentials = credentials,
       to_file = to_file, dir = NULL)
}

# The most bytes an answer may have, from options(quax.max_bytes) when it is
# set: a structure answer never more than the parser takes
# (max_document_bytes), a data answer, which the reader streams from a
# file, as many as the option allows (any number by default).
answer_limit <- function(kind = "structure") {
  value <- getOption("quax.max_bytes")
  if (is.null(value)) return(if (identical(kind, "data")) Inf else max_document_bytes)
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value <= 0) {
    quax_abort("`quax.max_bytes` (an option) must be one positive number of bytes (Inf for no limit).",
               "argument", arg = "quax.max_bytes")
  }
  value <- as.numeric(value)
  if (identical(kind, "data")) value else min(value, max_document_bytes)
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

# One curl handle per request. Nothing here sets a proxy: libcurl takes
# http_proxy, https_proxy and no_proxy from the environment by itself. A
# header of the credentials replaces one of the same name set here.
http_handle <- function(request) {
  timeout <- request$timeout
  credentials <- request$credentials
  h <- curl::new_handle()
  headers <- c(list(Accept = request$accept, "User-Agent" = user_agent()), as.list(request$headers),
               as.list(credentials$headers))
  curl::handle_setheaders(h, .list = headers[!duplicated(tolower(names(headers)), fromLast = TRUE)])
  if (!is.null(credentials$basic)) {
    # CURLAUTH_BASIC, which libcurl sends to this host only.
    curl::handle_setopt(h, httpauth = 1L, username = credentials$basic[1L],
                        password = credentials$basic[2L])
  }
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
    # A request with credentials follows redirects itself (auth.R).
    followlocation = is.null(credentials), maxredirs = max_redirects,
    # Asks for gzip and hands every body on as it came (see
    # accepted_encoding).
    accept_encoding = accepted_encoding, http_content_decoding = 0L,
    connecttimeout_ms = ceiling(min(timeout, connect_timeout) * 1000)
  )
  # Inf: no total limit, which libcurl spells 0.
  curl::handle_setopt(h, timeout_ms = if (is.finite(timeout)) min(ceiling(timeout * 1000), max_timeout_ms) else 0)
  h
}

# ---- the transfer ----------------------------------------------------------------

# Performs the request. A successful answer that is not XML, or larger than
# the request's limit, is refused as soon as that shows; an error answer is
# read only as far as error_body_bytes. Gives the response: url, status,
# reason, media type, headers (of the last answer after redirects, a named
# list, names in lower case), body (raw) and size (of the body as decoded).
# For a request `to_file`, a successful body is in the file `file` instead
# (body is then empty), which the caller removes once it is read. A
# transfer that failed before any answer came (refused, reset, no
# connection in time) is an error with `transient` TRUE. `progress`
# (progress.R) shows the download; a caller that passes its own also ends
# it.
http_perform <- function(request, progress = NULL) {
  url <- request$url
  limit <- request$limit
  started <- Sys.time()
  handle <- http_handle(request)
  # libcurl hands headers and trailers to the curl package, which keeps
  # them all; this stops the transfer once they are too many. libcurl asks
  # for progress after every few reads, trailers or not.
  headers_over <- FALSE
  curl::handle_setopt(handle, noprogress = FALSE, xferinfofunction = function(...) {
    headers_over <<- length(curl::handle_data(handle)$headers) > header_bytes_limit
    !headers_over
  })
  chunks <- list()
  size <- 0
  total <- NA_real_
  coding <- ""
  success <- TRUE
  # The file of a body kept on disk: a transfer that fails or is
  # interrupted leaves none behind.
  sink <- NULL
  handed <- FALSE
  on.exit(if (!is.null(sink)) {
    if (!is.null(sink$con)) close(sink$con)
    if (!handed) unlink(sink$paths)
  }, add = TRUE)
  if (is.null(progress)) {
    progress <- new_progress(display_url(url))
    on.exit(progress$done(), add = TRUE)
  }
  # One handler: a second one would also catch what the first re-raises.
  tryCatch({
    con <- curl::curl(signed_url(url, request$credentials), handle = handle)
    on.exit(close(con), add = TRUE)
    # "f": a status of 400 or more is an answer to report, not a failure.
    open(con, "rbf")
    head <- curl::handle_data(handle)
    success <- is_success(head$status_code)
    coding <- content_coding(head$headers)
    # A body in another coding is not read: of an error answer only the
    # status is reported.
    readable <- coding %in% c("", accepted_encoding)
    if (success && !readable) {
      quax_abort(sprintf("The answer from %s came compressed as \"%s\", which was not asked for and is not read.",
                         display_url(url), server_text(coding, 40L)),
                 "http", url = display_url(url), status = NA_integer_)
    }
    # A successful answer that is not XML, or announced as larger than the
    # limit, is refused before its body is read. (libcurl's own size limit
    # is not used: it would also stop error answers, whose start we want.)
    # The count below catches answers of unannounced length; a compressed
    # one is counted again as it is decoded.
    if (success && head$status_code != 204L) {
      (if (is.null(request$check)) check_media_type else request$check)(url, head$type, NULL)
      if (isTRUE(announced_length(head$headers) > limit)) {
        http_abort_oversize(url, limit)
      }
      total <- decoded_length(head$headers)
      if (isTRUE(request$to_file)) sink <- open_body_file(request, coding)
    }
    while (readable && isIncomplete(con)) {
      bytes <- readBin(con, "raw", 65536L)
      size <- size + length(bytes)
      if (length(bytes)) {
        if (is.null(sink)) {
          chunks[[length(chunks) + 1L]] <- bytes
        } else {
          writeBin(bytes, sink$con)
          sink$collect(length(bytes))
        }
      }
      if (!success && size >= error_body_bytes) break
      if (size > limit) http_abort_oversize(url, limit)
      progress$update(size, total)
    }
  }, error = function(e) {
    if (inherits(e, "quax_error")) stop(e)
    if (headers_over || grepl("Too large response headers", conditionMessage(e), fixed = TRUE)) {
      quax_abort(sprintf("The answer from %s has more than %.0f bytes of headers and trailers; the download was stopped.",
                         display_url(url), header_bytes_limit),
                 c("too_large", "http"), url = display_url(url), status = NA_integer_)
    }
    transfer_abort(url, e, request$timeout, transient = is_connection_failure(e, handle),
                   sent = signed_url(url, request$credentials))
  })
  deadline <- started + request$timeout
  body <- if (length(chunks) == 1L) chunks[[1L]] else unlist(chunks, use.names = FALSE)
  if (is.null(body)) body <- raw()
  if (coding == "gzip" && length(body)) {
    body <- gunzip_body(body, url, if (success) limit else error_body_bytes,
                        whole = success, deadline = deadline, timeout = request$timeout)
  }
  file <- NULL
  if (!is.null(sink)) {
    close(sink$con)
    sink$con <- NULL
    if (coding == "gzip" && size > 0) {
      gunzip_file(sink$raw, sink$path, url, limit, deadline = deadline, timeout = request$timeout)
    }
    if (sink$raw != sink$path) unlink(sink$raw)
    file <- sink$path
    size <- file.size(file)
  } else {
    size <- length(body)
  }
  res <- curl::handle_data(handle)
  headers <- curl::parse_headers_list(res$headers)
  names(headers) <- tolower(names(headers))
  handed <- TRUE
  list(url = url, status = res$status_code, reason = status_reason(res$headers, res$status_code),
       type = res$type, headers = headers, body = body, file = file, size = size,
       temporary = !is.null(file))
}

# Opens the file that a successful body of `request` is written to: a new
# name in the request's directory (the cache's, so that the answer can be
# kept without a copy), else, or when that cannot be written, in the
# session's temporary directory. A body compressed in transfer comes to a
# file of its own first, decoded into the other once complete. Gives
# list(path, raw (the file written), paths, con). An answer to a request
# with a credential is readable by the user only: both files are made
# here, under that mask.
open_body_file <- function(request, coding) {
  if (is_private_request(request)) {
    mask <- Sys.umask("077")
    on.exit(Sys.umask(mask))
  }
  for (dir in c(request$dir, tempdir())) {
    path <- temp_name(dir)
    raw <- if (coding == "gzip") paste0(path, "-gzip") else path
    con <- tryCatch(file(raw, "wb"), error = function(e) NULL, warning = function(w) NULL)
    if (!is.null(con) && raw != path && !file.create(path, showWarnings = FALSE)) {
      close(con)
      unlink(raw)
      con <- NULL
    }
    if (!is.null(con)) {
      return(list(path = path, raw = raw, paths = unique(c(path, raw)), con = con,
                  collect = garbage_collector()))
    }
  }
  quax_abort(sprintf("Cannot write the answer from %s to a file in %s.", display_url(request$url), tempdir()),
             "file", path = tempdir())
}

# A body that passes through R on its way to a file leaves a vector behind
# for every piece. R collects them only once their total reaches its
# collection threshold, which has grown to 64 MB by then: that much held
# for nothing on top of the reader's own. `collect(n)` counts the bytes
# passed and asks for a collection of the young generation (about a
# millisecond) after every `step` of them. (Pieces stay at 64 kB: freed
# pieces of a megabyte leave the C heap fragmented, which costs as much.)
garbage_collector <- function(step = 4e6) {
  passed <- 0
  function(n) {
    passed <<- passed + n
    if (passed >= step) {
      passed <<- 0
      gc(verbose = FALSE, full = FALSE)
    }
    invisible()
  }
}

# The content coding of the last answer (after redirects): "" for none or
# "identity", "gzip" for gzip or x-gzip, else the coding as sent, lower case.
content_coding <- function(headers) {
  value <- last_header(headers, "content-encoding")
  if (is.na(value)) return("")
  codings <- tolower(trimws(strsplit(value, ",", fixed = TRUE)[[1L]]))
  codings <- codings[nzchar(codings) & codings != "identity"]
  codings[codings == "x-gzip"] <- "gzip"
  paste(codings, collapse = ", ")
}

# Decodes a gzip body in pieces, so that memory grows only with what is
# decoded and Ctrl-C and the time limit work throughout: a body that
# decodes to more than `limit` bytes is refused (a successful answer) or
# cut there (an error answer, `whole` FALSE: its start is only shown, so
# damage is no error). A `whole` body must decode completely
# (gunzip_complete()).
gunzip_body <- function(body, url, limit, whole, deadline, timeout) {
  if (length(body) < 18L || !identical(body[1:2], as.raw(c(0x1f, 0x8b)))) {
    if (whole) gzip_damaged(url) else return(raw())
  }
  chunks <- list()
  con <- gzcon(rawConnection(body))
  on.exit(close(con))
  decoded <- gunzip_pieces(con, function(bytes) chunks[[length(chunks) + 1L]] <<- bytes,
                           url, limit, whole, deadline, timeout, piece = 1048576L)
  out <- unlist(chunks, use.names = FALSE)
  if (is.null(out)) out <- raw()
  if (!whole) return(out[seq_len(min(length(out), limit))])
  gunzip_complete(decoded, body[length(body) - 3:0], url)
  out
}

# The same for a successful body kept on disk: the gzip file `from` decoded
# into the file `to` (made already), 64 kB at a time, under the same limits
# and checks. Decoding here rather than in the reader, which could read the
# compressed file itself, keeps the limit on the decoded size exact and
# tells a damaged or cut answer from a malformed message.
gunzip_file <- function(from, to, url, limit, deadline, timeout) {
  bytes <- file.size(from)
  con <- file(from, "rb")
  on.exit(close(con))
  if (bytes < 18 || !identical(readBin(con, "raw", 2L), as.raw(c(0x1f, 0x8b)))) gzip_damaged(url)
  seek(con, bytes - 4)
  trailer <- readBin(con, "raw", 4L)
  input <- gzcon(file(from, "rb"))
  on.exit(close(input), add = TRUE)
  output <- file(to, "wb")
  on.exit(close(output), add = TRUE)
  collect <- garbage_collector()
  decoded <- gunzip_pieces(input, function(piece) {
    writeBin(piece, output)
    collect(length(piece))
  }, url, limit, whole = TRUE, deadline = deadline, timeout = timeout, piece = 65536L)
  gunzip_complete(decoded, trailer, url)
}

# Reads the gzip connection `con` to its end, `piece` bytes at a time,
# handing each piece to `put`. Gives list(size, clean): the bytes decoded,
# and whether the decoder said nothing of damage (R's decoder says it only
# in a line on the message stream, which is caught here, or a warning).
gunzip_pieces <- function(con, put, url, limit, whole, deadline, timeout, piece) {
  size <- 0
  warned <- FALSE
  withCallingHandlers(
    noise <- utils::capture.output(type = "message", repeat {
      bytes <- readBin(con, "raw", piece)
      if (!length(bytes)) break
      size <- size + length(bytes)
      put(bytes)
      if (size > limit) {
        if (whole) http_abort_oversize(url, limit)
        break
      }
      if (Sys.time() > deadline) timeout_abort(url, timeout)
    }),
    warning = function(w) {
      warned <<- TRUE
      invokeRestart("muffleWarning")
    })
  list(size = size, clean = !warned && !length(noise))
}

# A whole body must have decoded without a word of damage to the size its
# last four bytes state (modulo 2^32, as gzip keeps it).
gunzip_complete <- function(decoded, trailer, url) {
  stated <- sum(as.numeric(trailer) * 256^(0:3))
  if (!decoded$clean || stated != decoded$size %% 2^32) gzip_damaged(url)
  invisible()
}

gzip_damaged <- function(url) {
  quax_abort(sprintf("The compressed answer from %s is damaged or incomplete.", display_url(url)),
             "http", url = display_url(url), status = NA_integer_)
}

is_success <- function(status) status >= 200L && status < 300L

# The Content-Length of the last answer (after redirects), or NA.
announced_length <- function(headers) {
  value <- last_header(headers, "content-length")
  if (is.na(value)) NA_real_ else suppressWarnings(as.numeric(value))
}

# The first value of the header `name` (lower case) in the last answer
# (after redirects), or NA. Header bytes that are not text are compared as
# bytes.
last_header <- function(headers, name) {
  lines <- curl::parse_headers(headers)
  last <- max(c(0L, grep("^HTTP/", lines, useBytes = TRUE)))
  lines <- lines[seq_along(lines) > last]
  hit <- grepl(paste0("^", name, ":"), lines, ignore.case = TRUE, useBytes = TRUE)
  if (!any(hit)) return(NA_character_)
  trimws(sub("^[^:]*:", "", lines[hit][1L], useBytes = TRUE))
}

# The announced length where it is that of the body as read: not when the
# answer is compressed in transfer, as libcurl decodes it.
decoded_length <- function(headers) {
  lines <- curl::parse_headers(headers)
  last <- max(c(0L, grep("^HTTP/", lines)))
  lines <- lines[seq_along(lines) > last]
  coding <- tolower(trimws(sub("^[^:]*:", "", lines[grepl("^content-encoding:", lines, ignore.case = TRUE)])))
  if (length(coding) && any(coding != "identity")) NA_real_ else announced_length(headers)
}

# The reason phrase of the last status line (after redirects), else the
# usual one for the code.
status_reason <- function(headers, status) {
  lines <- curl::parse_headers(headers)
  lines <- lines[grepl("^HTTP/", lines, useBytes = TRUE)]
  reason <- if (length(lines)) {
    trimws(sub("^HTTP/\\S+\\s+\\d+\\s*", "", lines[length(lines)], useBytes = TRUE))
  } else ""
  if (!nzchar(reason)) reason <- unname(http_reasons[as.character(status)])
  if (is.na(reason)) "" else reason
}

# ---- the response ------------------------------------------------------------------

# The body of a complete 2xx answer in an XML media type, or an error that
# names the URL. `check` refuses media types (the data reader's takes CSV).
http_check <- function(response, check = check_media_type) {
  url <- response$url
  status <- response$status
  if (status == 204L) {
    http_abort(sprintf("The service found nothing for the query (204 No Content): %s",
                       display_url(url)), url, status)
  }
  if (!is_success(status)) {
    errors <- sdmx_error_table(response$body)
    detail <- status_detail(response$body, errors, response$type)
    large <- too_large_answer(status, errors$code, errors$text, if (is.null(errors)) detail else "")
    message <- status_message(url, status, response$reason, response$body, errors, response$type,
                              auth = response$auth, detail = detail)
    if (!is.null(large)) message <- paste0(message, "\n", too_large_hint)
    text <- if (!is.null(errors)) errors$text else if (!is.null(large)) {
      if (nzchar(large$text)) large$text else response$reason
    }
    http_abort(message, url, status, c(if (!is.null(large)) "too_large", if (!is.null(errors)) "sdmx"),
               code = errors$code, text = text, estimate = large$estimate,
               retry_after = response$headers[["retry-after"]])
  }
  check(url, response$type, response_start(response, 1024L))
  if (is.null(response$file)) response$body else response$file
}

# The first `n` bytes of a response's body, in memory or in its file.
response_start <- function(response, n) {
  if (is.null(response$file)) return(response$body[seq_len(min(length(response$body), n))])
  readBin(response$file, "raw", n)
}

# An SDMX error message where a message was expected (some services answer
# 200 with one): quax_error_sdmx with its codes and texts, and what
# http_abort() and too_large_answer() make of them.
sdmx_error_abort <- function(url, status, errors) {
  large <- too_large_answer(as.integer(status), errors$code, errors$text)
  message <- sprintf("The service answered with an SDMX error message: %s\n%s", display_url(url),
                     sdmx_error_lines(errors))
  if (!is.null(large)) message <- paste0(message, "\n", too_large_hint)
  http_abort(message, url, status, c(if (!is.null(large)) "too_large", "sdmx"),
             code = errors$code, text = errors$text, estimate = large$estimate)
}

# The document of the response. Some services answer 200 with an SDMX error
# message instead of an error status; that is a failure, not a document. So
# is an answer whose root is not an SDMX-ML message (a feed, a portal's own
# XML): read on, it would give empty tables and no hint why.
http_document <- function(response) {
  body <- http_check(response)
  doc <- tryCatch(node_read(body, FALSE), quax_error = function(e) stop(error_at_url(e, response$url)))
  root <- node_name(doc)
  # an error message is reported as such, whatever namespace it is in
  if (identical(root, "Error")) {
    errors <- sdmx_error_messages(doc)
    if (!is.null(errors)) sdmx_error_abort(response$url, response$status, errors)
  }
  if (is.na(message_version(doc))) {
    quax_abort(sprintf("The answer from %s is not an SDMX-ML message: its root element is <%s>.",
                       display_url(response$url), root),
               c("xml", "http"), url = display_url(response$url), status = NA_integer_, root = root)
  }
  doc
}

# An error of reading what came from `url`: the parser's message as it is,
# then a line that names the URL (the parser knows only bytes). Class and
# fields stay; `url` is added.
error_at_url <- function(e, url) {
  message <- conditionMessage(e)
  e$message <- paste0(message, if (!endsWith(message, "\n")) "\n", "In the answer from ",
                      display_url(url))
  e$url <- display_url(url)
  e
}

# An HTTP failure: classes quax_error_http_<status> (when there is one),
# then those of `class`, then quax_error_http. A query that matched nothing
# is also quax_error_no_data, first: 204 No Content, or SDMX error 100 ("No
# Results Found") with a 404 or in a successful answer. The condition's
# `url` is the URL as shown, its secrets masked.
http_abort <- function(message, url, status = NA_integer_, class = NULL, ...) {
  status <- as.integer(status)
  code <- list(...)$code
  no_data <- identical(status, 204L) ||
    (identical(code[1L], "100") && (is.na(status) || status == 404L || is_success(status)))
  quax_abort(message, c(if (no_data) "no_data", if (!is.na(status)) paste0("http_", status),
                        class, "http"),
             url = display_url(url), status = status, ...)
}

# An answer beyond the request's limit: the parser's own (a structure
# answer), else the one options(quax.max_bytes) sets.
http_abort_oversize <- function(url, limit) {
  bound <- if (limit == max_document_bytes) "the most a document may have" else
    "the limit that options(quax.max_bytes) sets"
  quax_abort(sprintf("The answer from %s is larger than %.0f bytes, %s; the download was stopped.",
                     display_url(url), limit, bound), c("too_large", "http"), url = display_url(url),
             status = NA_integer_)
}

timeout_abort <- function(url, timeout, ...) {
  http_abort(sprintf("No complete answer within %s seconds from %s\nA slow service may need more time: options(quax.timeout = seconds).",
                     format(timeout), display_url(url)), url, class = "timeout", ...)
}

# ---- answers too large for the service ----------------------------------------
# A service that will not send an answer as large as the one asked for says
# so with a 413, with SDMX error 130 or 510 (in an error message of any
# status), or only in words: Eurostat's "EXTRACTION_TOO_BIG ... estimated
# 12 345 678 rows, max authorised is 5 000 000 rows", others' "too many
# results". Such a failure is quax_error_too_large as well, carrying the
# service's text, its estimate as a number where the text gives one, and
# a hint at what to do. 414 and 431 are about the request, not the answer.

too_large_codes <- c("130", "510")

too_large_words <- paste0(
  "EXTRACTION_TOO_BIG|too (big|large)|",
  "too many (results|rows|records|series|time ?series|observations|data ?points|cells|values)|",
  "exceeds? (the )?(maximum|max|limit|size)|(size|row|result|response) limit")

too_large_hint <- paste0(
  "The service does not send answers this large: ask for less (fewer codes or periods), ",
  "or split the query into parts with quax_data(query, split = \"DIMENSION\").")

# NULL, or list(text, estimate) when the answer says that what was asked
# for is too large: `codes` and `texts` of its SDMX error messages, or
# `text`, what its body says otherwise.
too_large_answer <- function(status, codes = NULL, texts = NULL, text = "") {
  said <- c(texts, text)
  said <- said[!is.na(said) & nzchar(said)]
  if (status %in% c(414L, 431L)) return(NULL)
  if (!identical(status, 413L) && !any(codes %in% too_large_codes) &&
      !any(grepl(too_large_words, said, ignore.case = TRUE, perl = TRUE))) {
    return(NULL)
  }
  said <- paste(said, collapse = "\n")
  list(text = said, estimate = too_large_estimate(said))
}

# The number that follows "estimated" (or "estimate", "estimation") in the
# service's text, its thousands separators (blanks, commas, dots,
# apostrophes) dropped; NA when the text gives none.
too_large_estimate <- function(text) {
  hit <- regmatches(text, regexec("(?i)estimat\\w*\\D{0,30}?([0-9](?:[0-9 ,.'\u00a0\u202f]*[0-9])?)",
                                  text, perl = TRUE))[[1L]]
  if (length(hit) < 2L) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", hit[2L]))
}

# A failed transfer, in words a user can act on. Newer versions of the curl
# package give the libcurl error as a condition class; older ones only as
# libcurl's own error text, whose wording has been stable for many years.
transfer_abort <- function(url, e, timeout, ..., sent = url) {
  text <- conditionMessage(e)
  shown <- display_url(url)
  is <- function(class, pattern) {
    inherits(e, class) || grepl(pattern, text, ignore.case = TRUE)
  }
  if (is("curl_error_operation_timedout", "Timeout was reached|timed out")) {
    timeout_abort(url, timeout, ...)
  } else if (is("curl_error_couldnt_resolve_host", "resolve host")) {
    host <- escape_controls(url_parts(url)$host)
    http_abort(sprintf("Cannot find the host %s (the name does not resolve): %s", host, shown), url, ...)
  } else if (is("curl_error_couldnt_connect", "connect to server|Failed to connect")) {
    http_abort(sprintf("Cannot connect to the service (refused or unreachable): %s", shown), url, ...)
  } else if (is("curl_error_partial_file", "transfer closed|partial file")) {
    http_abort(sprintf("The answer from %s broke off before its end; nothing of it was read.", shown), url, ...)
  } else {
    # libcurl's text may quote the URL, and so its password or the
    # credentials' query; it is not shown when it does.
    for (u in unique(c(sent, url))) text <- gsub(u, shown, text, fixed = TRUE)
    http_abort(sprintf("Cannot read %s: %s", shown, server_text(text)), url, ...)
  }
}

# A non-2xx answer: the status, the SDMX error message of the body (or the
# body's start, or the title of an HTML page), and what a 404 from an SDMX
# service usually means, or a 401 or 403 (`auth`: the provider whose
# credentials were sent, auth.R).
status_message <- function(url, status, reason, body, errors = sdmx_error_table(body),
                           type = NULL, auth = NULL, detail = status_detail(body, errors, type)) {
  text <- sprintf("The service answered %d%s: %s", status,
                  if (nzchar(reason)) paste0(" ", server_text(reason, 100L)) else "", display_url(url))
  if (nzchar(detail)) text <- paste0(text, "\n", detail)
  if (status == 404L) {
    text <- paste0(text, "\nAn SDMX service answers 404 when nothing matches the query (no results).")
  }
  if (status %in% c(401L, 403L)) text <- paste0(text, "\n", auth_hint(url, status, auth))
  text
}

# What an error answer's body says: its SDMX error messages, else the title
# or text of an HTML page, else the start of the body.
status_detail <- function(body, errors, type) {
  if (!is.null(errors)) sdmx_error_lines(errors) else
    if (is_html(type, body)) html_gist(body) else body_start(body)
}

# The codes and texts of the error messages of an SDMX-ML (or SDMX-JSON)
# error document in `body`, or NULL when the body is not one.
sdmx_error_table <- function(body) {
  if (!length(body)) return(NULL)
  if (is_json_body(body)) return(json_error_table(body))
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

# "SDMX error <code>: <text>", one line per error message (at most ten),
# each made safe to print.
sdmx_error_lines <- function(errors) {
  n <- length(errors$code)
  shown <- seq_len(min(n, 10L))
  lines <- paste0("SDMX error ", server_text(errors$code[shown], 40L), ": ",
                  server_text(errors$text[shown]))
  if (n > 10L) lines <- c(lines, sprintf("(%d more)", n - 10L))
  paste(lines, collapse = "\n")
}

# The first few hundred characters of a body, blanks squeezed and made safe
# to print; "" for a body that is not text (an image, say).
body_start <- function(body, n = 300L) {
  text <- text_start(body, 4L * n)
  if (is.na(text)) return("")
  text <- trimws(gsub("[[:space:]]+", " ", text, perl = TRUE))
  server_text(text, n)
}

# The first `n` bytes of a body as UTF-8 text: decoded from UTF-16 when a
# byte order mark says so, NA when a NUL byte shows that it is not text;
# bytes that are not UTF-8 become "?".
text_start <- function(body, n) {
  start <- body[seq_len(min(length(body), n))]
  bom <- if (length(start) >= 2L) paste(as.character(start[1:2]), collapse = "") else ""
  if (bom %in% c("fffe", "feff")) {
    start <- start[seq_len(length(start) %/% 2L * 2L)][-(1:2)]
    from <- if (bom == "fffe") "UTF-16LE" else "UTF-16BE"
    text <- iconv(list(start), from, "UTF-8", sub = "?")
    return(if (is.na(text)) NA_character_ else valid_utf8(text))
  }
  if (any(start == as.raw(0L))) return(NA_character_)
  text <- rawToChar(start)
  Encoding(text) <- "UTF-8"
  valid_utf8(text)
}

# An error page in HTML says what it is in its title, else in its text; its
# markup, styles and scripts say nothing to the user. The page is cut at
# what body_start() reads of it, so a huge page costs nothing.
html_gist <- function(body, n = 300L) {
  text <- body_text(body, 65536L)
  title <- regmatches(text, regexec("<title[^>]*>([^<]*)<", text, ignore.case = TRUE))[[1L]]
  if (length(title) && nzchar(trimws(title[2L]))) {
    text <- title[2L]
  } else {
    text <- gsub("<(script|style)\\b.*?</\\1\\s*>", " ", text, ignore.case = TRUE, perl = TRUE)
    text <- gsub("<!--.*?-->|<[^>]*>", " ", text, perl = TRUE)
  }
  for (entity in names(html_entities)) text <- gsub(entity, html_entities[[entity]], text, fixed = TRUE)
  body_start(charToRaw(enc2utf8(text)), n)
}

# The entities error pages use most; "&amp;" last, so that "&amp;lt;" stays "&lt;".
html_entities <- c("&nbsp;" = " ", "&lt;" = "<", "&gt;" = ">", "&quot;" = "\"", "&#39;" = "'",
                   "&amp;" = "&")

# The first `n` bytes of a body as UTF-8 text: bytes that are not UTF-8
# become "?", and NUL bytes, which no R string can hold, are dropped.
body_text <- function(body, n) {
  bytes <- body[seq_len(min(length(body), n))]
  text <- rawToChar(bytes[bytes != as.raw(0L)])
  iconv(text, "UTF-8", "UTF-8", sub = "?")
}

# TRUE for an answer in an HTML media type, or without one and looking like
# HTML.
is_html <- function(type, body) {
  type <- if (is.null(type) || is.na(type)) "" else tolower(type)
  if (grepl("html", type, fixed = TRUE)) return(TRUE)
  !nzchar(trimws(type)) && looks_like_html(body_text(body, 1024L))
}

# Refuses a successful answer that is not XML, naming the media type sent.
# An answer without a media type is taken when it looks like XML; `body` is
# NULL while it has not been read.
check_media_type <- function(url, type, body) {
  type <- if (is.null(type) || is.na(type)) "" else trimws(valid_utf8(type))
  essence <- tolower(trimws(sub(";.*$", "", type)))
  # the media type as the messages show it
  type <- server_text(type, 100L)
  what <- if (!nzchar(essence)) {
    if (is.null(body)) return(invisible())
    start <- text_start(body, 1024L)
    if (!is.na(start) && is_xml_text(start) && !looks_like_html(start)) return(invisible())
    "an answer without a media type that is not XML"
  } else if (grepl("html", essence, fixed = TRUE)) {
    sprintf("an HTML page (%s)", type)
  } else if (grepl("json", essence, fixed = TRUE)) {
    if (grepl("sdmx", essence, fixed = TRUE)) sprintf("SDMX-JSON (%s)", type)
    else sprintf("JSON (%s)", type)
  } else if (grepl("(^|[/+])xml$", essence)) {
    return(invisible())
  } else {
    sprintf("%s, which is not XML,", type)
  }
  stop_not_xml(url, what)
}

stop_not_xml <- function(url, what) {
  http_abort(sprintf("The service sent %s instead of an SDMX-ML structure message: %s", what,
                     display_url(url)),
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
