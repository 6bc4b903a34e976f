\name{QUAXdata-package}
\alias{QUAXdata-package}
\alias{QUAXdata}
\docType{package}
\title{Read SDMX-ML Structure Messages}
\description{
  QUAXdata reads SDMX-ML structure messages (dataflows, code lists, concept
  schemes, data structures, content constraints) with a native parser built
  on libxml2, and extracts their contents as base R vectors, lists and data
  frames.
}
\details{
  \code{\link{quax_read}} parses a message from a file (plain or gzip, bzip2
  or xz compressed), from raw bytes or from XML text and returns a document
  handle. Elements are found with \code{\link{quax_find}} and
  \code{\link{quax_xpath}}, which return node handles; their attributes,
  texts and names come from \code{\link{quax_attr}}, \code{\link{quax_text}},
  \code{\link{quax_name}} and \code{\link{quax_localized}}.

  The SDMX extractors \code{\link{quax_annotations}}, \code{\link{quax_ref}},
  \code{\link{quax_codes}} and \code{\link{quax_catalogue}} return the
  annotations, references, code lists and the dataflow catalogue of a
  message. They read SDMX-ML 2.0, 2.1, 3.0 and 3.1 alike: each message
  with the names of its version (\code{\link{quax_version}}), references
  written as URNs included (\code{\link{quax_urn}}).

  \code{\link{quax_structure}} tabulates what a dataflow is made of: the
  dimensions, time dimension, attributes and measures of its data
  structure, with their concepts, code lists and the codes that the
  constraints of the message leave; \code{\link{quax_concepts}} lists the
  concepts of a concept scheme. \code{\link{quax_categories}} gives the
  category trees under which a message files its dataflows, and
  \code{\link{quax_hierarchy}} the codes of its hierarchies with their
  parents and levels.

  From the structure to the data: \code{\link{quax_key}} builds a series
  key checked against a dataflow's dimensions, code lists and constraints;
  \code{\link{quax_data_query}} builds the data query of an SDMX web
  service, and \code{\link{quax_available}} asks a service which codes
  lead to data. \code{\link{quax_auth}} registers the credentials of a
  private service.

  Time as time: \code{\link{quax_period}} converts SDMX time periods to
  their first or last days, \code{\link{quax_wide}} and
  \code{\link{quax_ts}} put the series of \code{\link{quax_data}}'s
  result side by side as a table or a time series, and
  \code{\link{quax_plot}} draws them.

  Every function that takes a document also takes a node handle,
  \code{NULL} (no element), or anything \code{quax_read} accepts. Handles
  are described in \link{QUAXxml_document}. \code{\link{quax_example}} gives
  the paths of the sample messages shipped with the package, one each of
  SDMX-ML 2.0, 2.1 and 3.0.
}
\section{Errors}{
  Every error a QUAXdata function raises is a condition of class
  \code{"quax_error"} (and \code{"error"}), with a subclass that says what
  failed and fields that say about what, so that callers can handle it with
  \code{tryCatch(..., quax_error_http_404 = function(e) ...)}:
  \describe{
    \item{\code{quax_error_argument}}{a bad argument; field \code{arg}.
      \code{quax_error_mismatch} is one too: a structure message that does
      not describe the data message given with it; \code{missing},
      \code{extra}.}
    \item{\code{quax_error_file}}{a file that cannot be opened; \code{path}.}
    \item{\code{quax_error_xml}}{input refused as XML, or an answer that is
      not SDMX-ML (then also \code{url}, and \code{root} where its root is
      not an SDMX-ML message); code lists that extend each other in a
      circle.}
    \item{\code{quax_error_too_large}}{input beyond a size limit
      (\code{options(quax.max_bytes)}, among others); a service's
      refusal of an answer too large (413, SDMX error 130 or 510, or its
      own words, such as Eurostat's \code{EXTRACTION_TOO_BIG}), then
      also \code{quax_error_http}, with \code{text} (what the service
      said) and \code{estimate} (the size it estimated, \code{NA} when
      it gives none), and a message that names \code{split} of
      \code{\link{quax_data}}.}
    \item{\code{quax_error_xpath}}{an XPath expression refused or too costly.}
    \item{\code{quax_error_not_found}}{a dataflow, data structure or code
      list not in the message, or only as a stub; \code{what}.}
    \item{\code{quax_error_http}}{any HTTP failure, also
      \code{quax_error_http_<status>} when the service answered;
      \code{url}, \code{status}. A 401 or 403 names
      \code{\link{quax_auth}}.}
    \item{\code{quax_error_timeout}}{no complete answer within
      \code{getOption("quax.timeout")} seconds; \code{url}.}
    \item{\code{quax_error_sdmx}}{an SDMX error message from the service;
      \code{code}, \code{text}.}
    \item{\code{quax_error_offline}}{a request that is not in the cache
      while \code{options(quax.offline = TRUE)}; \code{url}.}
    \item{\code{quax_error_no_data}}{a query the service found nothing
      for (SDMX error 100, or 204 No Content); \code{url}.}
    \item{\code{quax_error_split}}{a failed part of a split query of
      \code{\link{quax_data}}, with the part's own classes; \code{part},
      \code{partial} (the parts read before it).}
  }
  Warnings are classed the same way: \code{quax_warning_period}
  (\code{\link{quax_period}}: values that are no time periods;
  \code{count}, \code{values}).
  The messages of the native routines are fixed and stay as documented on
  each function's page. Warnings are classed the same way
  (\code{"quax_warning"} and a subclass, such as
  \code{quax_warning_delete} of \code{\link{quax_data}}).
}
\seealso{
  \code{\link{quax_read}}, \code{\link{quax_catalogue}},
  \code{\link{quax_example}}
}
\examples{
doc <- quax_read(quax_example())
doc
quax_catalogue(doc)
}
\keyword{package}
