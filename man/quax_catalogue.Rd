\name{quax_catalogue}
\alias{quax_catalogue}
\title{Catalogue of Dataflows}
\description{
  Tabulates the dataflows of a structure message: their names, identity,
  description, update times and the period their data cover.
}
\usage{
quax_catalogue(x, language = "en")
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. For a document, the dataflows are
    all \code{Dataflow} elements below its root element, at any depth,
    taken from the index built when the document was read; for a node,
    the \code{Dataflow} elements below that element (not the element
    itself).}
  \item{language}{the wanted language of names and descriptions, one
    string. Texts are chosen as in \code{\link{quax_localized}}: the wanted
    language, else English, else the first.}
}
\value{
  A data frame with one row per \code{Dataflow} element whose
  \code{agencyID} and \code{id} attributes are both present and not empty
  (a value of blanks counts as not empty), in document order; other
  \code{Dataflow} elements, such as one that only wraps a \code{Ref} to a
  dataflow, are left out. Nothing is merged: two dataflows with the same
  agency and identifier give two rows. The nine character columns are
  named exactly:
  \describe{
    \item{\code{Dataset name}}{the trimmed text of the dataflow's
      \code{Name} child in \code{language}; its \code{id} when it has no
      \code{Name} child at all.}
    \item{\code{Agency}}{its \code{agencyID} attribute, as written.}
    \item{\code{Dataflow}}{its \code{id} attribute, as written.}
    \item{\code{Version}}{its \code{version} attribute, as written, or
      \code{""}.}
    \item{\code{Description}}{the trimmed text of its \code{Description}
      child in \code{language}, or \code{""}.}
    \item{\code{Last update of data}}{the value of its annotation of type
      \code{UPDATE_DATA}, or, when it has none, of type
      \code{LAST_UPDATE}.}
    \item{\code{Last table structure change}}{the value of its annotation
      of type \code{UPDATE_STRUCTURE}.}
    \item{\code{Data start}, \code{Data end}}{the values of its
      annotations of type \code{OBS_PERIOD_OVERALL_OLDEST} and
      \code{OBS_PERIOD_OVERALL_LATEST}.}
  }
  The annotations are the \code{Annotation} elements anywhere below the
  dataflow; their type is the trimmed text of their
  \code{AnnotationType} child, matched exactly (case-sensitive). Of
  several annotations of one type the first in document order counts.
  An annotation's value is its trimmed \code{AnnotationTitle} if that is
  not blank, else its \code{AnnotationText} in \code{language} (chosen as
  for names), else \code{""}.

  In SDMX-ML 3.0 and 3.1 messages (see \code{\link{quax_version}}), a
  dataflow that has neither an \code{UPDATE_DATA} nor a
  \code{LAST_UPDATE} annotation takes its \code{Last update of data}
  from its first annotation named \code{lastUpdatedAt} (by type, else by
  \code{id}, as in \code{\link{quax_annotations}}), the convention of the
  .Stat Suite data services. Catalogues of 2.0 and 2.1 messages do not
  look at it. These four columns are \code{NA} when the
  dataflow has no annotation of the type; only they ever hold \code{NA}.

  The names contain spaces: use \code{df[["Dataset name"]]} or
  backquotes to reach them. For \code{NULL}, or when there is no such
  dataflow, the data frame has the nine columns and no rows.
}
\section{Errors}{
  \code{language} must be one non-missing string.
}
\seealso{
  \code{\link{quax_annotations}}, \code{\link{quax_codes}}
}
\examples{
doc <- quax_read(quax_example())
quax_catalogue(doc)
quax_catalogue(doc, language = "de")[["Dataset name"]]
}
