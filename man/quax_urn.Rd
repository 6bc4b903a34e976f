\name{quax_urn}
\alias{quax_urn}
\title{Parts of SDMX URNs}
\description{
  Splits SDMX URNs, such as
  \code{"urn:sdmx:org.sdmx.infomodel.datastructure.DataStructure=IMF:DSD_BOP(1.0)"},
  into their parts. SDMX-ML 3.x writes its references this way.
}
\usage{
quax_urn(urn)
}
\arguments{
  \item{urn}{a character vector of URNs of the form
    \code{urn:sdmx:org.sdmx.infomodel.}\emph{package}\code{.}\emph{Class}\code{=}\emph{agency}\code{:}\emph{id}\code{(}\emph{version}\code{)},
    followed for an item (a code, a concept, a category) by
    \code{.}\emph{item}. The forms that services also write are read
    alike: the version in brackets (\code{CL_FREQ[1.0]}, as in SDMX 2.0),
    no package before the class, or a class in another package that ends
    in \code{infomodel}.}
}
\value{
  A data frame with one row per URN and five character columns:
  \code{class}, the class name such as \code{"DataStructure"} or
  \code{"Concept"}; \code{agency}; \code{id}, the maintainable artefact's
  id; \code{version}, as written (wildcards such as \code{"24.0+.0"}
  included); and \code{item}, everything after \code{")."} (such as
  \code{"FREQ"} or \code{"TOP.MID.LEAF"}), or \code{""} for a maintainable
  artefact.
}
\section{Errors}{
  \code{urn} must be a character vector. When any of its strings is not an
  SDMX URN (\code{NA} included), one error names all of them:
  \code{Not SDMX URNs: "a", NA.}
}
\seealso{
  \code{\link{quax_ref}}
}
\examples{
quax_urn(c(
  "urn:sdmx:org.sdmx.infomodel.datastructure.DataStructure=IMF.STA:DSD_BOP(24.0+.0)",
  "urn:sdmx:org.sdmx.infomodel.conceptscheme.Concept=QX:CS_ENERGY(1.0).FREQ"
))
}
