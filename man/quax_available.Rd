\name{quax_available}
\alias{quax_available}
\title{Which Codes Have Data}
\description{
  Asks an SDMX web service which codes of each dimension of a dataflow
  lead to data, given a key and periods: its availability query, answered
  with an actual content constraint (a data constraint in SDMX 3.0).
}
\usage{
quax_available(service, dataflow, key = NULL, component = NULL,
               start = NULL, end = NULL, api = NULL)
}
\arguments{
  \item{service, dataflow, key, start, end, api}{as in
    \code{\link{quax_data_query}}.}
  \item{component}{\code{NULL} for every dimension, or the id of the one
    dimension wanted.}
}
\details{
  API 1:
  \code{\{entry\}/availableconstraint/\{flowRef\}/\{key\}/all/\{component\}?mode=available}
  with \code{startPeriod} and \code{endPeriod}; API 2:
  \code{\{entry\}/availability/dataflow/\{AGENCY\}/\{ID\}/\{VERSION\}/\{key\}/\{component\}?mode=available}
  with the filter \code{c[TIME_PERIOD]}. The SDMX-ML structure media types
  of the generation are asked for. With \code{mode=available}, the codes of
  a dimension are those that still lead to data when added to the rest of
  the key.

  Failures are classed conditions as for data queries
  (\code{"quax_error_http"}, \code{"quax_error_no_data"}); an answer that
  holds no constraint with a cube region is of class
  \code{"quax_error_xml"}.
}
\value{
  A named list with one character vector per dimension that the answer's
  cube region names: the codes with data. The dimensions come in the data
  structure's order when the answer carries the structure, else as
  written. A time range comes last, as \code{c(start, end)} named after
  its dimension (usually \code{TIME_PERIOD}), with \code{NA} for an open
  end.
}
\seealso{
  \code{\link{quax_key}}, \code{\link{quax_data_query}}
}
\examples{
# The key that is asked about is checked offline first.
key <- quax_key(quax_example(), "QX:DF_PRICES", FREQ = "M")
key
\dontrun{
# Needs the network.
quax_available("ECB", "EXR", key = "M..EUR.SP00.A", component = "CURRENCY")
}
}
