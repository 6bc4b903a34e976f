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
  \code{"sdmx-structure.xml"} is a small SDMX-ML structure message with
  dataflows, code lists, a concept scheme, a data structure and a content
  constraint.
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
}
