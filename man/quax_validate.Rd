\name{quax_validate}
\alias{quax_validate}
\title{Check Data Against Its Structure}
\description{
  \code{quax_validate} checks a data frame, as \code{\link{quax_data}}
  gives or as built by hand with columns named by component ids, against
  the definition of its dataflow (or data structure): the code lists of
  its dimensions and attributes, the dataflow's constraints, the
  uniqueness of its keys, its mandatory attributes, the type of its
  measures and the attachment of its attributes. It finds before sending
  what a receiving office would refuse.
}
\usage{
quax_validate(data, structure, dataflow = NULL)
}
\arguments{
  \item{data}{a data frame, one row per observation.}
  \item{structure}{a structure message that holds the dataflow (or data
    structure), its code lists and constraints: a document, a data
    structure element (from \code{\link{quax_find}}), or anything
    \code{\link{quax_read}} reads.}
  \item{dataflow}{the dataflow of \code{structure} to check against,
    \code{"ID"}, \code{"AGENCY:ID"} or \code{"AGENCY:ID(VERSION)"}.
    \code{NULL}: the one the \code{"dataflow"} attribute of \code{data}
    names (set by \code{quax_data}), else the only dataflow (or, without
    dataflows, the only data structure) of \code{structure}.}
}
\details{
  The rules, each with its \code{problem}:
  \describe{
    \item{\code{"unknown column"}}{a column that is no component of the
      data structure. The columns that \code{quax_data} adds (\code{<ID>_label},
      \code{<TIME>_start}, \code{<TIME>_end}, \code{ACTION},
      \code{VALID_FROM}, \code{VALID_TO}, \code{REPORTING_BEGIN},
      \code{REPORTING_END}) and the structure columns of SDMX-CSV are not
      reported.}
    \item{\code{"missing dimension"}}{a dimension, or the time dimension,
      without a column.}
    \item{\code{"unknown code"}}{a value of a coded dimension or attribute
      that is not a code of its code list. An attribute value of several
      codes joined by \code{";"} (an SDMX 3 attribute of several values)
      is checked code by code. Components whose code list the message
      does not carry are not checked.}
    \item{\code{"not allowed"}}{a value that the dataflow's cube-region
      constraints leave out, read as \code{\link{quax_structure}} reads them
      for its \code{constrained} column (time ranges are not checked).}
    \item{\code{"duplicate key"}}{a row whose series key and period an
      earlier row has already given; with the history columns of
      \code{quax_data(history = TRUE)}, a key may come once for each action
      and validity. Rows with a missing key value are not compared.}
    \item{\code{"missing value"}}{a row without a value of a dimension; a
      mandatory attribute without a column, or without a value at its
      attachment level: in a row (observation attributes), in every row of
      a series (series, group and dimension attributes; reported at the
      series' first row), or in every row (data set attributes).}
    \item{\code{"not a number"}}{a value of a measure whose text format
      is a number (\code{Double}, \code{Integer}, \code{Decimal}, ...)
      that is neither a number in the form SDMX writes them nor a missing
      value (\code{NaN}, \code{#N/A}, blank), as \code{quax_data} reads
      measures.}
    \item{\code{"varies within series"}}{an attribute attached to the
      series (or a group of its dimensions, or the data set) whose value
      changes within one series: reported at the first row of the series
      whose value differs from its first value. Missing values are not
      compared.}
  }
  Series are told apart by all dimensions but the time dimension. Each
  distinct value of a column is checked once, so that a million rows are
  checked in about a second.
}
\value{
  A data frame with one row per problem, ordered by column (the columns
  of \code{data}, then those it lacks, then problems of no one column),
  then by row: \code{row} (integer; \code{NA} for a problem of a whole
  column), \code{column} (\code{NA} for a duplicate key), \code{value}
  (the value found; for a duplicate key the key, its values joined by
  \code{"."}), \code{problem} (one of the names above) and
  \code{message} (a sentence). No rows when the data is valid.
}
\section{Errors}{
  \code{quax_error_argument} (field \code{arg}): \code{data} not a data
  frame, \code{structure} not a structure message or holding several
  data structures and no dataflow, \code{dataflow} not a string or
  needed to choose among several dataflows. \code{quax_error_not_found}:
  \code{structure} does not hold the dataflow (or its data structure).
}
\seealso{
  \code{\link{quax_structure}} for what a dataflow is made of,
  \code{\link{quax_write_csv}} to write the checked data.
}
\examples{
structure <- quax_example("sdmx-structure.xml")
prices <- quax_data(quax_example("sdmx-data.xml"))
quax_validate(prices, structure)

# a code outside the list, one the constraints leave out, a key twice
wrong <- rbind(prices, prices[1, ])
wrong$REF_AREA[2:3] <- c("XX", "EXT")
quax_validate(wrong, structure)[, c("row", "column", "value", "problem")]
}
