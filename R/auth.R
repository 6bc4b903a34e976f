# Credentials of private services. quax_auth() registers, for the session,
# how the requests to a provider are authenticated; a request belongs to the
# provider whose entry point its URL lies under (the longest, as for the
# minimum interval), and carries that provider's credentials.
#
# Credentials are added only as a request is sent: an Authorization or
# other header, a user and password that libcurl sends, query parameters
# appended to the URL handed to libcurl. The URL the request keeps (and
# that messages, conditions, progress lines, prints and the cache show) is
# the one without them. The cache keys an answer by a digest that includes
# the credentials (cache.R), so no other credential, and no request without
# one, is ever answered with it.
#
# A request with credentials follows redirects itself rather than through
# libcurl, which would send custom headers (an API key) to whatever host a
# redirect names: each hop carries the credentials of the provider its own
# URL lies under, so none leave for another host, or for http from https.

auth_state <- new.env(parent = emptyenv())
auth_state$entries <- list()

# The most redirects a request with credentials follows, as libcurl's own
# limit (http_handle()).
max_redirects <- 10L

redirect_statuses <- c(301L, 302L, 303L, 307L, 308L)

quax_auth <- function(provider, bearer = NULL, header = NULL, query = NULL, basic = NULL) {
  target <- auth_target(provider)
  bearer <- check_secret(bearer, "bearer", 1L)
  basic <- check_secret(basic, "basic", 2L)
  header <- check_pairs(header, "header")
  query <- check_pairs(query, "query")
  if (!is.null(bearer) && !is.null(basic)) {
    stop_argument("basic", "Give `bearer` or `basic`, not both: each is sent as the Authorization header.")
  }
  if ((!is.null(bearer) || !is.null(basic)) && "authorization" %in% tolower(names(header))) {
    stop_argument("header", "`header` cannot hold Authorization when `bearer` or `basic` is given.")
  }
  entries <- auth_state$entries
  entries[[target$key]] <- NULL
  if (!is.null(bearer) || !is.null(basic) || length(header) || length(query)) {
    entry <- new.env(parent = emptyenv())
    entry$label <- target$label
    entry$bearer <- bearer
    entry$basic <- basic
    entry$header <- header
    entry$query <- query
    # What the functions gave, until a 401 asks for them again.
    entry$given <- list()
    entries[[target$key]] <- entry
  }
  auth_state$entries <- entries
  invisible()
}

# The provider as quax_auth() names it: an id of quax_providers() or an
# entry point URL. Gives list(key, label); the label names it in messages.
auth_target <- function(provider) {
  check_string(provider, "provider", allow_empty = FALSE)
  provider <- check_utf8(provider, "provider")
  if (grepl("^https?://", provider, ignore.case = TRUE)) {
    url <- check_entry_url(provider, "provider")
    return(list(key = paste0("url:", url), label = display_url(url)))
  }
  providers <- quax_providers()
  row <- match(tolower(provider), tolower(providers$id))
  if (is.na(row)) {
    stop_argument("provider", sprintf(
      "`provider` \"%s\" is neither an entry point URL nor a provider id of quax_providers().",
      escape_controls(provider)))
  }
  list(key = paste0("id:", tolower(providers$id[row])), label = providers$id[row])
}

# A credential: NULL, a function (called when the value is needed), or
# `size` strings, checked and given in UTF-8. No message shows a value.
check_secret <- function(value, arg, size) {
  if (is.null(value) || is.function(value)) return(value)
  if (!is.character(value) || length(value) != size || anyNA(value)) {
    stop_argument(arg, sprintf("`%s` must be NULL, %s or a function that returns it.", arg,
                               if (size == 1L) "one string" else "two strings (user and password)"))
  }
  check_secret_value(value, arg, size)
}

