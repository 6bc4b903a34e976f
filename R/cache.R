# The answer cache: successful GET answers of web services kept on disk, so
# that a script run every day does not download the same structure message
# every day, and so that it can run offline from what it fetched before.
#
# One entry per request, keyed by the URL and the Accept header (and the
# credentials the request carried). An entry is one file, named
#     <key>.<stamp>.<md5>
# where <key> is the MD5 of those, <stamp> the time it
# was stored in microseconds (17 digits, so that names sort by time) and
# <md5> the checksum of the whole file. Files are written to a temporary
# name in the cache directory and renamed into place, so no reader ever
# sees half an entry; an entry file is never changed afterwards, only
# replaced by a newer one. A file whose checksum does not match is removed
# and the request is sent again: a damaged entry is never read as a message.
#
# Several R processes may share one cache. After its rename, a writer
# removes every entry of its key that sorts before its own, and its own
# when a newer one is there: whichever writer looks last sees both of any
# two entries, so only the newest entry of a key survives.
#
# The file: a first line naming the format, "field: value" lines (values
# percent-escaped), a blank line, then the body exactly as received.
#
# A data answer, which the reader streams from a file and which may be far
# larger than memory, keeps its body in a file of its own beside the
# entry, named as the entry with ".body" added, so that the reader takes
# it as it is. Its entry has no body but a "body" field: the checksum of
# that file. The body is put in place first (a hard link to the file the
# answer was written to, else a copy), the entry after it, so an entry is
# never seen without its body; an entry goes before its body.
#
# No secret is written: the URL kept is the one messages show (a password
# and secret-looking query values masked, display.R), the credentials of
# quax_auth() are never part of it, and the key is a digest of the real
# URL and credentials, so one credential's answer is never another's. An
# answer to a request that carried a credential is readable by the user
# only, and kept only while options(quax.cache_private) is TRUE.

cache_magic <- "QUAXdata cache entry 1"
cache_fields <- c("url", "accept", "kind", "type", "etag", "last-modified", "bytes")
cache_entry_pattern <- "^([0-9a-f]{32})\\.([0-9]{17})\\.([0-9a-f]{32})$"
cache_body_pattern <- "^([0-9a-f]{32})\\.([0-9]{17})\\.([0-9a-f]{32})\\.body$"

# Structure answers are fresh for a day unless options(quax.cache_max_age =)
# says otherwise.
default_cache_max_age <- 86400

# Temporary files of writes that died half-way are removed by
# quax_cache_clear() once they are this old (seconds): a younger one may
# belong to a write in progress in another process.
stale_temp_age <- 3600

cache_state <- new.env(parent = emptyenv())
cache_state$writes <- 0L

quax_cache_info <- function() {
  dir <- cache_dir()
  empty <- data.frame(url = character(), accept = character(), bytes = numeric(),
                      stored = .POSIXct(numeric()), expires = .POSIXct(numeric()),
                      stringsAsFactors = FALSE)
  files <- if (is.null(dir)) character() else cache_files(dir)
  heads <- lapply(files, read_entry_head)
  heads <- heads[!vapply(heads, is.null, NA)]
  if (!length(heads)) return(empty)
  field <- function(name) vapply(heads, `[[`, "", name)
  stored <- .POSIXct(vapply(heads, `[[`, 0, "stored"))
  # Masked again: entries of earlier versions kept the URL as it was.
  info <- data.frame(url = display_url(field("url")), accept = field("accept"),
                     bytes = as.numeric(field("bytes")), stored = stored,
                     expires = stored + cache_max_age(), stringsAsFactors = FALSE)
  info <- info[order(info$stored, info$url), , drop = FALSE]
  rownames(info) <- NULL
  info
}

