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
  A path may start with \code{"~"}. Only a regular file is read: a
  directory, a pipe or a device is refused at once. A file compressed
  with gzip, bzip2 or xz is recognised by its first bytes, whatever its
  name, and decompressed as the parser reads it, so the whole text is
  never held in memory.

  Every source is parsed the same way, so the same bytes give the same
  document, or the same refusal, from a file, a compressed file, raw
  bytes or a string. The input may be at most 2147483647 bytes long
  (decompressed); reading stops there. A read can be interrupted (Ctrl-C,
  or a time limit set with \code{setTimeLimit()}) at any point: the parser
  is stopped and released, and no file stays open.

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
  A file that does not exist, cannot be opened or is not a regular file
  gives the error \code{"Cannot open XML file: <path>"}, with the path as
  given. Input longer than the limit gives \code{"XML input exceeds
  libxml2's memory input limit."}. A document that is not well-formed XML,
  an empty one included, or that uses a namespace prefix it does not
  declare, gives the error \code{"Invalid XML: "} followed by the parser's
  message; a compressed file gives the same message as the same content
  uncompressed. A
  document with a document type declaration is refused with
  \code{"DTD declarations are not supported in QUAX structure XML."}. Any
  other \code{x} (a missing value, a vector of other than one string, a
  number, \code{NULL}) is rejected with \code{"`source` must be one
  non-missing string."}.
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
