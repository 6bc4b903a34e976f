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
  \item{name}{the local name to match, exactly and case-sensitively; one
    string. Elements are compared by their name without namespace prefix,
    whatever their namespace, so a \code{name} with a prefix finds
    nothing.}
  \item{children_only}{\code{TRUE} to search the child elements of \code{x}
    only, \code{FALSE} to search all elements below it.}
}
\details{
  When \code{x} is a document (a document handle, or anything
  \code{\link{quax_read}} accepts) and \code{children_only} is
  \code{FALSE}, searches for exactly \code{"Dataflow"}, \code{"Codelist"},
  \code{"ConceptScheme"}, \code{"DataStructure"} or
  \code{"ContentConstraint"} are answered from an index built when the
  document was read, without walking the tree. The index holds every
  element of these names below the root element, at any depth and in
  document order, so the result is the same as that of a walk. Every
  other search, including one from the node handle of the root element,
  walks the elements below \code{x}.
}
\value{
  A list of node handles (external pointers of class
  \code{"QUAXxml_node"}) in document order; an empty list when no element
  matches or \code{x} is \code{NULL}. The element \code{x} itself is never
  part of the result.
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