quax_cache_clear <- function(older_than = NULL) {
  age <- check_age(older_than)
  dir <- cache_dir()
  if (is.null(dir) || !dir.exists(dir)) return(invisible(0L))
  files <- cache_files(dir)
  if (!is.null(age)) {
    stored <- entry_stored(files)
    files <- files[stored < as.numeric(Sys.time()) - age]
  }
  # Another process may have removed or replaced some meanwhile.
  removed <- sum(suppressWarnings(file.remove(files)))
  unlink(body_path(files))
  # Bodies without their entry: put in place by a write that died before
  # its entry, or by one still writing it (so only the old ones).
  bodies <- list.files(dir, pattern = cache_body_pattern, full.names = TRUE)
  temps <- list.files(dir, pattern = "^\\.tmp-", all.files = TRUE, full.names = TRUE)
  leftovers <- c(temps, bodies[!file.exists(sub("\\.body$", "", bodies))])
  old <- leftovers[difftime(Sys.time(), file.mtime(leftovers), units = "secs") > stale_temp_age]
  unlink(old)
  invisible(as.integer(removed))
}

# ---- Options ----------------------------------------------------------------

# The cache directory, or NULL when the cache is off.
cache_dir <- function() {
  value <- getOption("quax.cache", TRUE)
  if (isTRUE(value)) return(tools::R_user_dir("QUAXdata", "cache"))
  if (isFALSE(value)) return(NULL)
  if (is_string(value) && nzchar(value)) return(path.expand(value))
  quax_abort("`quax.cache` (an option) must be TRUE, FALSE or the path of a directory.",
             "argument", arg = "quax.cache")
}

cache_max_age <- function() {
  age <- getOption("quax.cache_max_age", default_cache_max_age)
  if (!is.numeric(age) || length(age) != 1L || is.na(age) || age < 0) {
    quax_abort("`quax.cache_max_age` (an option) must be one number of seconds, 0 or more.",
               "argument", arg = "quax.cache_max_age")
  }
  as.numeric(age)
}

is_offline <- function() isTRUE(getOption("quax.offline", FALSE))

# FALSE keeps answers to requests that carried a credential out of the cache.
cache_private <- function() {
  value <- getOption("quax.cache_private", TRUE)
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    quax_abort("`quax.cache_private` (an option) must be TRUE or FALSE.", "argument",
               arg = "quax.cache_private")
  }
  value
}

# The cache directory for an answer of this kind ("structure" or "data"),
# or NULL when such answers are not kept.
cache_dir_for <- function(kind) {
  if (identical(kind, "data") && !isTRUE(getOption("quax.cache_data", FALSE))) return(NULL)
  cache_dir()
}

# `older_than` of quax_cache_clear() in seconds, or NULL.
check_age <- function(older_than) {
  if (is.null(older_than)) return(NULL)
  if (inherits(older_than, "difftime")) older_than <- as.numeric(older_than, units = "secs")
  if (!is.numeric(older_than) || length(older_than) != 1L || is.na(older_than) ||
      older_than < 0) {
    stop_argument("older_than",
                  "`older_than` must be NULL, a difftime or one number of seconds, 0 or more.")
  }
  as.numeric(older_than)
}

# ---- Through the cache ------------------------------------------------------

