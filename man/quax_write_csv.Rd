\name{quax_write_csv}
\alias{quax_write_csv}
\title{Write Data as SDMX-CSV}
\description{
  \code{quax_write_csv} writes a data frame as an SDMX-CSV data message,
  version 1.0 or 2.0, that SDMX services and \code{\link{quax_data}}
  read: \code{quax_data(quax_write_csv(data, path))} gives the frame
  back.
}
\usage{
quax_write_csv(data, file, structure = NULL, dataflow = NULL, version = "2.0",
               labels = "id", language = "en")
}
\arguments{
  \item{data}{a data frame, one row per observation, with columns named
    by component ids, as \code{quax_data} gives.}
  \item{file}{a path, or a connection (opened for the writing and closed
    after when it is not open). A path that ends in \code{.gz} is written
    gzip-compressed.}
  \item{structure}{\code{NULL}, or a structure message that holds the
    dataflow (or data structure): a document, a data structure element,
    or anything \code{\link{quax_read}} reads. It gives the order of the
    columns, the reference of the rows and, for \code{labels = "both"},
    the names.}
  \item{dataflow}{the dataflow of the rows, \code{"AGENCY:ID(VERSION)"}
    (with \code{structure}, also \code{"ID"} or \code{"AGENCY:ID"}, to
    choose among its dataflows). \code{NULL}: the dataflow of
    \code{structure}, else the one the \code{"dataflow"} attribute of
    \code{data} names (set by \code{quax_data}).}
  \item{version}{\code{"2.0"} (columns \code{STRUCTURE},
    \code{STRUCTURE_ID} and \code{ACTION}) or \code{"1.0"} (column
    \code{DATAFLOW}).}
  \item{labels}{\code{"id"}, or \code{"both"} to write each component's
    name after its id in the header (\code{"FREQ: Frequency"}; in 1.0
    the measure is always \code{OBS_VALUE}), the dataflow's name after its
    reference and each code's name after it (\code{"M: Monthly"}; each
    code of a value of several, \code{"A: Normal;F: Forecast"}). Needs
    \code{structure}.}
  \item{language}{the language of the names for \code{labels = "both"},
    as in \code{\link{quax_localized}}.}
}
\details{
  The file is UTF-8 without a byte-order mark, comma-separated, lines
  ended by a line feed. A field that holds a comma, a double quote, a
  line feed or a carriage return is quoted, a double quote inside
  doubled; \code{NA} is an empty field (and so is an empty string, which
  SDMX-CSV cannot tell from a missing value). Numbers are written in the
  shortest form that reads back as the same double (\code{0.1 + 0.2} as
  \code{0.30000000000000004}; fifteen significant digits would read back
  as \code{0.3}), infinities as \code{INF} and \code{-INF}. Dates and
  times are written as ISO 8601.

  With \code{structure}, the columns come in its order: dimensions, the
  time dimension, measures, attributes, each followed by its
  \code{<ID>_label} column if \code{data} has one (with \code{labels =
  "id"}; with \code{"both"} the names are in the cells instead), then the
  other columns of \code{data} in their order. Without, the columns of
  \code{data} in their order.

  In version 2.0, \code{STRUCTURE} is \code{dataflow}, or
  \code{datastructure} for a structure without a dataflow, and
  \code{ACTION} gives each row's action as a letter from the
  \code{ACTION} column of \code{quax_data(history = TRUE)}
  (\code{Replace} as \code{R}, ...), else \code{I} (information). A
  frame without rows writes the header only, which cannot name the
  dataflow.
}
\value{
  \code{file}, invisibly.
}
\section{Errors}{
  \code{quax_error_argument} (field \code{arg}): no dataflow known (or
  not of the form \code{"AGENCY:ID(VERSION)"}), version 1.0 with a
  structure without a dataflow (\code{"dataflow"}); \code{labels =
  "both"} without \code{structure} (\code{"labels"}); a list column, a
  column named \code{DATAFLOW}, \code{STRUCTURE} or \code{STRUCTURE_ID},
  text that is not valid UTF-8 (\code{"data"}); a bad \code{file},
  \code{version} or \code{labels}. The errors of
  \code{\link{quax_validate}} for \code{structure} and \code{dataflow}.
}
\seealso{
  \code{\link{quax_validate}} to check the data first,
  \code{\link{quax_data}} to read it back.
}
\examples{
structure <- quax_example("sdmx-structure.xml")
prices <- quax_data(quax_example("sdmx-data.xml"), structure = structure)
path <- tempfile(fileext = ".csv")
quax_write_csv(prices, path)
cat(readLines(path, 3), sep = "\n")
identical(quax_data(path, structure = structure), prices)

# SDMX-CSV 1.0 with names
quax_write_csv(prices, path, structure = structure, version = "1.0", labels = "both")
cat(readLines(path, 2), sep = "\n")
unlink(path)
}
