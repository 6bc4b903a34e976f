\name{quax_auth}
\alias{quax_auth}
\title{Credentials for a Private SDMX Web Service}
\description{
  Registers, for the rest of the session, how the requests to a provider
  are authenticated: a bearer token (such as a .Stat Suite access token
  from OpenID Connect), extra headers (an API key), query parameters, or
  HTTP basic authentication. Every request under the provider's entry
  point then carries them: \code{\link{quax_read}} of a query of
  \code{\link{quax_query}} or of a URL written out, \code{\link{quax_data}}
  of a query of \code{\link{quax_data_query}}, and
  \code{\link{quax_available}}.
}
\usage{
quax_auth(provider, bearer = NULL, header = NULL, query = NULL, basic = NULL)
}
\arguments{
  \item{provider}{an id of \code{\link{quax_providers}()} (add your own
    with \code{\link{quax_add_provider}}), or the http or https URL of a
    service's entry point.}
  \item{bearer}{a token, one string, sent as
    \code{Authorization: Bearer <token>}; or a function of no arguments
    that returns one.}
  \item{header}{a named character vector of headers to send, such as
    \code{c("Ocp-Apim-Subscription-Key" = Sys.getenv("MY_KEY"))}. A header
    the package sets itself (\code{Accept}, \code{User-Agent}) is replaced.}
  \item{query}{a named character vector of query parameters to add to
    every URL, such as \code{c(api_key = Sys.getenv("MY_KEY"))}.}
  \item{basic}{\code{c(user, password)} for HTTP basic authentication, or
    a function of no arguments that returns it.}
}
\details{
  Write secrets as \code{Sys.getenv("NAME")} and keep them in
  \file{~/.Renviron} (or the environment of the job), never in a script:
  an unset variable gives \code{""}, which is refused with a message that
  says so. \code{quax_auth(provider)} with nothing else removes the
  provider's credentials. A second call replaces the first.

  A request belongs to the provider whose entry point its URL lies under;
  where entry points nest, the longest wins (as for
  \code{min_interval}, see \code{\link{quax_providers}}). A request to any
  other URL carries nothing. A request with credentials follows redirects
  itself: each hop carries the credentials of the provider its own URL
  lies under, so none are sent to another host, nor over http after
  https.

  A function given as \code{bearer} or \code{basic} is called when a
  request first needs its value, and the value is kept for the session.
  When the service answers 401, the function is called once more and the
  request sent once more (an access token expires); a second 401 is the
  error.

  Secrets never show: the credentials are added only as a request is sent,
  so messages, the fields of conditions, progress lines, the printed
  queries and \code{\link{quax_cache_info}} show URLs without them (and
  with a password or a secret-looking query value written into a URL
  masked as \code{***}). An answer to a request with credentials is cached
  under a key that includes a digest of the credentials, so another
  credential, or none, never gets it; its cache file is readable by the
  user only. \code{options(quax.cache_private = FALSE)} keeps such answers
  out of the cache altogether.

  A 401 or 403 answer is an error of class \code{quax_error_http_401} or
  \code{quax_error_http_403} whose message says that the provider needs
  credentials, or that it did not accept those registered, and names
  \code{quax_auth()}. Bad arguments are errors of class
  \code{quax_error_argument} naming the argument, never its value.
}
\value{
  \code{NULL}, invisibly.
}
\seealso{
  \code{\link{quax_add_provider}}, \code{\link{quax_cache_info}}
}
\examples{
# A private .Stat Suite service, its token kept in ~/.Renviron.
quax_add_provider("MYSTAT", "https://nsi.example.org/rest", api = "2")
quax_auth("MYSTAT", bearer = Sys.getenv("MYSTAT_TOKEN", "example-token"))

# A token that a function fetches when needed, and again after a 401.
quax_auth("MYSTAT", bearer = function() Sys.getenv("MYSTAT_TOKEN", "example-token"))

# An API key as a header, or as a query parameter.
quax_auth("MYSTAT", header = c("X-Api-Key" = Sys.getenv("MYSTAT_KEY", "example-key")))
quax_auth("MYSTAT", query = c(api_key = Sys.getenv("MYSTAT_KEY", "example-key")))

# Removed again.
quax_auth("MYSTAT")
\dontrun{
quax_auth("MYSTAT", bearer = Sys.getenv("MYSTAT_TOKEN"))
quax_data(quax_data_query("MYSTAT", "AGENCY:DF_PRIVATE", updated_after = Sys.Date() - 7))
}
}