# Answers `request` (of http_request()) from the cache where it can, else
# by `perform(request)`, which gives a response (of http_perform()).
# `use(response)` makes the result of a response and fails on one that is
# not a good answer; only a response it took is kept. A response whose
# body is in a file (a request `to_file`) comes with `temporary` TRUE: the
# file is the caller's, to remove once read, whether it came from the
# transfer or from the cache (a link to the kept body, so that another
# process replacing the entry cannot take it away half-read).
cache_through <- function(request, perform, use) {
  url <- request$url
  private <- is_private_request(request)
  dir <- if (!private || cache_private()) cache_dir_for(request$kind)
  key <- if (!is.null(dir)) cache_key(url, request$accept, request$credentials$digest)
  entry <- if (!is.null(dir)) cache_lookup(dir, key)
  if (is_offline()) {
    if (is.null(entry)) {
      quax_abort(sprintf("Offline (options(quax.offline = TRUE)) and not in the cache: %s",
                         display_url(url)), "offline", url = display_url(url))
    }
    return(use_entry(url, entry, use))
  }
  if (!is.null(entry) && entry_age(entry) < cache_max_age()) {
    return(use_entry(url, entry, use))
  }
  # The transfer writes a body to keep where the cache can take it.
  request$dir <- dir

  # An old entry is asked about with the validators the service gave it;
  # the date goes back exactly as the service wrote it.
  conditional <- c("If-None-Match" = entry$meta[["etag"]],
                   "If-Modified-Since" = entry$meta[["last-modified"]])
  request$headers <- c(request$headers, conditional[nzchar(conditional)])
  response <- perform(request)
  if (identical(as.integer(response$status), 304L) && !is.null(entry)) {
    # Not modified: the kept answer is current again. A validator that the
    # 304 brings replaces the kept one.
    meta <- entry$meta
    for (name in c("etag", "last-modified")) {
      if (!is.null(response$headers[[name]])) meta[[name]] <- response$headers[[name]]
    }
    # The kept body is taken before the write replaces its entry.
    kept <- entry_response(url, entry)
    cache_write(dir, key, meta, entry$body, private, file = entry$file)
    return(use_response(kept, use))
  }
  result <- use_response(response, use)
  if (!is.null(dir)) {
    # Credentials asked for again after a 401 are others: the answer is
    # theirs.
    if (!identical(response$credential, request$credentials$digest)) {
      key <- cache_key(url, request$accept, response$credential)
    }
    if (is_no_store(response$headers[["cache-control"]])) {
      cache_remove(dir, key)
    } else {
      meta <- list(url = display_url(url), accept = request$accept, kind = request$kind,
                   type = if (is.null(response$type) || is.na(response$type)) "" else response$type,
                   etag = response$headers[["etag"]] %||% "",
                   "last-modified" = response$headers[["last-modified"]] %||% "")
      cache_write(dir, key, meta, response$body, private, file = response$file)
    }
  }
  result
}

# TRUE for a request that carries a secret: a credential of quax_auth(), or
# one written into the URL.
is_private_request <- function(request) {
  !is.null(request$credentials) || url_has_secret(request$url)
}

# TRUE when the URL carries a password or a secret-looking query value.
url_has_secret <- function(url) !identical(display_url(url), escape_controls(url))

# A kept answer as the response it was. A body kept in a file is handed
# on as a link of its own in the cache directory (removed by whoever reads
# it), else, where the file system has no links, as the kept file itself.
entry_response <- function(url, entry) {
  response <- list(url = url, status = 200L, reason = "OK", type = entry$meta[["type"]],
                   headers = list(), body = entry$body, size = length(entry$body))
  if (is.null(entry$file)) return(response)
  link <- temp_name(dirname(entry$file))
  linked <- isTRUE(suppressWarnings(file.link(entry$file, link)))
  response$size <- file.size(entry$file)
  c(response, list(file = if (linked) link else entry$file, temporary = linked))
}

use_entry <- function(url, entry, use) use_response(entry_response(url, entry), use)

# `use(response)`, the response's own link removed when `use` fails.
use_response <- function(response, use) {
  if (!isTRUE(response$temporary)) return(use(response))
  done <- FALSE
  on.exit(if (!done) unlink(response$file))
  result <- use(response)
  done <- TRUE
  result
}

# A new name for a temporary file in `dir`: ".tmp-" names, which
# quax_cache_clear() removes once they are old. The process id keeps the
# names of forked R processes apart, whose random number state is the
# same.
temp_name <- function(dir) {
  cache_state$writes <- cache_state$writes + 1L
  file.path(dir, sprintf(".tmp-%d-%d-%s", Sys.getpid(), cache_state$writes,
                         format(as.numeric(Sys.time()) * 1e6, scientific = FALSE)))
}

`%||%` <- function(a, b) if (is.null(a)) b else a

is_no_store <- function(cache_control) {
  !is.null(cache_control) &&
    any(grepl("(^|,)\\s*no-store\\s*(,|$)", cache_control, ignore.case = TRUE))
}

# ---- Entries ----------------------------------------------------------------

# The MD5 of the URL, the Accept header and the digest of the credentials
# (NULL for none: the key of a request without is the one earlier versions
# gave it).
cache_key <- function(url, accept, credential = NULL) {
  digest_text(paste0(url, "\n", accept, if (!is.null(credential)) paste0("\n", credential)))
}

