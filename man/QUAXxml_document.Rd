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
  element's local name and the SDMX-ML version (\code{\link{quax_version}};
  left out for a document of no known version), as in
  \code{"<QUAXxml_document> root: Structure, SDMX-ML 2.1"}, then the
  numbers of the definitions of dataflows, code lists, concept schemes,
  data structures and constraints below the root element, as in \code{"4
  dataflows, 2 code lists, 1 concept scheme, 1 data structure, 1
  constraint"}. A definition is an element of the kind, as the message's
  version names it, with non-empty \code{agencyID} and \code{id}
  attributes: the elements that only refer to a definition (a
  \code{Dataflow} inside a constraint's attachment, say) are not counted,
  so the dataflows are those of \code{\link{quax_catalogue}}. Code lists
  are 2.0 \code{CodeList}, 2.1 and 3.x \code{Codelist}, 3.x
  \code{ValueList} and \code{GeographicCodelist}; concept schemes
  \code{ConceptScheme}, and in 2.0 also a \code{Concepts} container with
  concepts standing loose in it; data structures \code{DataStructure}, in
  2.0 \code{KeyFamily}; constraints 2.1 \code{ContentConstraint} and 3.x
  \code{DataConstraint}. A document of no known version is counted with
  the 2.1 names. The one for nodes gives one line:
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
quax_read(quax_example("sdmx-structure-2.0.xml"))
quax_read(quax_example("sdmx-structure-3.0.xml"))

# A handle restored from a saved session is no longer usable.
unserialize(serialize(doc, NULL))
}
