\name{quax_read}
\alias{quax_read}
\title{Read an SDMX-ML Structure Message}
\description{
  Parses an XML document from a file, from raw bytes or from XML text.
}
\usage{
quax_read(x)
}
\arguments{
  \item{x}{a file path, a raw vector holding the document's bytes, or XML
    text: a single string whose first character, after an optional byte
    order mark and any spaces, tabs, carriage returns and line feeds, is
    \code{"<"}. Any other single string is a path.}
}
\details{
  A path may start with \code{"~"}. A file whose name ends in \code{.gz},
  \code{.bz2} or \code{.xz} (in any case) is decompressed in R, whichever
  of the three formats it is in (a file that is not compressed is taken
  as it is), and parsed from its bytes; other files are read by the
  parser directly.

  XML text is parsed as the characters of the string, whatever encoding
  its XML declaration names; raw bytes and files are decoded as their
  declaration or byte order mark says, else as UTF-8. The parser never loads
  external entities or DTDs and never uses the network. White space
  between elements is not kept in the document.
}
\value{
  A document handle: an external pointer of class
  \code{"QUAXxml_document"} (see \link{QUAXxml_document}). Functions that
  take a node use it as the document's root element.
}
\section{Errors}{
  A file that does not exist or cannot be opened gives the error
  \code{"Cannot open XML file: <path>"}, with the path as given. A document
  that is not well-formed XML, an empty one included, gives the error
  \code{"Invalid XML: "} followed by the parser's message; a compressed
  file gives the same message as the same content uncompressed. A
  document with a document type declaration is refused with
  \code{"DTD declarations are not supported in QUAX structure XML."}. Any
  other \code{x} (a missing value, a vector of other than one string, a
  number, \code{NULL}) is rejected with \code{"`x` must be one
  non-missing string or a raw vector."}; so is such an \code{x} given to any
  function that takes a document.
}
\seealso{
  \code{\link{quax_find}}, \code{\link{quax_catalogue}}
}
\examples{
path <- quax_example()
doc <- quax_read(path)
doc

# The same message from raw bytes and from XML text.
bytes <- readBin(path, "raw", file.size(path))
quax_read(bytes)
quax_read('<Structure><Codelist id="CL_X"/></Structure>')

# Compressed files are decompressed on the fly.
gz <- tempfile(fileext = ".xml.gz")
con <- gzfile(gz, "wb")
writeBin(bytes, con)
close(con)
quax_read(gz)
unlink(gz)
}
