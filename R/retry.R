# Retries and politeness. A busy service answers 429, 502, 503 or 504, or
# drops the connection, and the same request often succeeds a little later;
# a retry loop without pauses is also the quickest way to get an address
# banned. So: a few tries, pauses that double (or the longer pause the
# service asks for in Retry-After), a cap on any one pause, and a minimum
# interval between requests to a provider that publishes a rate limit.

retry_statuses <- c(429L, 502L, 503L, 504L)

# Tries after the first, unless options(quax.retries =) says otherwise.
default_retries <- 3

# The longest single pause, unless options(quax.retry_max_wait =) says
# otherwise (seconds).
default_retry_max_wait <- 60

# A pause is slept in slices this long, so that an interrupt or a time limit
# is answered promptly.
pause_slice <- 0.2

# The time of the last request sent to each provider in this session, by
# provider id.
politeness <- new.env(parent = emptyenv())

retry_count <- function() {
  n <- getOption("quax.retries", default_retries)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || n != round(n)) {
    quax_abort("`quax.retries` (an option) must be one whole number, 0 or more.",
               "argument", arg = "quax.retries")
  }
  as.integer(n)
}

retry_max_wait <- function() {
  n <- getOption("quax.retry_max_wait", default_retry_max_wait)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0) {
    quax_abort("`quax.retry_max_wait` (an option) must be one number of seconds, 0 or more.",
               "argument", arg = "quax.retry_max_wait")
  }
  as.numeric(n)
}

# Runs `attempt()`, which sends one request, as often as a transient
# failure allows. A failure is an error of class quax_error_http; it is
# transient when its `status` is one of retry_statuses or its `transient`
# field is TRUE (the connection failed). The error of the last try says
# how many tries were made. Every try first keeps the provider's minimum
# interval.
with_retries <- function(url, attempt) {
  url <- as.character(url)
  tries <- retry_count() + 1L
  max_wait <- retry_max_wait()
  for (n in seq_len(tries)) {
    keep_interval(url)
    failure <- tryCatch(return(attempt()), quax_error_http = function(e) e)
    if (!is_transient(failure)) stop(failure)
    asked <- retry_after_seconds(failure$retry_after)
    if (!is.na(asked) && asked > max_wait) {
      failure$message <- paste0(failure$message, "\n", retry_later_text(asked, max_wait))
      stop(failure)
    }
    if (n == tries) break
    pause(min(max(2^(n - 1L), if (is.na(asked)) 0 else asked), max_wait))
  }
  if (tries > 1L) {
    failure$message <- sprintf("%s\nGave up after %d tries.", failure$message, tries)
  }
  failure$tries <- tries
  stop(failure)
}

# Performs `request` (of http_request()) with its credentials (auth.R),
# trying again while the service is busy. An answer with a status to retry
# is raised as the error that http_check() makes of it, for with_retries()
# to catch. A 401 to credentials that a function gives (a token that
# expired) asks the function again and sends the request once more.
http_perform_retrying <- function(request, progress = NULL) {
  send <- function(request) {
    with_retries(request$url, function() {
      response <- http_perform_signed(request, progress)
      if (response$status %in% retry_statuses) http_check(response)
      response
    })
  }
  response <- send(request)
  if (identical(as.integer(response$status), 401L) && isTRUE(request$credentials$refreshable)) {
    request$credentials <- auth_refresh(request$credentials)
    response <- send(request)
  }
  response
}

is_transient <- function(e) {
  isTRUE(e$transient) || (!is.null(e$status) && e$status %in% retry_statuses)
}

# The date is shown where it has a four-digit year; a pause beyond that
# (or too long to count) is said to be too far ahead.
retry_later_text <- function(seconds, max_wait, now = Sys.time()) {
  at <- if (is.finite(seconds)) now + seconds
  year <- if (!is.null(at)) as.numeric(format(at, "%Y")) else NA
  when <- if (!is.na(year) && year <= 9999) {
    sprintf("at %s", format(at, "%Y-%m-%d %H:%M:%S %Z"))
  } else "too far ahead to give a date"
  sprintf("The service asks to retry after %s seconds (%s), longer than options(quax.retry_max_wait) allows (%s seconds): try again then.",
          if (is.finite(seconds)) format(round(seconds)) else "more than 1e308", when, format(max_wait))
}

