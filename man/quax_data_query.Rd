\name{quax_data_query}
\alias{quax_data_query}
\alias{format.quax_data_query}
\alias{print.quax_data_query}
\title{Build a Data Query for an SDMX Web Service}
\description{
  Builds the data query of a dataflow for an SDMX REST web service, in the
  form of the REST API generation the service speaks: the dataflow, the
  series key, the periods and the other filters, and the media type to ask
  for.
}
\usage{
quax_data_query(service, dataflow, key = NULL, start = NULL, end = NULL,
                updated_after = NULL, first_n = NULL, last_n = NULL,
                dimension_at_observation = NULL, include_history = FALSE,
                detail = c("full", "dataonly", "serieskeysonly", "nodata"),
                format = c("xml", "csv", "json"), api = NULL)

\method{format}{quax_data_query}(x, ...)

\method{print}{quax_data_query}(x, ...)
}
\arguments{
  \item{service}{an id of \code{\link{quax_providers}()}, or the http or
    https URL of a service's entry point, as in \code{\link{quax_query}}.}
  \item{dataflow}{the dataflow, one string: \code{"ID"},
    \code{"AGENCY:ID"} or \code{"AGENCY:ID(VERSION)"}.}
  \item{key}{\code{NULL} for all the dataflow's data, a key made by
    \code{\link{quax_key}} (written in the generation's syntax), or a
    string already in the generation's key syntax, such as
    \code{"M.DE+FR."} (API 1) or \code{"M.DE,FR.*"} (API 2).}
  \item{start, end}{the first and last period wanted (inclusive), or
    \code{NULL}: an SDMX time period such as \code{"2020"},
    \code{"2020-Q1"}, \code{"2020-01"}, \code{"2020-01-31"},
    \code{"2020-W05"}, \code{"2020-S1"}, \code{"2020-M01"} or a date-time,
    a \code{Date}, or a year as a number.}
  \item{updated_after}{only what changed since then (added, revised or
    deleted): an ISO 8601 date-time string with seconds
    (\code{"2024-05-31T14:15:00Z"}, \code{"2024-05-31T14:15:00+02:00"}),
    sent as written; or a \code{POSIXct}, or a \code{Date} (its midnight
    in UTC), sent in UTC.}
  \item{first_n, last_n}{at most this many observations of each series,
    from its start or its end: positive whole numbers.}
  \item{dimension_at_observation}{the dimension at the observation level:
    a dimension id, or \code{"AllDimensions"} for a flat message.}
  \item{include_history}{\code{TRUE} to ask for the earlier versions of
    the data as well: one data set per release, marked with its action
    and validity, which \code{quax_data(history = TRUE)} shows.}
  \item{detail}{how much of the data: \code{"full"}; \code{"dataonly"}
    (no attributes); \code{"serieskeysonly"} (the series keys only);
    \code{"nodata"} (series and their attributes, no observations).}
  \item{format}{\code{"xml"} (SDMX-ML), \code{"csv"} (SDMX-CSV) or
    \code{"json"} (SDMX-JSON).}
  \item{api}{\code{"1"} or \code{"2"}, as in \code{\link{quax_query}};
    \code{NULL} takes the provider's generation, and \code{"1"} for a URL.}
  \item{x}{a data query.}
  \item{...}{unused.}
}
\details{
  API 1 (SDMX 2.1 services):
  \code{\{entry\}/data/\{flowRef\}/\{key\}} where the flowRef is
  \code{ID}, \code{AGENCY,ID} or \code{AGENCY,ID,VERSION} and the key is
  \code{all} when \code{NULL}; the periods are the parameters
  \code{startPeriod} and \code{endPeriod}. Media types:
  \code{application/vnd.sdmx.structurespecificdata+xml;version=2.1},
  \code{application/vnd.sdmx.data+csv;version=1.0.0} and
  \code{application/vnd.sdmx.data+json;version=1.0.0}.

  API 2 (SDMX 3.0 services):
  \code{\{entry\}/data/dataflow/\{AGENCY\}/\{ID\}/\{VERSION\}/\{key\}} with
  \code{*} for what is not given; the periods are the filter
  \code{c[TIME_PERIOD]=ge:START+le:END} (only the bounds given; the
  brackets are sent escaped, as some servers refuse them bare). Media
  types: \code{application/vnd.sdmx.data+xml;version=3.0.0},
  \code{application/vnd.sdmx.data+csv;version=2.0.0} and
  \code{application/vnd.sdmx.data+json;version=2.0.0}.

  In both, \code{updatedAfter}, \code{firstNObservations},
  \code{lastNObservations} and \code{dimensionAtObservation} are sent only
  when given, and \code{includeHistory=true} only when
  \code{include_history} is \code{TRUE}. A \code{detail} other than
  \code{"full"} is the parameter \code{detail} in API 1; API 2 says it
  with \code{attributes} and \code{measures}: \code{"dataonly"} is
  \code{attributes=none}, \code{"serieskeysonly"}
  \code{attributes=none&measures=none}, \code{"nodata"}
  \code{measures=none}. Path parts are percent-escaped as in structure queries (a
  key string keeps its \code{. + , *}); in query values a \code{+}, as in a
  time-zone offset, is sent as \code{\%2B}. Bad values are errors of class
  \code{"quax_error_argument"} whose \code{arg} names the argument.
}
\value{
  The URL: a character string of class \code{"quax_data_query"} with the
  attributes \code{"api"}, \code{"accept"} (the media type asked for) and
  \code{"format"}. \code{\link{quax_data}} reads it, asking for that
  media type, with the provider's credentials (\code{\link{quax_auth}}),
  which are never part of the URL. It prints as its URL (a password
  written into it masked), which is also the \code{url} of the
  errors that reading it raises (class \code{"quax_error_http"} and
  \code{"quax_error_http_<status>"} with \code{url} and \code{status};
  \code{"quax_error_no_data"} when the service found nothing for the
  query).
}
\seealso{
  \code{\link{quax_key}}, \code{\link{quax_available}},
  \code{\link{quax_query}}, \code{\link{quax_data}},
  \code{\link{quax_auth}}
}
\examples{
quax_data_query("ECB", "EXR", "M.USD+JPY.EUR.SP00.A", start = "2020-01")

# What changed in the last week, every release of it, without attributes.
quax_data_query("ECB", "EXR", "M.USD.EUR.SP00.A", updated_after = as.Date("2025-01-06"),
                include_history = TRUE, detail = "dataonly")

key <- quax_key(quax_example(), "QX:DF_PRICES", FREQ = "M", REF_AREA = "QX_N")
quax_data_query("https://example.org/sdmx/v2", "QX:DF_PRICES(1.0)", key,
                start = "2020-Q1", end = "2024-Q4", format = "csv", api = "2")
}
