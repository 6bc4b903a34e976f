# What the package shows of text it did not write: URLs, with the secrets
# they may carry masked, and text that a server sent, made safe to print.
# Every message, progress line, print method and condition field that shows
# a URL shows display_url() of it; every piece of a server's text that goes
# into a message passes through server_text().

# Query parameters whose names contain one of these (in any case) carry
# credentials: API keys, access tokens, signed-URL signatures.
secret_query_words <- c("key", "token", "password", "secret", "signature", "auth")

# The parts of a URL: scheme, user information (NA when there is none), host
# (without brackets for an IPv6 literal), port ("" when none) and the rest
# (path, query and fragment). The authority ends at the first "/", "?" or
# "#", so an "@" in the path or query is never taken for the user's.
url_parts <- function(url) {
  scheme <- if (grepl("^[A-Za-z][A-Za-z0-9+.-]*://", url)) sub("://.*$", "", url) else ""
  rest <- if (nzchar(scheme)) substring(url, nchar(scheme) + 4L) else url
  cut <- regexpr("[/?#]", rest)
  authority <- if (cut > 0L) substring(rest, 1L, cut - 1L) else rest
  tail <- if (cut > 0L) substring(rest, cut) else ""
  at <- regexpr("@[^@]*$", authority)
  userinfo <- if (at > 0L) substring(authority, 1L, at - 1L) else NA_character_
  hostport <- if (at > 0L) substring(authority, at + 1L) else authority
  if (startsWith(hostport, "[")) {
    host <- sub("^\\[([^]]*)\\].*$", "\\1", hostport)
    port <- sub("^\\[[^]]*\\]:?", "", hostport)
  } else {
    host <- sub(":.*$", "", hostport)
    port <- if (grepl(":", hostport, fixed = TRUE)) sub("^[^:]*:", "", hostport) else ""
  }
  list(scheme = scheme, userinfo = userinfo, host = host, port = port, rest = tail)
}

# The URL as the package shows it: a password in the user information and
# the values of query parameters with secret-looking names become "***",
# and control characters are escaped. Anything that is not a URL with a
# scheme is shown as it is (escaped).
display_url <- function(url) {
  url <- as.character(url)
  vapply(url, display_one_url, "", USE.NAMES = FALSE)
}

display_one_url <- function(url) {
  if (is.na(url)) return(NA_character_)
  url <- valid_utf8(url)
  if (!grepl("^[A-Za-z][A-Za-z0-9+.-]*://", url)) return(escape_controls(url))
  parts <- url_parts(url)
  userinfo <- parts$userinfo
  if (!is.na(userinfo) && grepl(":", userinfo, fixed = TRUE)) {
    userinfo <- paste0(sub(":.*$", "", userinfo), ":***")
  }
  rest <- parts$rest
  query_at <- regexpr("?", rest, fixed = TRUE)
  if (query_at > 0L) {
    fragment_at <- regexpr("#", rest, fixed = TRUE)
    end <- if (fragment_at > query_at) fragment_at - 1L else nchar(rest)
    query <- substring(rest, query_at + 1L, end)
    rest <- paste0(substring(rest, 1L, query_at), mask_query(query),
                   if (fragment_at > query_at) substring(rest, fragment_at) else "")
  }
  authority <- paste0(if (!is.na(userinfo)) paste0(userinfo, "@"),
                      if (grepl(":", parts$host, fixed = TRUE)) paste0("[", parts$host, "]") else parts$host,
                      if (nzchar(parts$port)) paste0(":", parts$port))
  escape_controls(paste0(parts$scheme, "://", authority, rest))
}

# "a=1&api_key=xyz" -> "a=1&api_key=***". Names are compared after
# percent-decoding, so "api%5Fkey" is caught as well.
mask_query <- function(query) {
  pairs <- strsplit(query, "&", fixed = TRUE)[[1L]]
  if (!length(pairs)) return(query)
  names <- vapply(sub("=.*$", "", pairs), function(name) {
    bytes <- percent_bytes(name, strict = FALSE)
    rawToChar(bytes[bytes != as.raw(0L)])
  }, "", USE.NAMES = FALSE)
  pattern <- paste(secret_query_words, collapse = "|")
  secret <- grepl("=", pairs, fixed = TRUE) &
    grepl(pattern, names, ignore.case = TRUE, perl = TRUE, useBytes = TRUE)
  pairs[secret] <- paste0(sub("=.*$", "", pairs[secret]), "=***")
  paste0(paste(pairs, collapse = "&"), if (endsWith(query, "&")) "&" else "")
}

# The bytes that the percent-escapes of `s` stand for. With strict = TRUE a
# "%" not followed by two hexadecimal digits gives NULL; otherwise it stays
# as it is.
percent_bytes <- function(s, strict = TRUE) {
  bytes <- charToRaw(s)
  out <- raw(length(bytes))
  n <- 0L
  i <- 1L
  hex <- charToRaw("0123456789abcdefABCDEF")
  while (i <= length(bytes)) {
    b <- bytes[i]
    if (b == as.raw(0x25L)) {
      pair <- bytes[i + 1:2]
      if (i + 2L <= length(bytes) && all(pair %in% hex)) {
        n <- n + 1L
        out[n] <- as.raw(strtoi(rawToChar(pair), 16L))
        i <- i + 3L
        next
      }
      if (strict) return(NULL)
    }
    n <- n + 1L
    out[n] <- b
    i <- i + 1L
  }
  out[seq_len(n)]
}

# Text that a server sent, made safe to put into a message: bytes that are
# not UTF-8 become "?", control characters other than newline and tab are
# shown as escapes ("\x1b", "\u009b") so that printing the message cannot
# move the cursor, clear the screen or set a terminal's title, and the text
# is cut at `n` characters.
server_text <- function(text, n = 300L) {
  text <- valid_utf8(text)
  long <- !is.na(text) & nchar(text) > n
  text[long] <- paste0(substr(text[long], 1L, n), "...")
  escape_controls(text)
}

# The text as UTF-8, with bytes that are not UTF-8 as "?".
valid_utf8 <- function(text) {
  text <- enc2utf8(as.character(text))
  bad <- !is.na(text) & !validUTF8(text)
  text[bad] <- iconv(text[bad], "UTF-8", "UTF-8", sub = "?")
  Encoding(text[!is.na(text)]) <- "UTF-8"
  text
}

# Control characters (C0 but newline and tab, DEL, C1) as escapes; invalid
# UTF-8 as "?".
escape_controls <- function(text) {
  text <- valid_utf8(text)
  pattern <- "[\\x{00}-\\x{08}\\x{0b}-\\x{1f}\\x{7f}-\\x{9f}]"
  has <- !is.na(text) & grepl(pattern, text, perl = TRUE)
  text[has] <- vapply(text[has], function(s) {
    codes <- utf8ToInt(s)
    ctrl <- (codes < 32L & !codes %in% c(9L, 10L)) | (codes >= 127L & codes <= 159L)
    pieces <- vapply(codes, intToUtf8, "")
    pieces[ctrl] <- ifelse(codes[ctrl] < 128L, sprintf("\\x%02x", codes[ctrl]),
                           sprintf("\\u%04x", codes[ctrl]))
    paste(pieces, collapse = "")
  }, "", USE.NAMES = FALSE)
  text
}
