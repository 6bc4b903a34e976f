\name{quax_query}
\alias{quax_query}
\title{Build a Structure Query for an SDMX Web Service}
\description{
  Builds the URL of a structure query (dataflows, code lists, data
  structures, ...) for an SDMX REST web service, in the form of the REST API
  generation the service speaks. Read the answer with \code{\link{quax_read}}.
}
\usage{
quax_query(service, resource, agency = "all", id = "all",
           version = "latest", references = "none", detail = "full",
           api = NULL)
}
\arguments{
  \item{service}{an id of \code{\link{quax_providers}()} (in any case), or
    the http or https URL of a service's entry point.}
  \item{resource}{the structure type, such as \code{"dataflow"},
    \code{"codelist"}, \code{"conceptscheme"}, \code{"datastructure"} or
    \code{"contentconstraint"}. Names of either generation are accepted and
    translated where the other has the same type.}
  \item{agency, id, version}{the maintenance agency, artefact id and
    version: character vectors; several values are joined by the
    generation's separator (\code{+} for API 1, \code{,} for API 2).
    \code{"all"} and \code{"latest"} are written as the generation names
    them (\code{*} and \code{~} in API 2).}
  \item{references}{\code{"none"}, \code{"parents"},
    \code{"parentsandsiblings"}, \code{"children"}, \code{"descendants"},
    \code{"all"} (API 2 also \code{"ancestors"}) or a structure type.
    API 2 takes several.}
  \item{detail}{\code{"full"}, \code{"allstubs"}, \code{"referencestubs"},
    \code{"referencepartial"}, \code{"allcompletestubs"} or
    \code{"referencecompletestubs"} (API 2 also \code{"raw"}).}
  \item{api}{\code{"1"} for the SDMX REST API of SDMX 2.1 services
    (\code{/\{resource\}/\{agency\}/\{id\}/\{version\}}) or \code{"2"} for
    that of SDMX 3.0 services
    (\code{/structure/\{type\}/\{agency\}/\{id\}/\{version\}}). \code{NULL}
    takes the provider's generation, and \code{"1"} for a URL.}
}
\details{
  \code{references} and \code{detail} become query parameters only where
  they differ from \code{"none"} and \code{"full"}.

  Every character of \code{agency}, \code{id} and \code{version} other than
  letters, digits, \code{-._~} and the API's operators \code{+ , *} (and the
  \code{@} and \code{$} of SDMX identifiers) is percent-escaped, so no value
  can add a path segment, a query or a fragment to the URL; \code{"."} and
  \code{".."} are refused. \code{resource}, \code{references} and
  \code{detail} must be values the API defines.
}
\value{
  The URL: a character string of class \code{"quax_query"} with an
  attribute \code{"api"}. \code{quax_read()} asks the service for the
  SDMX-ML structure media type of that generation.
}
\seealso{
  \code{\link{quax_read}}, \code{\link{quax_providers}}
}
\examples{
quax_query("ECB", "dataflow")
quax_query("ECB", "datastructure", agency = "ECB", id = "ECB_EXR1",
           references = "children")
quax_query("https://example.org/sdmx/v2", "codelist", id = c("CL_FREQ", "CL_AREA"),
           api = "2")
\dontrun{
# Needs the network.
quax_catalogue(quax_read(quax_query("ECB", "dataflow")))
}
}
