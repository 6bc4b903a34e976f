\name{quax_cache_info}
\alias{quax_cache_info}
\alias{quax_cache_clear}
\alias{quax_cache}
\title{The Cache of Answers from Web Services}
\description{
  Answers that SDMX web services give to \code{\link{quax_read}} are kept
  on disk, so that a structure message is not downloaded again on every
  run and a script can run offline from what it fetched before.
  \code{quax_cache_info()} lists what is kept; \code{quax_cache_clear()}
  removes entries.
}
\usage{
quax_cache_info()
quax_cache_clear(older_than = NULL)
}
\arguments{
  \item{older_than}{\code{NULL} to remove every entry, else a
    \code{difftime} or a number of seconds: only entries stored longer ago
    than that are removed.}
}
\details{
  Only successful answers to http and https requests are kept, once they
  have been read as a document; each entry is the answer to one URL with
  one \code{Accept} header. An entry is written to a temporary file in the
  cache directory and then renamed into place, with a checksum of the
  whole file: several R processes can share one cache, and an entry that
  fails its checksum is removed and fetched again, never read. An answer
  with \code{Cache-Control: no-store} is not kept. A data answer keeps its
  body in a file of its own beside the entry (the entry's name with
  \code{.body} added, checked against the entry's checksum of it), which
  \code{quax_data} reads as it is, so that a kept answer larger than
  memory costs no memory; it goes with its entry.

  No secret is written to the cache: the URL kept (and listed) has a
  password and the values of query parameters whose names hold key, token,
  password, secret, signature or auth masked as \code{***}, and the
  credentials of \code{\link{quax_auth}} are never part of it. The entry
  is still keyed by a digest of the real URL and credentials, so one
  credential's answer is never given for another, nor without one; the
  file of such an answer is readable by the user only.

  Options:
  \describe{
    \item{\code{quax.cache}}{\code{TRUE} (the default): the directory
      \code{tools::R_user_dir("QUAXdata", "cache")}; a path: that
      directory (created when needed); \code{FALSE}: no cache.}
    \item{\code{quax.cache_max_age}}{seconds an entry is used without
      asking the service (default 86400, a day). An older entry is
      revalidated when the service sent an \code{ETag} or
      \code{Last-Modified} header: the request carries
      \code{If-None-Match} or \code{If-Modified-Since}, and an answer
      \code{304 Not Modified} reuses the entry and makes it fresh again.
      Otherwise it is fetched again.}
    \item{\code{quax.cache_data}}{\code{TRUE} keeps answers to data queries
      too; by default only structure answers are kept.}
    \item{\code{quax.cache_private}}{\code{FALSE} keeps answers to requests
      that carried a credential (of \code{\link{quax_auth}}, or written
      into the URL) out of the cache; by default they are kept as above.}
    \item{\code{quax.offline}}{\code{TRUE}: nothing is sent; every answer
      comes from the cache, whatever its age, and a request that is not in
      the cache fails with an error of class \code{quax_error_offline}
      whose \code{url} field names the URL.}
  }

  Busy services are retried: see \code{\link{quax_read}}.
}
\value{
  \code{quax_cache_info()}: a data frame with one row per entry and the
  columns \code{url} (masked as above), \code{accept}, \code{bytes} (the size of the answer),
  \code{stored} (when it was stored or last revalidated, POSIXct) and
  \code{expires} (\code{stored} plus \code{quax.cache_max_age}), oldest
  first. \code{quax_cache_clear()}: the number of entries removed,
  invisibly.
}
\seealso{
  \code{\link{quax_read}}, \code{\link{quax_providers}},
  \code{\link{quax_auth}}
}
\examples{
# A cache of its own, so that the example leaves the user's alone.
old <- options(quax.cache = file.path(tempdir(), "example-cache"))
quax_cache_info()
quax_cache_clear(older_than = as.difftime(7, units = "days"))
quax_cache_clear()
options(old)
\dontrun{
# Needs the network: the second read comes from the cache.
doc <- quax_read(quax_query("ECB", "codelist", id = "CL_FREQ"))
doc <- quax_read(quax_query("ECB", "codelist", id = "CL_FREQ"))
quax_cache_info()
}
}
