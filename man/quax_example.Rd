\name{quax_example}
\alias{quax_example}
\title{Sample Files Shipped with QUAXdata}
\description{
  Gives the path of a sample file installed with the package, or the names
  of all of them.
}
\usage{
quax_example(name = "sdmx-structure.xml")
}
\arguments{
  \item{name}{the file name, or \code{NULL} to list the files.}
}
\details{
  \code{"sdmx-structure.xml"} is a small SDMX-ML 2.1 structure message
  with dataflows, code lists, a concept scheme, a data structure and a
  content constraint. \code{"sdmx-structure-2.0.xml"} is an SDMX-ML 2.0
  message: dataflows with a \code{KeyFamilyRef}, code lists (one a
  hierarchy by \code{parentCode}), a concept scheme and a key family.
  \code{"sdmx-structure-3.0.xml"} is an SDMX-ML 3.0 message: code lists
  (one a hierarchy by \code{Parent}), a value list, a concept scheme, a
  data structure, dataflows (one dated only by a \code{lastUpdatedAt}
  annotation), a data constraint, a category scheme with categorisations
  (of the dataflows and of a code list) and a hierarchy of the region
  codes, all referring to each other by URN.
  \code{"sdmx-data.xml"} is an SDMX-ML 2.1 structure-specific data message
  of the dataflow \code{QX:DF_PRICES(1.0)} that \code{"sdmx-structure.xml"}
  describes (read it with \code{\link{quax_data}});
  \code{"sdmx-data.json"} holds the same data in SDMX-JSON 2.0, with the
  names of its codes in English, German and French.
}
\value{
  For a file name, its full path: a character string. It is an error if
  there is no such file, and if \code{name} is neither one string nor
  \code{NULL}. For \code{name = NULL}, a character vector of the
  names of the sample files.
}
\examples{
quax_example(NULL)
doc <- quax_read(quax_example())
quax_attr(quax_find(doc, "Dataflow"), "id")
quax_read(quax_example("sdmx-structure-3.0.xml"))
}
