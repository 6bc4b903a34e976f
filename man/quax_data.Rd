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
quax_data(x, structure = NULL, labels = FALSE, language = "en")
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
    structure. Where \code{structure} lacks that dataflow (or its data
    structure) but holds the data structure the header's
    \code{namespace} names, that one is used.}
  \item{labels}{\code{TRUE} to add, after each coded dimension and
    attribute, a column \code{<ID>_label} with the name of each code; a
    value of several codes (\code{"A;F"}) gets their names joined alike
    (\code{"Normal value;Forecast value"}), \code{NA} if one has none.
    A code list is read whatever its \code{isExternalReference} and
    \code{isPartial} say, as long as it holds codes. Needs
    \code{structure}.}
  \item{language}{the language of the labels, one string: the wanted
    language, else English, else the first name of the code.}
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

  The character columns read from SDMX-ML hold each distinct value once,
  with an index a row (the columns of series values share one), so a
  million observations of a few thousand series cost little more than
  their measures. They are ordinary character vectors to R: a copy, a
  change or anything that needs the whole vector in memory makes a plain
  one, and \code{saveRDS()} writes them as plain vectors.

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
\section{Errors}{
  Errors are conditions of class \code{quax_error} and a subclass:
  \describe{
    \item{\code{quax_error_argument}}{a bad argument (field \code{arg}),
      among them \code{labels = TRUE} without \code{structure}.}
    \item{\code{quax_error_file}}{a file that cannot be opened.}
    \item{\code{quax_error_xml}}{malformed XML anywhere in the message,
      a message cut off included: \code{"Invalid XML: ..."}, never a part
      of the table; SDMX-CSV that cannot be read as written
      (\code{"Invalid SDMX-CSV: ..."}): bytes that are not UTF-8, a NUL
      byte, a row with more fields than the header or a quoted field that
      never ends, each naming its line (field \code{line}), a header that
      gives a column twice (field \code{columns}), a compressed file cut
      short; a document type declaration; and anything that is not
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
    \item{\code{quax_error_mismatch}}{(also \code{quax_error_argument})
      \code{structure} does not describe the message: the message gives
      no value of some of its dimensions (fields \code{missing}, and
      \code{extra}: the message's key ids the data structure lacks).}
    \item{\code{quax_error_too_large}}{more than 2147483647 bytes of
      decoded input.}
  }
  A URL fails as in \code{\link{quax_read}} when the service cannot be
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
}
