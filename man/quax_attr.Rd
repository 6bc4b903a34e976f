\name{quax_attr}
\alias{quax_attr}
\alias{quax_text}
\alias{quax_name}
\title{Attributes, Texts and Names of Elements}
\description{
  \code{quax_attr} gives an attribute of elements, \code{quax_text} their
  text and \code{quax_name} the local name of an element.
}
\usage{
quax_attr(x, name, default = "")
quax_text(x, default = "")
quax_name(x)
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. A document stands for its root
    element. \code{quax_attr} and \code{quax_text} also take a list of
    node handles and \code{NULL}s, such as the result of
    \code{\link{quax_find}}.}
  \item{name}{the attribute's local name, one string: \code{"lang"} finds
    an attribute written \code{xml:lang}.}
  \item{default}{the value for a \code{NULL} element and, in
    \code{quax_attr}, for an element without the attribute; one string.}
}
\value{
  \code{quax_attr} and \code{quax_text}: a character vector with one element
  per element of \code{x} (one for a single handle or \code{NULL}, none
  for an empty list). \code{quax_attr} gives the attribute's value as
  written, blanks included; an attribute present with an empty value
  gives \code{""}, not \code{default}. \code{quax_text} gives the text of
  the element and all its descendants, joined, with leading and trailing
  spaces, tabs, carriage returns and line feeds removed; an empty element
  gives \code{""}.

  \code{quax_name}: a character string, the element's local name (without
  namespace prefix); \code{""} for \code{NULL}.
}
\section{Errors}{
  \code{name} and \code{default} must each be one non-missing string, and
  every element of a list must be a handle or \code{NULL}.
}
\seealso{
  \code{\link{quax_localized}}, \code{\link{quax_find}}
}
\examples{
doc <- quax_read(quax_example())
quax_name(doc)
flows <- quax_find(doc, "Dataflow")
quax_attr(flows, "id")
quax_attr(flows, "validFrom", default = "(none)")
quax_text(quax_find(doc, "ID")[[1]])
quax_text(NULL, default = "none")
}
