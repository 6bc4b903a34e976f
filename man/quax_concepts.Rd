\name{quax_concepts}
\alias{quax_concepts}
\title{Concepts of a Concept Scheme}
\description{
  Gives the concepts of a concept scheme with their names and
  descriptions in the wanted language.
}
\usage{
quax_concepts(x, language = "en")
}
\arguments{
  \item{x}{the concept scheme: the node handle of a \code{ConceptScheme}
    element of any SDMX-ML version, or of a 2.0 \code{Concepts} element
    (for the concepts given outside any scheme), for example from
    \code{\link{quax_find}}.}
  \item{language}{the wanted language of names and descriptions, one
    string, chosen as in \code{\link{quax_localized}}.}
}
\value{
  A data frame with one row per \code{Concept} child of \code{x}, in
  document order, and three character columns: \code{id}, the concept's
  \code{id} attribute as written; \code{name} and \code{description}, the
  trimmed text of its \code{Name} and \code{Description} children in
  \code{language}, else in English, else the first one, or \code{""}.
}
\section{Errors}{
  \code{x} must be a \code{ConceptScheme} or 2.0 \code{Concepts}
  element: the error names the element given. \code{language} must be
  one non-missing string.
}
\seealso{
  \code{\link{quax_structure}}, \code{\link{quax_codes}}
}
\examples{
doc <- quax_read(quax_example())
quax_concepts(quax_find(doc, "ConceptScheme")[[1]])
}
