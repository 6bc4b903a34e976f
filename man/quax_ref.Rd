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
  \code{version}, \code{parent} and \code{parent_version}, the attributes
  \code{agencyID}, \code{id}, \code{version},
  \code{maintainableParentID} and \code{maintainableParentVersion} of the
  first \code{Ref} element below \code{x} in document order (\code{x}
  itself is not taken, even if it is a \code{Ref}), as written. An
  attribute the \code{Ref} lacks gives \code{""}, and so do all five when
  there is no \code{Ref} below \code{x} or \code{x} is \code{NULL}.
}
\seealso{
  \code{\link{quax_find}}, \code{\link{quax_attr}}
}
\examples{
doc <- quax_read(quax_example())
flow <- quax_find(doc, "Dataflow")[[1]]
str(quax_ref(flow))
}
