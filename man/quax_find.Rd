\name{quax_find}
\alias{quax_find}
\title{Find Elements by Name}
\description{
  Finds the elements with a given local name below a document or node.
}
\usage{
quax_find(x, name, children_only = FALSE)
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. A document stands for its root
    element.}
  \item{name}{the local name to match (the namespace prefix is ignored),
    one string.}
  \item{children_only}{\code{TRUE} to search the child elements of \code{x}
    only, \code{FALSE} to search all elements below it.}
}
\details{
  On a whole document, searches for \code{"Dataflow"}, \code{"Codelist"},
  \code{"ConceptScheme"}, \code{"DataStructure"} and
  \code{"ContentConstraint"} are answered from an index built when the
  document is read, without walking the tree.
}
\value{
  A list of node handles (external pointers of class
  \code{"QUAXxml_node"}) in document order; an empty list when no element
  matches.
}
\section{Errors}{
  \code{name} must be one non-missing string and \code{children_only}
  \code{TRUE} or \code{FALSE}.
}
\seealso{
  \code{\link{quax_xpath}}, \code{\link{quax_attr}}
}
\examples{
doc <- quax_read(quax_example())
flows <- quax_find(doc, "Dataflow")
quax_attr(flows, "id")
quax_find(flows[[1]], "Name", children_only = TRUE)
}
