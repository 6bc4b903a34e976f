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
    accepts. Only the \code{Code} elements that are direct children of
    \code{x} are listed, so a whole structure message gives no rows: pass
    the node handle of its \code{Codelist} element, for example from
    \code{\link{quax_find}}.}
  \item{language}{the wanted language of the labels, one string.}
}
\value{
  A data frame with one row per \code{Code} child of \code{x}, in
  document order (codes nested deeper, for example inside another code,
  are not listed), and two character columns: \code{code}, the code's
  \code{id} attribute as written (\code{""} when it has none), and
  \code{label}, the trimmed text of its \code{Name} child in
  \code{language}, else in English, else the first one (see
  \code{\link{quax_localized}}), or \code{""} when it has no \code{Name}.
  For \code{NULL} the two columns have no rows.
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
