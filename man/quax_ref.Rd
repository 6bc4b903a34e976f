\name{quax_ref}
\alias{quax_ref}
\title{Reference to Another Artefact}
\description{
  Gives the reference held by an element, such as the data structure a
  dataflow is built on: the first \code{Ref} element below it.
}
\usage{
quax_ref(x)
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. A document stands for its root
    element.}
}
\value{
  A named list of five character strings: \code{agency}, \code{id},
  \code{version}, \code{parent} and \code{parent_version}, taken from the
  attributes of the first \code{Ref} element below \code{x}.
}
\seealso{
  \code{\link{quax_find}}, \code{\link{quax_attr}}
}
\examples{
doc <- quax_read(quax_example())
flow <- quax_find(doc, "Dataflow")[[1]]
str(quax_ref(flow))
}