# TRUE when a failed transfer never got an answer going: the connection
# was refused, reset or dropped, or could not be made in time. A transfer
# that timed out after connecting is not transient: the same request would
# take as long again. `handle` tells whether a connection was made.
is_connection_failure <- function(e, handle = NULL) {
  text <- conditionMessage(e)
  is <- function(class, pattern) inherits(e, class) || grepl(pattern, text, ignore.case = TRUE)
  if (is("curl_error_couldnt_connect", "connect to server|Failed to connect")) return(TRUE)
  if (is("curl_error_got_nothing", "Empty reply from server")) return(TRUE)
  if (is(c("curl_error_recv_error", "curl_error_send_error"), "Connection reset")) return(TRUE)
  if (is("curl_error_operation_timedout", "Timeout was reached|timed out")) {
    connected <- if (!is.null(handle)) curl::handle_data(handle)$times[["connect"]] else NA
    return(isTRUE(connected == 0))
  }
  FALSE
}

# The pause a Retry-After value asks for, in seconds from now (0 for a time
# already past), or NA for no value or one that is neither a number of
# seconds nor an HTTP date.
retry_after_seconds <- function(value, now = Sys.time()) {
  if (is.null(value) || !is_string(value)) return(NA_real_)
  value <- trimws(value)
  if (grepl("^[0-9]+$", value)) return(as.numeric(value))
  when <- parse_http_date(value)
  if (is.na(when)) return(NA_real_)
  max(0, as.numeric(difftime(when, now, units = "secs")))
}

# An HTTP date in any of its three forms, as POSIXct in UTC, or NA. Month
# names are English whatever the locale, so they are matched here rather
# than by strptime().
parse_http_date <- function(text) {
  months <- c("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec")
  forms <- list(
    # Sun, 06 Nov 1994 08:49:37 GMT
    list(pattern = "^[A-Za-z]{3}, ([0-9]{2}) ([A-Za-z]{3}) ([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) GMT$",
         order = c(day = 1, month = 2, year = 3, hour = 4, min = 5, sec = 6)),
    # Sunday, 06-Nov-94 08:49:37 GMT
    list(pattern = "^[A-Za-z]+, ([0-9]{2})-([A-Za-z]{3})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) GMT$",
         order = c(day = 1, month = 2, year = 3, hour = 4, min = 5, sec = 6)),
    # Sun Nov  6 08:49:37 1994
    list(pattern = "^[A-Za-z]{3} ([A-Za-z]{3}) +([0-9]{1,2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) ([0-9]{4})$",
         order = c(month = 1, day = 2, hour = 3, min = 4, sec = 5, year = 6))
  )
  for (form in forms) {
    parts <- regmatches(text, regexec(form$pattern, text))[[1L]]
    if (!length(parts)) next
    parts <- parts[-1L][form$order]
    names(parts) <- names(form$order)
    month <- match(tolower(parts[["month"]]), months)
    year <- as.integer(parts[["year"]])
    if (nchar(parts[["year"]]) == 2L) {
      # A two-digit year more than 50 years ahead is in the past century.
      this_year <- as.integer(format(Sys.time(), "%Y", tz = "UTC"))
      year <- year + 2000L
      if (year > this_year + 50L) year <- year - 100L
    }
    if (is.na(month)) return(.POSIXct(NA_real_, tz = "UTC"))
    return(ISOdatetime(year, month, as.integer(parts[["day"]]), as.integer(parts[["hour"]]),
                       as.integer(parts[["min"]]), as.integer(parts[["sec"]]), tz = "UTC"))
  }
  .POSIXct(NA_real_, tz = "UTC")
}

# Sleeps `seconds` in short slices: Ctrl-C and time limits stop it at once.
pause <- function(seconds) {
  end <- Sys.time() + seconds
  repeat {
    left <- as.numeric(difftime(end, Sys.time(), units = "secs"))
    if (left <= 0) break
    Sys.sleep(min(left, pause_slice))
  }
  invisible()
}

# ---- Minimum interval per provider -----------------------------------------

# The provider whose entry point `url` lies under (the longest such entry
# point), as a one-row data frame, or NULL.
provider_of <- function(url) {
  table <- quax_providers()
  row <- longest_entry_point(url, table$url)
  if (is.na(row)) NULL else table[row, , drop = FALSE]
}