# The checks a credential's value passes, as given (`returned` FALSE) or as
# a function of `label`'s returned it.
check_secret_value <- function(value, arg, size, returned = FALSE, label = "") {
  what <- if (returned) {
    sprintf("The function given as `%s` to quax_auth() for %s", arg, label)
  } else sprintf("`%s`", arg)
  fail <- function(text) stop_argument(arg, paste0(what, text))
  if (!is.character(value) || length(value) != size || anyNA(value)) {
    fail(sprintf(" must %s %s.", if (returned) "return" else "be",
                 if (size == 1L) "one string" else "two strings (user and password)"))
  }
  if (!nzchar(value[1L])) {
    fail(sprintf(" %s an empty %s%s.", if (returned) "returned" else "is",
                 if (size == 1L) "string" else "user",
                 if (returned) "" else " (Sys.getenv() gives \"\" for a variable that is not set)"))
  }
  value <- check_utf8(value, arg)
  if (any(grepl("[\r\n]", value)) || (size == 2L && grepl(":", value[1L], fixed = TRUE))) {
    fail(sprintf(" must hold no line breaks%s.", if (size == 2L) ", and the user no \":\"" else ""))
  }
  enc2utf8(value)
}

# `header` or `query`: NULL or a named character vector, names unique
# (header names in any case); a header's name is an HTTP token and its
# value holds no line break. Gives the vector (NULL for none).
check_pairs <- function(value, arg) {
  if (is.null(value) || (is.character(value) && !length(value))) return(NULL)
  nms <- names(value)
  if (!is.character(value) || anyNA(value) || is.null(nms) || anyNA(nms) || !all(nzchar(nms))) {
    stop_argument(arg, sprintf("`%s` must be NULL or a named character vector, every element named.", arg))
  }
  value <- check_utf8(value, arg)
  names(value) <- check_utf8(nms, arg)
  key <- if (arg == "header") tolower(nms) else nms
  if (anyDuplicated(key)) stop_argument(arg, sprintf("`%s` names an element twice.", arg))
  if (arg == "header" && (!all(grepl("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$", nms)) ||
                          any(grepl("[\r\n]", value)))) {
    stop_argument(arg, "`header` names must be HTTP header names and its values hold no line breaks.")
  }
  value
}

# ---- the credentials of a request ---------------------------------------------

# The registered entry that `url` falls under, or NULL: the provider whose
# entry point is the longest that the URL lies under, among the providers
# and the entry points registered as URLs (which win a tie).
auth_entry <- function(url) {
  entries <- auth_state$entries
  if (!length(entries)) return(NULL)
  by_url <- startsWith(names(entries), "url:")
  providers <- quax_providers()
  bases <- c(substring(names(entries)[by_url], 5L), providers$url)
  keys <- c(names(entries)[by_url], paste0("id:", tolower(providers$id)))
  hit <- longest_entry_point(url, bases)
  if (is.na(hit)) NULL else entries[[keys[hit]]]
}

# The credentials a request to `url` carries, or NULL: list(headers (named),
# query (named), basic (user, password, or NULL), digest (of all of them,
# for the cache key), label (the provider, for messages), entry,
# refreshable (TRUE when a function gives a value, which a 401 asks for
# again)). Functions are called here, when a request first needs them.
auth_credentials <- function(url) {
  entry <- auth_entry(url)
  if (is.null(entry)) NULL else entry_credentials(entry)
}

entry_credentials <- function(entry, refresh = FALSE) {
  bearer <- auth_value(entry, "bearer", 1L, refresh)
  basic <- auth_value(entry, "basic", 2L, refresh)
  headers <- c(entry$header, if (!is.null(bearer)) c(Authorization = paste("Bearer", bearer)))
  # Each part with its length, so that no two credentials give the same text.
  parts <- c("header", names(headers), headers, "query", names(entry$query), entry$query, "basic", basic)
  parts <- enc2utf8(parts)
  list(headers = headers, query = entry$query, basic = basic,
       digest = digest_text(paste0(nchar(parts, "bytes"), ":", parts, collapse = "\n")),
       label = entry$label, entry = entry,
       refreshable = is.function(entry$bearer) || is.function(entry$basic))
}

