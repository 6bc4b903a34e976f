\name{quax_read}
\alias{quax_read}
\title{Read an SDMX-ML Structure Message}
\description{
  Parses an XML document from a file, from raw bytes, from XML text or from
  a URL.
}
\usage{
quax_read(x)
}
\arguments{
  \item{x}{a file path, a raw vector holding the document's bytes, or XML
    text: a single string whose first character, after an optional byte
    order mark and any spaces, tabs, carriage returns and line feeds, is
    \code{"<"}. A string that starts with \code{http://}, \code{https://}
    or \code{file://} is a URL (see \code{\link{quax_query}}); any other
    string with a scheme of two or more letters before \code{://} is
    refused. Any other single string is a path.}
}
\details{
  A path may start with \code{"~"}. A directory is refused at once. A
  path that can be read only once (a pipe or FIFO, \code{/dev/stdin}, a
  process substitution such as \code{/dev/fd/63}) is read once, whole,
  into a temporary file that is read and removed; the read waits for the
  writer as long as it writes, and Ctrl-C or a time limit stops it also
  when the writer never sends anything. A file compressed
  with gzip, bzip2 or xz is recognised by its first bytes, whatever its
  name, and decompressed as the parser reads it, so the whole text is
  never held in memory.

  Every source is parsed the same way, so the same bytes give the same
  document, or the same refusal, from a file, a compressed file, raw
  bytes or a string. The input may be at most 2147483647 bytes long
  (decompressed); reading stops there. A read can be interrupted (Ctrl-C,
  or a time limit set with \code{setTimeLimit()}) at any point, and returns
  within a fraction of a second: the parser is stopped and released, and no
  file stays open. An input with a run of more than 32 KiB without a
  \code{">"} (a start tag with thousands of attributes, a very long text) is
  parsed on a worker thread while R waits for it: libxml2 before 2.12
  checks the attributes of a tag pair by pair without reading on, for
  seconds or minutes when there are hundreds of thousands. Interrupted then,
  the read returns at once and the worker finishes that tag and frees its
  memory in the background.

  Raw bytes and files are decoded as their XML declaration or byte order
  mark says, else as UTF-8. XML text is parsed as the bytes the string
  holds, exactly as raw bytes, in any locale; only a string that R knows to
  be UTF-8 or Latin-1 (\code{Encoding()} gives \code{"UTF-8"} or
  \code{"latin1"}) is parsed as its characters in UTF-8, whatever encoding
  its XML declaration names. The parser never loads
  external entities or DTDs and never uses the network. White space
  between elements is not kept in the document.

  A \code{file://} URL (of this machine: no host, or \code{localhost}) is
  read as the file it names. An \code{http://} or \code{https://} URL is
  downloaded with the curl package into memory, never to disk, and the
  bytes are parsed as they came. The request asks for the SDMX-ML structure
  media type (that of the query's API generation for a
  \code{\link{quax_query}} URL, those of both generations and then plain
  XML for others), accepts gzip-compressed transfer (decoded in pieces and
  counted against the size limit as it is decoded; an answer in another
  compression is refused), follows up to 10 redirects
  to http or https URLs only, and names QUAXdata and its version as the
  \code{User-Agent}. It gives up after 30 seconds without a connection, and
  after \code{getOption("quax.timeout", 300)} seconds in all (\code{Inf}:
  no total limit; a finite value beyond libcurl's largest, about 24.8 days,
  is cut to it). A download
  that takes more than two seconds shows its progress in interactive
  sessions, unless \code{options(quax.progress = FALSE)}: one line, cut to
  the console's width (the URL is shortened first), with the bytes
  received, the share of the size the service announced and the time left
  (where it announced one and the answer is not compressed in transfer),
  and the rate; then, while the answer is parsed, a line that says it is
  being read. The line is drawn by the cli package, and cleared at the end.
  Answers larger than 2147483647 bytes (or than
  \code{getOption("quax.max_bytes")}, when that is smaller) are stopped as
  soon as they exceed it, and headers and trailers together at 2 MB. Only a complete answer
  with a 2xx status and an XML media type is parsed.

  Answers are kept in a cache on disk and read from it while fresh (a day
  by default), with \code{options(quax.offline = TRUE)} whatever their
  age: see \code{\link{quax_cache_info}}. A service that answers 429, 502,
  503 or 504, or a connection that is refused, reset or not made in time,
  is tried again up to \code{getOption("quax.retries", 3)} times, after
  pauses of 1, 2, 4 ... seconds or the longer one that the service's
  \code{Retry-After} header asks for (seconds or an HTTP date); no pause is
  longer than \code{getOption("quax.retry_max_wait", 60)} seconds, and a
  pause can be interrupted. A download that ran past the time allowed is
  not tried again. Requests to a provider of \code{\link{quax_providers}}
  with a \code{min_interval} are spaced at least that many seconds apart.
  Proxies are taken from the environment variables \code{http_proxy},
  \code{https_proxy} and \code{no_proxy}, as libcurl reads them.

  Wherever a URL is shown (messages, the progress line, the \code{url}
  field of conditions), its password and the values of query parameters
  whose names contain \code{key}, \code{token}, \code{password},
  \code{secret}, \code{signature} or \code{auth} (in any case) are shown
  as \code{***}. Text from the service that a message quotes has its
  control characters escaped and is cut at 300 characters. In a
  \code{file://} URL, a \code{\%} that starts no escape, an escaped NUL
  byte or escapes that are not UTF-8 are refused.
}
\value{
  A document handle: an external pointer of class
  \code{"QUAXxml_document"} (see \link{QUAXxml_document}). Functions that
  take a node use it as the document's root element.
}
\section{Errors}{
  A file that does not exist or cannot be opened, and a directory, give
  the error \code{"Cannot open XML file: <path>"}, with the path as
  given. Input longer than the limit gives \code{"XML input exceeds
  libxml2's memory input limit."}. A document that is not well-formed XML,
  an empty one included, or that uses a namespace prefix it does not
  declare, gives the error \code{"Invalid XML: "} followed by the parser's
  message; a compressed file gives the same message as the same content
  uncompressed. JSON (a string, raw bytes or a file whose first character
  opens a JSON object) is named instead: \code{"Not an SDMX-ML message: "}
  an SDMX-JSON structure message (not read: structure messages are read
  in SDMX-ML), an SDMX-JSON data message (read by \code{\link{quax_data}})
  or other JSON, an error of class \code{quax_error_xml}. A
  document with a document type declaration is refused with
  \code{"DTD declarations are not supported in QUAX structure XML."}. Any
  other \code{x} (a missing value, a vector of other than one string, a
  number, \code{NULL}) is rejected with \code{"`x` must be one
  non-missing string or a raw vector."}; so is such an \code{x} given to any
  function that takes a document.

  Reading a URL fails with an error that names the URL when the service
  answers with a status other than 2xx (the message gives the status, its
  reason and the SDMX error message of the answer, or its first 300
  characters, or the title or text of an HTML page; a 404 is explained as
  the usual SDMX answer to a query with no results; of an error answer at
  most its first megabyte is read),
  answers 204 No Content, answers with an SDMX error message whatever the
  status, sends SDMX-JSON, HTML or anything else that is not XML (the
  message names the media type), does not answer within the time allowed,
  cannot be reached or its host name does not resolve, breaks off before
  the end of its answer, sends a damaged gzip body or one in a compression
  it was not asked for, or sends more than 2147483647 bytes (or 2 MB of
  headers and trailers; the last two also \code{quax_error_too_large}). A
  service's refusal of an answer too large (413, SDMX error 130 or 510, or
  its own words) is \code{quax_error_too_large} as well: see
  \code{\link{quax_data}}. These errors
  have the class \code{quax_error_http}, and \code{quax_error_http_<status>}
  when the service answered with a status; their fields \code{url} and
  \code{status} name the URL and the status. After the last try the
  message says how many tries were made; a \code{Retry-After} longer than
  \code{quax.retry_max_wait} is an error at once that says when to try
  again. Offline, a URL that is not in the cache is an error of class
  \code{quax_error_offline}. An answer
  whose root element is not in the message namespace of an SDMX-ML
  version (a structure, data or error message of 2.0, 2.1, 3.0 or 3.1) is
  an error of class \code{quax_error_xml} that names the URL and the root
  element (field \code{root}); files and strings may hold any XML. An
  answer that is not well-formed XML gives the parser's message as for a
  file, followed by a line that names the URL (field \code{url}).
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

# A file URL.
quax_read(paste0("file:///", sub("^/", "", normalizePath(path, winslash = "/"))))
\dontrun{
# Needs the network.
quax_read(quax_query("ECB", "dataflow"))
}
}