# The index of the longest of `bases` (entry points) that `url` lies under:
# the URL is the entry point or goes on with "/" or "?". NA for none.
longest_entry_point <- function(url, bases) {
  under <- vapply(bases, function(base) {
    startsWith(url, base) &&
      (nchar(url) == nchar(base) || substr(url, nchar(base) + 1L, nchar(base) + 1L) %in% c("/", "?"))
  }, NA, USE.NAMES = FALSE)
  if (!any(under)) return(NA_integer_)
  rows <- which(under)
  rows[which.max(nchar(bases[rows]))]
}

# Seconds to wait before the next request to `url` may be sent, as this
# process knows it.
interval_left <- function(url, now = Sys.time(), provider = provider_of(url)) {
  if (is.null(provider) || !(provider$min_interval > 0)) return(0)
  last <- politeness[[provider$id]]
  if (is.null(last)) return(0)
  max(0, provider$min_interval - as.numeric(difftime(now, last, units = "secs")))
}

# Waits out the provider's minimum interval, then notes this request. The
# time is shared with the other R processes of the user through the cache
# directory (interval_slot()); without one that can be written, the
# interval holds within this process only.
keep_interval <- function(url) {
  provider <- provider_of(url)
  if (is.null(provider) || !(provider$min_interval > 0)) return(invisible())
  slot <- interval_slot(provider)
  if (is.null(slot)) {
    pause(interval_left(url, provider = provider))
    slot <- Sys.time()
  } else {
    pause(as.numeric(difftime(slot, Sys.time(), units = "secs")))
  }
  assign(provider$id, slot, envir = politeness)
  invisible()
}

# ---- The interval across processes -------------------------------------------
# Each provider (by its entry point) has a file in the cache directory that
# holds the time of the last request given a turn, in seconds. A process
# takes a lock (a directory: creating one is atomic), reads that time,
# takes the later of now and that time plus the interval as its own turn,
# writes it and lets go of the lock, then waits for its turn. Turns are
# handed out in order, so processes that ask at once are spaced by the
# interval, and the lock is held only for the reading and writing.

# A lock older than this (seconds) was left by a process that died with
# it; it is removed.
interval_lock_stale <- 10

# A turn written further ahead than this (seconds) comes from a clock that
# was wrong, not from a queue of waiting processes; it is not waited for.
interval_max_ahead <- 3600

# The time (POSIXct) at which this process may send its request, or NULL
# when the cache directory cannot be used for it.
interval_slot <- function(provider) {
  dir <- tryCatch(cache_dir(), quax_error = function(e) NULL)
  if (is.null(dir) || !(dir.exists(dir) || dir.create(dir, recursive = TRUE, showWarnings = FALSE))) {
    return(NULL)
  }
  path <- file.path(dir, paste0(".interval-", digest_text(provider$url)))
  lock <- paste0(path, ".lock")
  if (!take_lock(lock)) return(NULL)
  on.exit(unlink(lock, recursive = TRUE))
  now <- as.numeric(Sys.time())
  last <- suppressWarnings(as.numeric(tryCatch(readLines(path, n = 1L, warn = FALSE),
                                               error = function(e) NA, warning = function(w) NA)))
  if (!length(last) || is.na(last) || last > now + interval_max_ahead) last <- -Inf
  # This process's own last request counts too (a cache directory set
  # since, or one whose file was removed).
  own <- politeness[[provider$id]]
  own <- if (is.null(own)) -Inf else as.numeric(own)
  slot <- max(now, last + provider$min_interval, own + provider$min_interval)
  temp <- paste0(path, ".tmp-", Sys.getpid())
  written <- tryCatch({
    writeLines(sprintf("%.6f", slot), temp)
    file.rename(temp, path)
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (!isTRUE(written)) {
    unlink(temp)
    return(NULL)
  }
  .POSIXct(slot)
}

# Takes the lock directory `lock`: TRUE once it is this process's, FALSE
# when it cannot be made (a directory that cannot be written) or is not
# let go within a few seconds.
take_lock <- function(lock, patience = 2 * interval_lock_stale) {
  give_up <- Sys.time() + patience
  missing <- 0L
  repeat {
    if (dir.create(lock, showWarnings = FALSE)) return(TRUE)
    age <- as.numeric(difftime(Sys.time(), file.mtime(lock), units = "secs"))
    if (is.na(age)) {
      # Neither made nor there: let go of just now, or not writable.
      missing <- missing + 1L
      if (missing >= 3L) return(FALSE)
      next
    }
    if (age > interval_lock_stale) unlink(lock, recursive = TRUE)
    if (Sys.time() > give_up) return(FALSE)
    Sys.sleep(0.01)
  }
}
