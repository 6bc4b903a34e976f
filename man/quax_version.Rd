\name{quax_version}
\alias{quax_version}
\title{SDMX-ML Version of a Message}
\description{
  Tells which version of SDMX-ML a structure message is written in.
}
\usage{
quax_version(x)
}
\arguments{
  \item{x}{a document or node handle (a node stands for its document),
    \code{NULL}, or anything \code{\link{quax_read}} accepts.}
}
\value{
  \code{"2.0"}, \code{"2.1"}, \code{"3.0"} or \code{"3.1"}, read from the
  namespace of the message's root element (SDMX-ML 2.0 uses
  \code{http://www.SDMX.org/resources/SDMXML/schemas/v2_0/...}, the others
  \code{http://www.sdmx.org/resources/sdmxml/schemas/v2_1/...} and so on).
  \code{NA_character_} for a document that is not an SDMX message and
  for \code{NULL}.

  The other SDMX functions read each message with the names of its
  version: 2.0 \code{CodeList}, \code{KeyFamily} and \code{KeyFamilyRef},
  3.x references as URN text, \code{ValueList}, \code{DataConstraint}.
  A document of no known version is read with the 2.1 names.
}
\seealso{
  \code{\link{quax_codes}}, \code{\link{quax_ref}}, \code{\link{quax_urn}}
}
\examples{
quax_version(quax_example())
quax_version(quax_example("sdmx-structure-2.0.xml"))
quax_version(quax_example("sdmx-structure-3.0.xml"))
quax_version("<html/>")
}
