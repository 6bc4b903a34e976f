\name{quax_key}
\alias{quax_key}
\alias{format.quax_key}
\alias{print.quax_key}
\title{A Series Key Checked Against the Data Structure}
\description{
  Builds the series key of a data query: the codes wanted for each
  dimension of a dataflow, checked against its data structure, its code
  lists and the constraints of the message before anything is sent, so
  that a mistyped dimension or code is an error here instead of an empty
  or refused answer from the service.
}
\usage{
quax_key(structure, dataflow = NULL, ...)

\method{format}{quax_key}(x, api = "1", ...)

\method{print}{quax_key}(x, ...)
}
\arguments{
  \item{structure}{a structure message that holds the dataflow's data
    structure (and, for the checks, its code lists and constraints): a
    document handle or anything \code{\link{quax_read}} accepts, such as
    the answer to \code{quax_query(service, "dataflow", agency, id,
    references = "all")}.}
  \item{dataflow}{the dataflow, as in \code{\link{quax_structure}}:
    \code{"ID"}, \code{"AGENCY:ID"} or \code{"AGENCY:ID(VERSION)"};
    \code{NULL} when the message has only one.}
  \item{...}{the codes, one argument per dimension, named by its id: a
    character vector of codes; \code{NULL} or \code{character(0)} for
    every code. Dimensions not named take every code. For \code{format}
    and \code{print}, unused.}
  \item{x}{a key.}
  \item{api}{the REST API generation whose key syntax \code{format} writes:
    \code{"1"} or \code{"2"}.}
}
\details{
  Each code must be in the dimension's code list as
  \code{\link{quax_structure}} gives it, that is after the constraints
  attached to the dataflow or its data structure. A dimension whose code
  list the message does not carry (or carries only as a stub), or that is
  not coded, is not checked. Errors are of class
  \code{"quax_error_argument"} and name the argument (\code{arg}) and what
  is wrong: a name that is no dimension (the message lists the
  dimensions), the time dimension (periods are \code{start} and
  \code{end} of \code{\link{quax_data_query}}), codes that are not allowed,
  a code holding \code{. + , *}, or an unnamed argument (\code{arg} is
  \code{"..."}).

  In API 1 syntax the codes of a dimension are joined by \code{+}, the
  dimensions by \code{.}, and every code is the empty string; in API 2
  syntax the codes are joined by \code{,} and every code is \code{*}.
}
\value{
  A list of class \code{"quax_key"}: one character vector of codes per
  dimension other than the time dimension, named by the dimension ids, in
  the data structure's order (\code{character(0)} for every code), with
  the attribute \code{"dataflow"}. \code{format} gives the key as a string;
  \code{print} shows the dimension ids and the API 1 form.
}
\seealso{
  \code{\link{quax_data_query}}, \code{\link{quax_available}},
  \code{\link{quax_structure}}
}
\examples{
doc <- quax_read(quax_example())
key <- quax_key(doc, "QX:DF_PRICES", FREQ = "M", REF_AREA = c("QX_N", "QX_S"))
key
format(key, api = "2")

# A code the dataflow's constraint leaves out is refused.
try(quax_key(doc, "QX:DF_PRICES", REF_AREA = "EXT"))
}
