\name{quax_codes}
\alias{quax_codes}
\title{Codes of a Code List}
\description{
  Gives the codes of a code list with their labels in the wanted language.
}
\usage{
quax_codes(x, language = "en")
}
\arguments{
  \item{x}{the code list: a node handle, a document (standing for its
    root element), \code{NULL}, or anything \code{\link{quax_read}}
    accepts.}
  \item{language}{the wanted language of the labels, one string.}
}
\value{
  A data frame with one row per code, in document order, and two character
  columns: \code{code}, the code's identifier, and \code{label}, its name in
  \code{language}, else in English, else the first one (see
  \code{\link{quax_localized}}).
}
\section{Errors}{
  \code{language} must be one non-missing string.
}
\seealso{
  \code{\link{quax_find}}, \code{\link{quax_catalogue}}
}
\examples{
doc <- quax_read(quax_example())
lists <- quax_find(doc, "Codelist")
quax_attr(lists, "id")
quax_codes(lists[[1]])
quax_codes(quax_find(doc, "Codelist")[[1]], "de")
}
