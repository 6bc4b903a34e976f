\name{quax_data}
\alias{quax_data}
\title{Observations of an SDMX Data Message}
\description{
  Reads one SDMX data message into a data frame with one row per
  observation. SDMX-ML is read as a stream: each element is seen once as
  the parser passes it and no document tree is built, so memory follows
  the size of the result, not of the message. SDMX-CSV is read with
  \code{data.table::fread()}. SDMX-JSON is parsed by the bundled yyjson
  library and read into the same data frame as the SDMX-ML of the same
  content.
}
\usage{
quax_data(x, structure = NULL, labels = FALSE, language = "en",
          time = c("text", "start", "end", "both"), history = FALSE,
          split = NULL)
}
\arguments{
  \item{x}{the message: a file path (plain, or compressed with gzip,
    bzip2 or xz, recognised by content; a pipe, FIFO, \code{/dev/stdin}
    or process substitution is read once, whole, into a temporary file
    that is read and removed, and Ctrl-C or a time limit stops the wait
    for a writer that never ends), an http, https or file URL, a
    raw vector, or one string of XML, JSON or CSV text. The format is
    recognised by content: SDMX-ML 2.1 \code{StructureSpecificData},
    \code{StructureSpecificTimeSeriesData}, \code{GenericData} and
    \code{GenericTimeSeriesData}; SDMX-ML 2.0 \code{CompactData} and
    \code{GenericData}; SDMX-ML 3.0 and 3.1 \code{StructureSpecificData};
    SDMX-CSV 1.0 (first column \code{DATAFLOW}) and 2.0 (first columns
    \code{STRUCTURE}, \code{STRUCTURE_ID}); SDMX-JSON data messages 1.0
    (\code{structure} and \code{dataSets}, at the top or under
    \code{data}) and 2.0 (\code{data} with \code{structures} and
    \code{dataSets}).}
  \item{structure}{\code{NULL}, or a structure message (a document from
    \code{\link{quax_read}}, or anything \code{quax_read} accepts) that
    holds the data structure of the message, and its code lists for
    \code{labels}. The message's own reference (the header's
    \code{Structure}, an SDMX-ML 2.0 key family, the CSV's
    \code{DATAFLOW} or \code{STRUCTURE_ID}, the dataflow or data
    structure an SDMX-JSON structure links to, by URN or by its REST
    address) picks the dataflow or data structure. Where \code{structure}
    lacks that dataflow (or its data structure) but holds the data
    structure the header's \code{namespace} names, that one is used.}
  \item{labels}{\code{TRUE} to add, after each coded dimension and
    attribute, a column \code{<ID>_label} with the name of each code; a
    value of several codes (\code{"A;F"}) gets their names joined alike
    (\code{"Normal value;Forecast value"}), \code{NA} if one has none.
    A code list is read whatever its \code{isExternalReference} and
    \code{isPartial} say, as long as it holds codes. Needs
    \code{structure}, except for SDMX-JSON, whose values carry their
    names: without \code{structure}, those names are used (a value's
    \code{names} in the wanted language, else English, else the first;
    without \code{names}, its \code{name}); the time dimension and the
    measures get none.}
  \item{language}{the language of the labels, one string: the wanted
    language, else English, else the first name of the code.}
  \item{time}{the time periods: \code{"text"} as written;
    \code{"start"} or \code{"end"} replaced by their first or last day
    (\code{Date}; \code{POSIXct} in UTC when a period has a time of
    day), as \code{\link{quax_period}} gives them; \code{"both"} as
    written, followed by the columns \code{<TIME>_start} and
    \code{<TIME>_end}. The time column is the structure's time
    dimension, else \code{TIME_PERIOD}; a \code{REPORTING_YEAR_START_DAY}
    attribute of any level gives the reporting years. Periods that are no
    periods are \code{NA}, with a warning of class
    \code{"quax_warning_period"}.}
  \item{history}{\code{TRUE} to add what each row's data set says of its
    rows: their action and validity (see below), for answers to
    \code{updated_after} and \code{include_history} queries
    (\code{\link{quax_data_query}}).}
  \item{split}{\code{NULL}, or, for a query of
    \code{\link{quax_data_query}}, the dimension(s) to split it by: the
    query is sent once per code (see "Split queries" below). The id of a
    dimension, such as \code{"REF_AREA"}, or several; or a named list of
    the codes to ask for, such as \code{list(REF_AREA = c("DE", "FR"))}
    (\code{NULL} for a dimension whose codes are to be found).}
}
\value{
  A data frame. Rows come in message order: data set by data set, series
  by series, observations as written. A series without observations (the
  answer to a \code{detail=serieskeysonly} or \code{nodata} query, or a
  series whose observations were all left out) is one row: its key and
  attributes, with \code{NA} time and measures. Columns, named by the
  component ids as written in the message:
  \enumerate{
    \item the dimensions: with \code{structure}, in the data structure's
      order with the time dimension last; without, in order of first
      appearance (series key, then the dimension at the observation, or
      every value of an observation of a flat message);
    \item the measures: \code{OBS_VALUE}, or each measure of an SDMX 3
      data structure. A measure column is double when every value present
      is a number as XML Schema writes a double (decimal or scientific,
      \code{INF}, \code{-INF}, \code{+INF}, blanks around it allowed),
      converted exactly and independently of the locale (a number beyond
      the range of doubles is \code{Inf} or 0 by its value). \code{"NaN"},
      SDMX 3's \code{"#N/A"}, \code{""} and an absent value are missing:
      \code{NA} whatever the column's type, and no reason for it to be
      character. Otherwise the column is character, with the values as
      written;
    \item the attributes of every level (data set, group, series,
      observation), character, \code{NA} where absent: with
      \code{structure}, in the structure's order, else those of the data
      sets first, then in order of first appearance. Where one attribute
      is given at several levels, the most specific wins (observation,
      series, group, data set). Group values apply to the series whose
      dimension values equal the group's key (without a structure, a
      group's XML attribute that names a column of the series is a key
      value, any other an attribute); a group without any key value
      applies to no series, with a warning of class
      \code{quax_warning_groups}. Data-set values apply to every row of
      their data set.
  }
  With \code{structure}, every component of the data structure is a
  column, all \code{NA} when the message has none of it; components the
  message has and the structure lacks follow at the end. Without a
  structure a structure-specific (or 2.0 Compact) series carries
  dimensions and attributes alike as XML attributes, so they stay in the
  order written; only \code{TIME_PERIOD} is known as the dimension at the
  observation of a 2.0 Compact message. A flat observation
  (\code{AllDimensions}) writes its key first: what it writes after the
  measure is an attribute; an observation inside a series adds the one
  dimension it writes first, the rest are attributes.

  An XML attribute written \code{""} stays \code{""}; an empty SDMX-CSV
  field is \code{NA}. Several data sets give their rows one after the
  other. A message without series or observations gives no rows, with the
  columns the structure gives. Complex SDMX 3 attributes with several
  values give them joined by \code{";"}.

  The columns are plain R vectors (character or double, and the
  \code{Date} columns \code{time} asks for), complete when
  \code{quax_data()} returns: they compare, copy, subset and serialize
  exactly as the same data frame built in R would, share nothing with one
  another, and hold nothing of the package (which may be unloaded while
  they exist). A value that repeats is one R string for all its rows, as
  R makes it.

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

  The data frame knows its series, for \code{\link{quax_wide}},
  \code{\link{quax_ts}} and \code{\link{quax_plot}}, by three
  attributes: \code{"dimensions"}, the columns that tell the series
  apart (with \code{structure}, exactly its dimensions other than time;
  without, the values written on the series of the message: the series
  key and, in structure-specific messages, which write them alike, the
  series attributes; absent for flat messages and SDMX-CSV without a
  structure); \code{"time"}, the name of the time column; and
  \code{"dataflow"}, the dataflow the message refers to, as
  \code{"AGENCY:ID(VERSION)"}. Selecting rows keeps them; selecting
  columns drops them.

  From SDMX-JSON, the values the data give as indexes are those of the
  structure's components (a value's \code{id}; for an uncoded one its
  \code{value}, else its \code{name}); dimensions come in the order of
  their key positions, the measures next, then the attributes of the data
  set, the dimension groups, the series and the observations. An attribute
  the message declares but never gives is no column (unless
  \code{structure} has it), as for SDMX-ML; its \code{default} is not
  applied. Several values of one component are joined by \code{";"}, a
  localised text gives its first language, \code{null} and absent values
  are \code{NA}. Numbers are read as JSON numbers: a measure column of
  numbers is double; one that also holds text shows its numbers in the
  fewest digits that give the same double (\code{"40.3"} for
  \code{40.3000}). A data set's \code{action}, \code{validFrom} and
  \code{validTo} are kept as SDMX-ML's are. A value index outside its
  component's values is read as \code{NA}, with one warning of class
  \code{quax_warning_json_index} (field \code{count}) that names the first.

  From SDMX-CSV the columns \code{DATAFLOW}, \code{STRUCTURE},
  \code{STRUCTURE_ID} and \code{ACTION} are left out and the others kept
  in the file's order (the structure's, with \code{structure}); a header
  \code{"ID: Name"} (labels written with the codes) gives a column
  \code{ID} and a column \code{ID_label} with the text after the first
  \code{": "} of each field. A file is read as RFC 4180 has it, also
  where it spans lines: \code{""} inside a quoted field is one quote, a
  quoted empty field \code{""} is \code{NA} like an empty one, and a
  UTF-8 byte-order mark at the start is passed over. With
  \code{structure}, the SDMX-CSV and the SDMX-ML answers to one query give
  identical data frames.
}
\section{Answers from web services}{
  An answer is written to a file as it arrives and read from there as a
  stream, so that memory follows the size of the result, not of the
  answer: an answer of a gigabyte takes a few megabytes more than reading
  the same message from a file. An answer compressed in transfer (gzip)
  is decoded into the file once it is complete. The file is in the
  session's temporary directory and removed once read, also when the
  read fails or is interrupted; with \code{options(quax.cache_data =
  TRUE)} it is kept in the cache instead (\code{\link{quax_cache_info}}).
  \code{options(quax.max_bytes = n)} stops an answer as soon as it
  exceeds \code{n} bytes as decoded (by default a data answer may be any
  size; it also caps the 2147483647 bytes of a structure answer), and
  \code{getOption("quax.timeout", 300)} seconds bound the whole
  transfer. Error answers are read only as far as their first megabyte,
  for their SDMX error message.

  Services limit the size of their answers. One that refuses an answer
  too large, with status 413, with SDMX error 130 or 510 (in any answer),
  or in its own words (such as Eurostat's \code{EXTRACTION_TOO_BIG}, or
  \dQuote{too many results}), raises an error of classes
  \code{quax_error_too_large} and \code{quax_error_http} whose field
  \code{text} holds what the service said and \code{estimate} the
  number of rows or observations it estimated, where its text gives one
  (else \code{NA}); the message says to ask for less or to split the
  query.
}
\section{Split queries}{
  With \code{split}, \code{x} must be a query of
  \code{\link{quax_data_query}}. It is sent once for each code of the
  dimension named: the codes its key gives for that dimension, in the
  key's order, or, where the key leaves the dimension open, the codes
  that \code{\link{quax_available}} reports for the query's key and
  periods (one more request), or those given in a list. Several
  dimensions give one request per combination of their codes, the first
  dimension changing slowest. To place the codes in a key that is a
  string, the dimensions are taken from \code{structure}, else from the
  dataflow's data structure, asked of the service.

  The parts are read in order, each with the same arguments (one
  structure, read once), spaced by the provider's \code{min_interval}
  (\code{\link{quax_providers}}) like any request, on one progress line
  (\dQuote{Part 3 of 41: ...}). They are bound into one data frame with
  the columns of all of them, in the order they first come, \code{NA}
  where a part has no value of a column. A part for which the service has
  no data (\code{quax_error_no_data}) adds no rows; when no part has
  any, the call raises \code{quax_error_no_data}. Any other failure of a
  part stops the call with that part's error, its message led by the part
  (\dQuote{Part 3 of 41 (REF_AREA = DE) failed; ...}), with the class
  \code{quax_error_split} added and the fields \code{part} (the codes of
  the part, named by dimension) and \code{partial} (the parts read
  before it, bound, or \code{NULL}).
}
\section{Errors}{
  Errors are conditions of class \code{quax_error} and a subclass:
  \describe{
    \item{\code{quax_error_argument}}{a bad argument (field \code{arg}),
      among them \code{labels = TRUE} without \code{structure}, and a
      \code{time} other than \code{"text"} for data with rows but no
      time column.}
    \item{\code{quax_error_file}}{a file that cannot be opened.}
    \item{\code{quax_error_xml}}{malformed XML anywhere in the message,
      a message cut off included: \code{"Invalid XML: ..."}, never a part
      of the table; SDMX-CSV that cannot be read as written
      (\code{"Invalid SDMX-CSV: ..."}): bytes that are not UTF-8, a NUL
      byte, a row with more fields than the header or a quoted field that
      never ends, each naming its line (field \code{line}), a header that
      gives a column twice (field \code{columns}), a compressed file cut
      short; a document type declaration; malformed or cut JSON
      (\code{"Invalid JSON: ... at line L, column C."}); SDMX-JSON whose
      keys do not fit their dimensions (\code{"Invalid SDMX-JSON: ..."},
      naming the key and the data set); SDMX-ML whose generic observation
      gives a second \code{ObsValue}, or whose data set is written in the
      namespace of another SDMX-ML version than its root element
      (\code{"Invalid SDMX-ML: ..."}, naming both namespaces); and anything that is not a data
      message read here, named in the message: a structure message (also
      SDMX-JSON), SDMX-ML 2.0 \code{CrossSectionalData} or
      \code{UtilityData}, an SDMX-ML 1.0 message, a 2.0 root element in a
      later namespace, other XML (by its root element), JSON that is no
      SDMX message (by its members) or other text (field \code{root}).}
    \item{\code{quax_error_sdmx}}{an SDMX error message, SDMX-ML or
      SDMX-JSON (fields \code{code} and \code{text}); from a service, also
      \code{quax_error_http}, and \code{quax_error_no_data} when it says
      it found nothing.}
    \item{\code{quax_error_no_data}}{a service that found nothing for
      the query (SDMX error 100, or 204 No Content).}
    \item{\code{quax_error_not_found}}{\code{structure} lacks the
      dataflow or data structure the message refers to (field
      \code{what}).}
    \item{\code{quax_error_mismatch}}{(also \code{quax_error_argument})
      \code{structure} does not describe the message: the message gives
      no value of some of its dimensions (fields \code{missing}, and
      \code{extra}: the message's key ids the data structure lacks).}
    \item{\code{quax_error_too_large}}{more than 2147483647 bytes of
      decoded input; an answer, or a pipe's input, beyond
      \code{options(quax.max_bytes)}; more than 2147483647 rows, the most
      a data frame can have (\code{"Too many rows: ..."}, before any
      column is made); a service's refusal of an answer too large (see
      above).}
    \item{\code{quax_error_split}}{a part of a split query that failed
      (see above), with the part's own classes.}
  }
  A URL is read with the credentials of its provider
  (\code{\link{quax_auth}}) and fails as in \code{\link{quax_read}} when the service cannot be
  reached or answers with an error status; an answer in HTML is
  refused before it is read.
  The parser never reads a DTD, an external entity or the network. An
  interrupt stops the read within a second and leaves nothing open, also
  while a large SDMX-JSON message is parsed.
}
\seealso{
  \code{\link{quax_structure}} for the components of a data structure,
  \code{\link{quax_read}} for structure messages,
  \code{\link{quax_wide}}, \code{\link{quax_ts}} and
  \code{\link{quax_plot}} for the series side by side.
}
\examples{
msg <- quax_example("sdmx-data.xml")
quax_data(msg)

# aligned to the data structure, with the names of the codes in German
quax_data(msg, structure = quax_example(), labels = TRUE, language = "de")

# each row's action and validity
quax_data(msg, history = TRUE)
# the periods as dates too
quax_data(msg, time = "both")[, c("TIME_PERIOD", "TIME_PERIOD_start", "TIME_PERIOD_end")]
# the same data in SDMX-JSON 2.0, labelled with the names it carries
json <- quax_example("sdmx-data.json")
identical(quax_data(json), quax_data(msg))
quax_data(json, labels = TRUE, language = "fr")

\dontrun{
# Needs the network: one request per currency, the parts bound in order
query <- quax_data_query("ECB", "ECB:EXR", "M..EUR.SP00.A", start = "2024-01")
rates <- quax_data(query, split = list(CURRENCY = c("USD", "JPY", "GBP")))

# every code the service has data for, the largest answers kept on disk
options(quax.cache_data = TRUE)
rates <- quax_data(query, split = "CURRENCY")
}
}
