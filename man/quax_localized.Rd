\name{quax_localized}
\alias{quax_localized}
\title{Text in a Language}
\description{
  Gives the text of a child element in the wanted language, such as the
  \code{Name} or \code{Description} of a dataflow or code.
}
\usage{
quax_localized(x, name, language = "en", fallback = "")
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. A document stands for its root
    element.}
  \item{name}{the local name of the child elements holding the texts, one
    string.}
  \item{language}{the wanted language, as in the \code{xml:lang}
    attribute, one string.}
  \item{fallback}{the value when \code{x} has no child element
    \code{name} (or is \code{NULL}), one string.}
}
\value{
  A character string: the trimmed text of the first child element
  \code{name} whose language is \code{language}; when there is none, of
  the first one in English (\code{"en"}); when there is none either, of
  the first one. Languages are compared exactly as written, so
  \code{"en-GB"} and \code{"EN"} are not \code{"en"}. A selected child
  without text gives \code{""}; \code{fallback} is given only when
  \code{x} has no child element \code{name} at all.
}
\section{Errors}{
  \code{name}, \code{language} and \code{fallback} must each be one
  non-missing string.
}
\seealso{
  \code{\link{quax_text}}, \code{\link{quax_codes}}
}
\examples{
doc <- quax_read(quax_example())
flow <- quax_find(doc, "Dataflow")[[1]]
quax_localized(flow, "Name")
quax_localized(flow, "Name", language = "de")
quax_localized(flow, "Name", language = "xx")
quax_localized(flow, "Comment", fallback = "(no comment)")
}