# The value of a credential: as given, or what its function returns (kept
# for the session, asked again on `refresh`).
auth_value <- function(entry, what, size, refresh) {
  given <- entry[[what]]
  if (!is.function(given)) return(given)
  if (!refresh && !is.null(entry$given[[what]])) return(entry$given[[what]])
  value <- check_secret_value(given(), what, size, returned = TRUE, label = entry$label)
  entry$given[[what]] <- value
  value
}

# After a 401: the functions are asked again.
auth_refresh <- function(credentials) entry_credentials(credentials$entry, refresh = TRUE)

# The URL as sent: the credentials' query parameters appended (before a
# fragment, if any).
signed_url <- function(url, credentials) {
  query <- credentials$query
  if (!length(query)) return(url)
  pairs <- paste0(curl::curl_escape(names(query)), "=", curl::curl_escape(query), collapse = "&")
  hash <- regexpr("#", url, fixed = TRUE)
  head <- if (hash > 0L) substring(url, 1L, hash - 1L) else url
  tail <- if (hash > 0L) substring(url, hash) else ""
  paste0(head, if (grepl("?", head, fixed = TRUE)) "&" else "?", pairs, tail)
}

# Performs a request (http_perform()), its credentials added. One with
# credentials follows redirects here, each hop with the credentials of the
# provider its URL lies under (none for another host). The response names
# the request's URL and carries `credential` (the digest of the
# credentials sent first, or NULL) and `auth` (the provider's label).
http_perform_signed <- function(request, progress = NULL) {
  credentials <- request$credentials
  if (is.null(credentials)) return(http_perform(request, progress))
  start <- request$url
  for (hop in 0:max_redirects) {
    response <- http_perform(request, progress)
    location <- response$headers[["location"]]
    if (!response$status %in% redirect_statuses || !is_string(location)) break
    if (hop == max_redirects) {
      http_abort(sprintf("Cannot read %s: more than %d redirects.", display_url(start), max_redirects),
                 start)
    }
    target <- resolve_location(request$url, location)
    if (!grepl("^https?://", target, ignore.case = TRUE)) {
      http_abort(sprintf("Cannot read %s: the service redirects to a URL that is neither http nor https, which is not followed.",
                         display_url(start)), start)
    }
    request$url <- target
    request$credentials <- auth_credentials(target)
  }
  response$url <- start
  response$credential <- credentials$digest
  response$auth <- credentials$label
  response
}

# The absolute URL a Location header names, seen from `base`.
resolve_location <- function(base, location) {
  location <- trimws(location)
  if (grepl("^[A-Za-z][A-Za-z0-9+.-]*:", location)) return(location)
  scheme <- sub("://.*$", "", base)
  origin <- sub("^([A-Za-z][A-Za-z0-9+.-]*://[^/?#]*).*$", "\\1", base)
  if (startsWith(location, "//")) return(paste0(scheme, ":", location))
  if (startsWith(location, "/")) return(paste0(origin, location))
  path <- sub("[?#].*$", "", substring(base, nchar(origin) + 1L))
  if (startsWith(location, "?")) return(paste0(origin, path, location))
  paste0(origin, sub("[^/]*$", "", if (nzchar(path)) path else "/"), location)
}

# The line a 401 or 403 answer adds: the provider needs credentials, or
# refused the ones it was sent.
auth_hint <- function(url, status, label = NULL) {
  if (!is.null(label)) {
    return(sprintf("The credentials registered with quax_auth() for %s were %s.", label,
                   if (status == 401L) "not accepted" else "accepted but do not give access to this"))
  }
  provider <- provider_of(url)
  sprintf("The service needs credentials for this: register them for the session with %s.",
          if (is.null(provider)) "quax_auth()" else sprintf("quax_auth(\"%s\", ...)", provider$id))
}
