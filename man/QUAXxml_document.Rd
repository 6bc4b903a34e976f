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
  element's local name, then the numbers of dataflows, code lists, concept
  schemes, data structures and content constraints in the document. The
  one for nodes gives one line: the element's local name followed, when it
  has an \code{id} attribute, by its identity \code{agencyID:id(version)}
  (each of \code{agencyID} and \code{version} only when present).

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
