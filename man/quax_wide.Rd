\name{quax_wide}
\alias{quax_wide}
\alias{quax_ts}
\title{Series Side by Side: a Wide Table or a Time Series}
\description{
  \code{quax_wide} turns the observations of \code{\link{quax_data}}, one
  row each, into a table with one row per period and one column per
  series. \code{quax_ts} makes a \code{ts} (one series) or \code{mts}
  (several) of them, for the time series functions of R and other
  packages.
}
\usage{
quax_wide(data, labels = FALSE, key = NULL, time = NULL, value = "OBS_VALUE")

quax_ts(data, key = NULL, time = NULL, value = "OBS_VALUE")
}
\arguments{
  \item{data}{a data frame of observations, as \code{\link{quax_data}}
    gives.}
  \item{labels}{\code{TRUE} to name the series by the labels of their
    codes (the \code{<ID>_label} columns that \code{quax_data(labels =
    TRUE)} adds, else the code) instead of their keys.}
  \item{key}{the columns that tell the series apart, in key order.
    \code{NULL}: the \code{"dimensions"} attribute that
    \code{quax_data} sets on its result (see its Value section), which
    a data frame can lose on the way (selecting columns does that).
    \code{character(0)}: one series.}
  \item{time}{the column of periods. \code{NULL}: the \code{"time"}
    attribute of \code{data}, else \code{"TIME_PERIOD"}.}
  \item{value}{the measure to tabulate: \code{"OBS_VALUE"}, or another
    measure of an SDMX 3 data structure.}
}
\details{
  Periods are ordered by their first day, then their last day
  (\code{\link{quax_period}}; a \code{REPORTING_YEAR_START_DAY} column
  gives the reporting years), so quarters and months of one table fall in
  calendar order; values that are no periods come last. Periods already
  converted by \code{quax_data(time = "start")} or \code{"end"} are
  ordered as dates. Series come in order of first appearance.

  A series is named by its key: its values of the \code{key} columns
  joined by \code{"."}, as SDMX writes a series key
  (\code{"M.QX.CPI_TOTAL"}); with \code{labels = TRUE}, by the labels of
  its codes joined by \code{", "} (\code{"Monthly, Quaxland, CPI_TOTAL"}),
  and where two series would have the same name, by that name and the key
  in parentheses.

  \code{quax_ts} takes periods of one frequency among annual
  (\code{2020}, \code{2020-A1}), semester, four-month, quarter and month,
  as the periods are written (any of their forms), and runs from the
  earliest period to the latest, with \code{NA} where a series has no
  observation. Its time is the calendar time of each period's first day:
  quarters of reporting years that start on 1 July begin in the third
  calendar quarter.
}
\value{
  \code{quax_wide}: a data frame with a first column named as the time
  column, holding the periods as written (or as dates), and one column
  per series, holding the measure (\code{NA} where a series has no
  observation for the period).

  \code{quax_ts}: a \code{ts} for one series, an \code{mts} whose
  columns are named as in \code{quax_wide} for several.
}
\section{Errors}{
  \code{quax_error_argument} (field \code{arg}): a \code{key},
  \code{time} or \code{value} column that \code{data} lacks, no
  \code{key} for a data frame without the \code{"dimensions"} attribute,
  and two observations of one series and period (\code{arg} is
  \code{"data"}, with the fields \code{series} and \code{rows}; the
  message names the period). \code{quax_ts} also refuses, with a message
  that says why and points to \code{quax_wide}: daily, weekly and
  sub-daily periods, time ranges, values that are no periods, several
  frequencies in one table, periods that do not start on the first of a
  month, reporting years that start on different days, one period
  written in two ways, no observations, periods already converted to
  dates, and a \code{value} column of text (\code{arg} is
  \code{"value"}).
}
\seealso{
  \code{\link{quax_data}}, \code{\link{quax_period}},
  \code{\link{quax_plot}}.
}
\examples{
data <- quax_data(quax_example("sdmx-data.xml"), structure = quax_example(),
                  labels = TRUE)
quax_wide(data)
quax_wide(data, labels = TRUE)[, 1:3]

# the monthly series as an mts
quax_ts(data[data$FREQ == "M", ])

# a frame that lost the attribute: name the key columns
quax_wide(data[, c("REF_AREA", "TIME_PERIOD", "OBS_VALUE")], key = "REF_AREA")
}