# The MD5 of a string's UTF-8 bytes, made in memory: the text may hold a
# secret, which a file to hash would put on disk.
digest_text <- function(text) .Call(quax_md5, charToRaw(enc2utf8(text)))

# The body file of each entry file (which has one only when its entry says
# so).
body_path <- function(files) if (length(files)) paste0(files, ".body") else character()

cache_files <- function(dir, key = NULL) {
  files <- list.files(dir, pattern = cache_entry_pattern, full.names = TRUE)
  if (!is.null(key)) files <- files[startsWith(basename(files), paste0(key, "."))]
  # Byte order, whatever the locale: the same key, then the stamp decide.
  sort(files, method = "radix")
}

entry_stored <- function(files) {
  as.numeric(sub(cache_entry_pattern, "\\2", basename(files))) / 1e6
}

entry_age <- function(entry) as.numeric(Sys.time()) - entry$stored

# The newest entry of `key` whose checksum holds, as list(meta, body,
# stored), or NULL. A damaged entry is removed. An entry that another
# process removed between the listing and the reading is looked for again.
cache_lookup <- function(dir, key) {
  for (look in 1:3) {
    files <- cache_files(dir, key)
    if (!length(files)) return(NULL)
    entry <- read_entry(files[length(files)])
    if (!identical(entry, "gone")) return(entry)
  }
  NULL
}

read_entry <- function(path) {
  sum <- unname(tools::md5sum(path))
  if (is.na(sum)) return("gone")
  size <- file.size(path)
  bytes <- tryCatch(readBin(path, "raw", size), error = function(e) NULL,
                    warning = function(w) NULL)
  if (is.null(bytes)) return("gone")
  parsed <- if (identical(sum, sub(cache_entry_pattern, "\\3", basename(path)))) {
    parse_entry(bytes)
  }
  if (!is.null(parsed$meta[["body"]])) parsed <- entry_body_file(parsed, path)
  if (identical(parsed, "gone")) return("gone")
  if (is.null(parsed)) {
    unlink(c(path, body_path(path)))
    return(NULL)
  }
  c(parsed, stored = entry_stored(path))
}

# An entry whose body is a file of its own: with that file, when it holds
# the bytes the entry says; "gone" when another process has just removed
# it; NULL when it is damaged.
entry_body_file <- function(parsed, path) {
  file <- body_path(path)
  sum <- unname(tools::md5sum(file))
  if (is.na(sum)) return(if (file.exists(path)) NULL else "gone")
  if (!identical(sum, parsed$meta[["body"]]) ||
      !identical(as.numeric(file.size(file)), as.numeric(parsed$meta[["bytes"]]))) {
    return(NULL)
  }
  list(meta = parsed$meta, body = NULL, file = file)
}

# list(meta, body) of an entry's bytes, or NULL when they are not an entry.
# An entry whose body is in a file of its own has none here.
parse_entry <- function(bytes) {
  end <- header_end(bytes)
  if (is.na(end)) return(NULL)
  meta <- parse_head(bytes[seq_len(end)])
  if (is.null(meta)) return(NULL)
  body <- if (end < length(bytes)) bytes[(end + 1L):length(bytes)] else raw()
  size <- if (is.null(meta[["body"]])) length(body) else if (length(body)) NA else meta[["bytes"]]
  if (!identical(as.numeric(meta[["bytes"]]), as.numeric(size))) return(NULL)
  list(meta = meta, body = body)
}

# The position of the blank line's newline that ends the head, or NA.
header_end <- function(bytes) {
  nl <- which(bytes[seq_len(min(length(bytes), 65536L))] == as.raw(10L))
  double <- nl[which(diff(nl) == 1L)[1L] + 1L]
  if (length(double)) double else NA_integer_
}

