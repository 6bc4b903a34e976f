\name{quax_data}
\alias{quax_data}
\title{Observations of an SDMX Data Message}
\description{
  Reads one SDMX data message into a data frame with one row per
  observation. SDMX-ML is read as a stream: each element is seen once as
  the parser passes it and no document tree is built, so memory follows
  the size of the result, not of the message. SDMX-CSV is read with
  \code{data.table::fread()}.
}
\usage{
quax_data(x, structure = NULL, labels = FALSE, language = "en", history = FALSE)
}
\arguments{
  \item{x}{the message: a file path (plain, or compressed with gzip,
    bzip2 or xz, recognised by content), an http, https or file URL, a
    raw vector, or one string of XML or CSV text. The format is
    recognised by content: SDMX-ML 2.1 \code{StructureSpecificData},
    \code{StructureSpecificTimeSeriesData}, \code{GenericData} and
    \code{GenericTimeSeriesData}; SDMX-ML 2.0 \code{CompactData} and
    \code{GenericData}; SDMX-ML 3.0 and 3.1 \code{StructureSpecificData};
    SDMX-CSV 1.0 (first column \code{DATAFLOW}) and 2.0 (first columns
    \code{STRUCTURE}, \code{STRUCTURE_ID}).}
  \item{structure}{\code{NULL}, or a structure message (a document from
    \code{\link{quax_read}}, or anything \code{quax_read} accepts) that
    holds the data structure of the message, and its code lists for
    \code{labels}. The message's own reference (the header's
    \code{Structure}, an SDMX-ML 2.0 key family, the CSV's
    \code{DATAFLOW} or \code{STRUCTURE_ID}) picks the dataflow or data
    structure.}
  \item{labels}{\code{TRUE} to add, after each coded dimension and
    attribute, a column \code{<ID>_label} with the name of each code.
    Needs \code{structure}.}
  \item{language}{the language of the labels, one string: the wanted
    language, else English, else the first name of the code.}
  \item{history}{\code{TRUE} to add what each row's data set says of its
    rows: their action and validity (see below), for answers to
    \code{updated_after} and \code{include_history} queries
    (\code{\link{quax_data_query}}).}
}
\value{
  A data frame. Rows come in message order: data set by data set, series
  by series, observations as written. Columns, named by the component ids
  as written in the message:
  \enumerate{
    \item the dimensions: with \code{structure}, in the data structure's
      order with the time dimension last; without, in order of first
      appearance (series key, then the dimension at the observation, or
      every value of an observation of a flat message);
    \item the measures: \code{OBS_VALUE}, or each measure of an SDMX 3
      data structure. A measure column is double when every value present
      is a number as XML Schema writes a double (decimal or scientific,
      \code{INF}, \code{-INF}, \code{+INF}, blanks around it allowed),
      converted exactly and independently of the locale; \code{"NaN"},
      \code{""} and an absent value are \code{NA}. Otherwise the column is
      character, with the values as written;
    \item the attributes of every level (data set, group, series,
      observation), character, \code{NA} where absent: with
      \code{structure}, in the structure's order, else in order of first
      appearance. Where one attribute is given at several levels, the
      most specific wins (observation, series, group, data set). Group
      values apply to the series whose dimension values equal the group's
      key; data-set values to every row of their data set.
  }
  With \code{structure}, every component of the data structure is a
  column, all \code{NA} when the message has none of it; components the
  message has and the structure lacks follow at the end. Without a
  structure a structure-specific (or 2.0 Compact) series carries
  dimensions and attributes alike as XML attributes, so they stay in the
  order written; only \code{TIME_PERIOD} is known as the dimension at the
  observation of a 2.0 Compact message.

  An XML attribute written \code{""} stays \code{""}; an empty SDMX-CSV
  field is \code{NA}. Several data sets give their rows one after the
  other. A message without observations gives no rows, with the columns
  the structure (or the series present) gives. Complex SDMX 3
  attributes with several values give them joined by \code{";"}.

  The columns are plain R vectors, character or double, without
  attributes, complete when \code{quax_data()} returns: they compare,
  copy, subset and serialize exactly as the same data frame built in R
  would, share nothing with one another, and hold nothing of the package
  (which may be unloaded while they exist). A value that repeats is one
  R string for all its rows, as R makes it.

  With \code{history = TRUE}, character columns follow all the others:
  \code{ACTION} (\code{"Replace"}, \code{"Append"}, \code{"Delete"} or
  \code{"Information"}: the data set's \code{action}, else the header's
  \code{DataSetAction}; an SDMX 3 series' or observation's own
  \code{action} comes first, and is then no column of its own;
  SDMX-CSV 2.0's \code{ACTION} letters are written out),
  \code{VALID_FROM} and \code{VALID_TO} (the data set's
  \code{validFromDate} and \code{validToDate}, or \code{validFrom} and
  \code{validTo}), and, where the message gives them,
  \code{REPORTING_BEGIN} and \code{REPORTING_END} (the data set's
  \code{reportingBeginDate} and \code{reportingEndDate}, else the
  header's \code{ReportingBegin} and \code{ReportingEnd}); \code{NA}
  where nothing says. The values are as written. Rows stay in message
  order, so the releases of one observation read top to bottom.

  Without \code{history}, a message that marks rows to delete (a data set,
  series or observation whose action is \code{Delete}, or SDMX-CSV rows
  \code{D}) gives a warning of class \code{quax_warning_delete}, as those
  rows are in the table like any other and nothing tells them apart.

  From SDMX-CSV the columns \code{DATAFLOW}, \code{STRUCTURE},
  \code{STRUCTURE_ID} and \code{ACTION} are left out and the others kept
  in the file's order (the structure's, with \code{structure}); a header
  \code{"ID: Name"} (labels written with the codes) gives a column
  \code{ID} and a column \code{ID_label} with the text after the first
  \code{": "} of each field. With \code{structure}, the SDMX-CSV and the
  SDMX-ML answers to one query give identical data frames.
}
\section{Errors}{
  Errors are conditions of class \code{quax_error} and a subclass:
  \describe{
    \item{\code{quax_error_argument}}{a bad argument (field \code{arg}),
      among them \code{labels = TRUE} without \code{structure}.}
    \item{\code{quax_error_file}}{a file that cannot be opened.}
    \item{\code{quax_error_xml}}{malformed XML anywhere in the message,
      a message cut off included: \code{"Invalid XML: ..."}, never a part
      of the table; a document type declaration; and anything that is not
      a data message read here, named in the message: a structure
      message, SDMX-ML 2.0 \code{CrossSectionalData} or
      \code{UtilityData}, an SDMX-ML 1.0 message, a 2.0 root element in a
      later namespace, other XML (by its root element), JSON or other
      text (field \code{root}).}
    \item{\code{quax_error_sdmx}}{an SDMX error message (fields
      \code{code} and \code{text}).}
    \item{\code{quax_error_not_found}}{\code{structure} lacks the
      dataflow or data structure the message refers to (field
      \code{what}).}
    \item{\code{quax_error_too_large}}{more than 2147483647 bytes of
      decoded input.}
  }
  A URL is read with the credentials of its provider
  (\code{\link{quax_auth}}) and fails as in \code{\link{quax_read}} when the service cannot be
  reached or answers with an error status; an answer in HTML or JSON is
  refused before it is read.
  The parser never reads a DTD, an external entity or the network. An
  interrupt stops the read within a second and leaves nothing open.
}
\seealso{
  \code{\link{quax_structure}} for the components of a data structure,
  \code{\link{quax_read}} for structure messages.
}
\examples{
msg <- quax_example("sdmx-data.xml")
quax_data(msg)

# aligned to the data structure, with the names of the codes in German
quax_data(msg, structure = quax_example(), labels = TRUE, language = "de")

# each row's action and validity
quax_data(msg, history = TRUE)
}
