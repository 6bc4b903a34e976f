\name{quax_xpath}
\alias{quax_xpath}
\title{Select Elements with XPath}
\description{
  Evaluates an XPath expression with a document or node as the context
  node and returns the elements it selects.
}
\usage{
quax_xpath(x, path, first = FALSE)
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. A document stands for its root
    element.}
  \item{path}{the XPath 1.0 expression, one string. A relative path
    starts at \code{x} (at the root element for a document); an absolute
    one at the document. Matching elements by \code{local-name()} avoids
    depending on namespace prefixes.}
  \item{first}{\code{TRUE} to return the first selected element only.}
}
\value{
  For \code{first = FALSE}, a list of node handles (external pointers of
  class \code{"QUAXxml_node"}), empty when nothing is selected. For
  \code{first = TRUE}, one node handle, or \code{NULL} when nothing is
  selected.
}
\section{Errors}{
  \code{path} must be one non-missing string and \code{first} \code{TRUE}
  or \code{FALSE}. An expression that cannot be evaluated, or whose value
  is not a node set (a number, say), gives \code{"Invalid node-selection
  XPath expression."}; one that selects other nodes than elements
  (attributes or text) gives \code{"Only element nodes are supported by
  the native XML XPath interface."}. Both are refusals of the expression,
  of class \code{quax_error_xpath}.

  An expression may cost at most a fixed multiple (64) of one pass over
  its document, counted in the steps of the evaluation (every node visited
  counts); one that costs more, such as
  \code{"//a/following-sibling::a"} on a long list of siblings, is stopped
  with \code{"XPath expression is too costly for this document."}.
  Ordinary selections stay far below this bound. On a large document the
  evaluation can be interrupted (Ctrl-C, or a time limit set with
  \code{setTimeLimit()}).
}
\seealso{
  \code{\link{quax_find}}
}
\examples{
doc <- quax_read(quax_example())
quax_xpath(doc, "//*[local-name()='Codelist']", first = TRUE)
freq <- quax_xpath(doc, "//*[local-name()='Codelist'][@id='CL_FREQ']", first = TRUE)
codes <- quax_xpath(freq, "*[local-name()='Code']")
quax_attr(codes, "id")
}
