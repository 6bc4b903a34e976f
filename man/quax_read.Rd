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
    text: a single string whose first non-blank character is \code{"<"}.}
}
\details{
  A path may start with \code{"~"}. A file whose name ends in \code{.gz},
  \code{.bz2} or \code{.xz} (in any case) is decompressed in R and parsed
  from its bytes; other files are read by the parser directly.
}
\value{
  A document handle: an external pointer of class
  \code{"QUAXxml_document"} (see \link{QUAXxml_document}). Functions that
  take a node use it as the document's root element.
}
\section{Errors}{
  A file that does not exist or cannot be opened gives the error
  \code{"Cannot open XML file: <path>"}, with the path as given. A document
  that is not well-formed XML gives a parse error. Any other \code{x} (a
  missing value, a vector of other than one string, a number) is rejected
  with an error.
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
