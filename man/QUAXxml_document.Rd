\name{QUAXxml_document}
\alias{QUAXxml_document}
\alias{QUAXxml_node}
\alias{format.QUAXxml_document}
\alias{print.QUAXxml_document}
\alias{format.QUAXxml_node}
\alias{print.QUAXxml_node}
\title{Document and Node Handles}
\description{
  \code{\link{quax_read}} returns a document handle and
  \code{\link{quax_find}} and \code{\link{quax_xpath}} return node
  handles: external pointers of class \code{"QUAXxml_document"} and
  \code{"QUAXxml_node"} to the parsed document held by the native library.
}
\usage{
\method{format}{QUAXxml_document}(x, \dots)
\method{print}{QUAXxml_document}(x, \dots)
\method{format}{QUAXxml_node}(x, \dots)
\method{print}{QUAXxml_node}(x, \dots)
}
\arguments{
  \item{x}{a document or node handle.}
  \item{\dots}{ignored.}
}
\details{
  A node handle keeps its document alive; the document is freed once no
  handle refers to it any more.

  Handles cannot be saved: a handle restored from a saved workspace or
  \code{\link{readRDS}} no longer refers to a document, and functions
  given one raise the error \code{"Invalid native QUAX XML handle
  (documents cannot be serialized)."} Such handles print as restored.
  Read the document again instead.
}
\value{
  The \code{format} method for documents gives two lines: the root
  element's local name, as in \code{"<QUAXxml_document> root:
  Structure"}, then the numbers of dataflows, code lists, concept
  schemes, data structures and content constraints, as in \code{"5
  dataflows, 2 code lists, 1 concept scheme, 1 data structure, 1 content
  constraint"}. These count the elements named \code{Dataflow},
  \code{Codelist}, \code{ConceptScheme}, \code{DataStructure} and
  \code{ContentConstraint} anywhere below the root element (the root
  itself is not counted), as \code{\link{quax_find}} finds them: a
  \code{Dataflow} element that only wraps a reference inside a content
  constraint counts as a dataflow too. The one for nodes gives one line:
  the element's local name followed, when it has a non-empty \code{id}
  attribute, by its identity \code{agencyID:id(version)} (each of
  \code{agencyID} and \code{version} only when not empty), as in
  \code{"<QUAXxml_node> Dataflow QX:DF_PRICES(1.0)"}. For a handle
  restored from a saved session both give the one line
  \code{"<QUAXxml_document> (restored from a saved session: no longer
  usable)"} or its \code{QUAXxml_node} form instead of failing.

  The \code{print} methods write these lines and return \code{x}
  invisibly.
}
\examples{
doc <- quax_read(quax_example())
doc
quax_find(doc, "Dataflow")[[1]]
format(quax_find(doc, "Code")[[1]])

# A handle restored from a saved session is no longer usable.
unserialize(serialize(doc, NULL))
}
