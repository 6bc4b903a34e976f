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
    \code{\link{quax_read}} accepts.}
  \item{language}{the wanted language of names and descriptions, one
    string. Texts are chosen as in \code{\link{quax_localized}}: the wanted
    language, else English, else the first.}
}
\value{
  A data frame with one row per dataflow, in document order, and nine
  character columns, named exactly:
  \describe{
    \item{\code{Dataset name}}{the dataflow's name in \code{language}.}
    \item{\code{Agency}}{its maintenance agency.}
    \item{\code{Dataflow}}{its identifier.}
    \item{\code{Version}}{its version.}
    \item{\code{Description}}{its description in \code{language}.}
    \item{\code{Last update of data}}{when its data were last updated.}
    \item{\code{Last table structure change}}{when its structure last
      changed.}
    \item{\code{Data start}, \code{Data end}}{the first and last period
      of its data.}
  }
  The first five columns hold \code{""} where the message has no value;
  the last four hold \code{NA}. The names contain spaces: use
  \code{df[["Dataset name"]]} or backquotes to reach them.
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