parse_head <- function(head) {
  lines <- strsplit(rawToChar(head), "\n", fixed = TRUE)[[1L]]
  if (!length(lines) || !identical(lines[1L], cache_magic)) return(NULL)
  lines <- lines[-1L]
  lines <- lines[nzchar(lines)]
  names <- sub(":.*$", "", lines)
  if (!setequal(setdiff(names, "body"), cache_fields) || anyDuplicated(names)) return(NULL)
  values <- curl::curl_unescape(sub("^[^:]*: ?", "", lines))
  values <- vapply(values, function(v) { Encoding(v) <- "UTF-8"; v }, "", USE.NAMES = FALSE)
  names(values) <- names
  as.list(values)
}

# The head of an entry without checking its body: for the listing, which
# need not read every body in the cache.
read_entry_head <- function(path) {
  con <- tryCatch(file(path, "rb"), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(con)) return(NULL)
  on.exit(close(con))
  start <- readBin(con, "raw", 65536L)
  end <- header_end(start)
  if (is.na(end)) return(NULL)
  meta <- parse_head(start[seq_len(end)])
  if (is.null(meta)) return(NULL)
  c(meta, stored = entry_stored(path))
}

# Writes an entry and leaves only the newest entry of its key. `file`: the
# body is that file (body then NULL), kept beside the entry. The cache is
# an aid: when the directory cannot be written the answer is still given,
# with a warning.
cache_write <- function(dir, key, meta, body, private = FALSE, file = NULL) {
  fields <- cache_fields
  if (is.null(file)) {
    meta$bytes <- format(length(body), scientific = FALSE)
  } else {
    meta$bytes <- format(file.size(file), scientific = FALSE)
    # A kept body passed on (after a 304) was checked as it was looked up.
    if (is.null(meta$body)) meta$body <- unname(tools::md5sum(file))
    fields <- c(fields, "body")
    body <- raw()
  }
  values <- vapply(fields, function(f) curl::curl_escape(enc2utf8(as.character(meta[[f]]))), "")
  head <- paste0(cache_magic, "\n", paste0(fields, ": ", values, "\n", collapse = ""), "\n")
  temp <- temp_name(dir)
  kept <- NULL
  ok <- tryCatch({
    dir.create(dir, recursive = TRUE, showWarnings = FALSE)
    write_entry_file(temp, charToRaw(head), body, private)
    stamp <- sprintf("%017.0f", floor(as.numeric(Sys.time()) * 1e6))
    final <- file.path(dir, paste(key, stamp, unname(tools::md5sum(temp)), sep = "."))
    if (!is.null(file)) {
      kept <- body_path(final)
      if (!keep_body_file(file, kept, dir, private)) stop("the body was not kept")
    }
    file.rename(temp, final)
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (!isTRUE(ok)) {
    unlink(c(temp, kept))
    warning(sprintf("Cannot write to the cache directory %s; the answer was not kept.", dir),
            call. = FALSE)
    return(invisible(FALSE))
  }
  files <- cache_files(dir, key)
  mine <- match(final, files)
  if (is.na(mine)) return(invisible(TRUE))
  gone <- if (mine < length(files)) final else files[-mine]
  unlink(c(gone, body_path(gone)))
  invisible(TRUE)
}

# Puts the body file `file` in place as `kept`: a hard link, which costs
# nothing and leaves `file` to its reader, else a copy written under a
# temporary name first.
keep_body_file <- function(file, kept, dir, private) {
  if (isTRUE(suppressWarnings(file.link(file, kept)))) return(TRUE)
  if (private) {
    mask <- Sys.umask("077")
    on.exit(Sys.umask(mask), add = TRUE)
  }
  temp <- temp_name(dir)
  on.exit(unlink(temp), add = TRUE)
  isTRUE(file.copy(file, temp)) && isTRUE(file.rename(temp, kept))
}

# An answer for one user's credentials is made readable by that user only,
# from the start.
write_entry_file <- function(path, head, body, private = FALSE) {
  if (private) {
    mask <- Sys.umask("077")
    on.exit(Sys.umask(mask), add = TRUE)
  }
  con <- file(path, "wb")
  on.exit(close(con), add = TRUE)
  writeBin(head, con)
  # writeBin() takes plain vectors only: the answer's attributes go.
  writeBin(as.vector(body), con)
}

cache_remove <- function(dir, key) {
  files <- cache_files(dir, key)
  unlink(c(files, body_path(files)))
}
