\name{quax_providers}
\alias{quax_providers}
\alias{quax_add_provider}
\title{Known SDMX Web Services}
\description{
  \code{quax_providers()} lists the SDMX web services that
  \code{\link{quax_query}} knows by id; \code{quax_add_provider()} adds one,
  or replaces one of the same id, for the rest of the session.
}
\usage{
quax_providers()
quax_add_provider(id, url, name = id, api = "1", min_interval = 0)
}
\arguments{
  \item{id}{the id to use in \code{quax_query()}: letters, digits,
    \code{_}, \code{.} and \code{-}.}
  \item{url}{the http or https URL of the service's entry point, without a
    query, control characters or \code{.} and \code{..} path segments;
    trailing slashes are dropped.}
  \item{name}{the service's name.}
  \item{api}{\code{"1"} for a service of the SDMX REST API of SDMX 2.1,
    \code{"2"} for one of SDMX 3.0.}
  \item{min_interval}{the fewest seconds between two requests to the
    service, from all the user's R processes that share the cache
    directory: a service that publishes a rate limit blocks addresses that
    go over it. 0 sends requests as they come.}
}
\details{
  The shipped table is \code{system.file("providers.tsv", package =
  "QUAXdata")}. Its entries were taken from the provider table of a public
  SDMX connector as it stood in November 2025 and have not been checked
  against the services since: entry points move, so add a corrected one
  with \code{quax_add_provider()}. Ids are case-insensitive everywhere:
  \code{quax_query()} finds \code{"ECB"} as \code{"ecb"}, and an id added
  as \code{"ecb"} replaces the shipped \code{"ECB"}.

  A request belongs to the provider under whose entry point its URL lies
  (the longest such entry point), whether it was built by
  \code{quax_query()} or written out: QUAXdata waits, if needed, until
  \code{min_interval} seconds have passed since the last request to that
  provider, retries included. The time of the last request is shared with
  the user's other R processes (forked workers of
  \code{parallel::mclapply()}, parallel sessions) through a small file per
  provider in the cache directory (see \code{\link{quax_cache_info}}):
  requests sent at once from several processes go out one interval apart,
  in turn. Without a cache directory that can be written
  (\code{options(quax.cache = FALSE)}), the interval holds within each
  process. The shipped table fills
  \code{min_interval} only for services whose published limit is known; its
  notes say where each figure comes from.
}
\value{
  A data frame with the character columns \code{"id"}, \code{"name"},
  \code{"url"} and \code{"api"} and the numeric column
  \code{"min_interval"}. \code{quax_add_provider()} returns the
  updated table invisibly.
}
\seealso{
  \code{\link{quax_query}}
}
\examples{
quax_providers()[, c("id", "api")]
quax_add_provider("MY_NSI", "https://sdmx.example.org/rest", name = "My institute")
quax_query("MY_NSI", "codelist", agency = "MY")
}
