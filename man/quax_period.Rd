\name{quax_period}
\alias{quax_period}
\title{SDMX Time Periods as Dates}
\description{
  Converts SDMX time period values, as data messages write them, to the
  first or last day of each period: exact for every form, also in a
  column of mixed frequencies, and fast on millions of values (each
  distinct value is converted once, in native code).
}
\usage{
quax_period(x, side = "start", year_start = NULL)
}
\arguments{
  \item{x}{a character vector (or factor) of time periods.}
  \item{side}{\code{"start"} for the first day (or second) of each
    period, \code{"end"} for the last.}
  \item{year_start}{\code{NULL} for the calendar year, or the day on
    which reporting years start, written \code{"--MM-DD"} (as SDMX's
    \code{REPORTING_YEAR_START_DAY} attribute gives it; \code{NA} for the
    calendar year): one value, or one per element of \code{x}.}
}
\details{
  The forms read, with or without a time zone after them:
  \describe{
    \item{\code{2020}, \code{2020-01}, \code{2020-01-15}}{a year, a month,
      a day.}
    \item{\code{2020-01-15T10:30:00}}{a date and time, with an optional
      fraction of a second and an optional \code{Z} or \code{+hh:mm}
      offset: an instant, converted to UTC, which starts and ends at
      itself. \code{24:00:00} is the start of the next day.}
    \item{\code{2020-A1}, \code{-S1}, \code{-T1}, \code{-Q1},
      \code{-M01}, \code{-W01}, \code{-D001}}{reporting periods: the year
      (\code{A1}), semesters (1-2), four-month periods (1-3), quarters
      (1-4), months (01-12), weeks (01-53) and days (001-366) of the
      reporting year; also without the hyphen (\code{2020Q1},
      \code{2020M01}). Weeks run from Monday to Sunday, and week 1 holds
      the year's first Thursday (ISO 8601); \code{W53} exists only in
      years that have 53 weeks, \code{D366} only in years of 366 days.}
    \item{\code{2020-01-01/P1M}}{a time range: a start (a year, month,
      day or date and time) and an \code{xs:duration}
      (\code{PnYnMnDTnHnMnS}, each part optional, or \code{PnW}). Its
      end is the start plus the duration, less one day, or less one
      second when the start or the duration has a time of day. Adding
      months keeps the day of the month, or takes the month's last day
      where it is shorter.}
  }
  With \code{year_start}, reporting periods count from that day: with
  \code{"--07-01"}, \code{2001-A1} runs from 1 July 2001 to 30 June 2002,
  \code{2001-Q1} from 1 July to 30 September 2001, and week 1 holds the
  first Thursday on or after 1 July, from its Monday. Years, months, days
  and ranges keep the calendar. A time zone written after a date, a year,
  a month or a reporting period is read and left aside: the day is the
  day written. Blanks around a value are ignored.
}
\value{
  A \code{Date} vector, or, when any value has a time of day, a
  \code{POSIXct} vector in UTC in which the whole days start at 00:00:00
  and end at 23:59:59. Names are kept. \code{NA} gives \code{NA}.

  Values that are no time period (\code{2020-M13}, \code{2020-Q5},
  \code{2019-W53}, \code{2021-D366}, a year range \code{2006_2008},
  other text) give \code{NA} and one warning of class
  \code{"quax_warning_period"}, which says how many values were not
  periods and quotes the first few; its fields \code{count} and
  \code{values} hold the number and the quoted values.
}
\section{Errors}{
  \code{quax_error_argument} (field \code{arg}): \code{x} that is not
  text, a \code{side} other than \code{"start"} and \code{"end"}, a
  \code{year_start} not written \code{"--MM-DD"} or of another length
  than 1 or \code{length(x)}.
}
\seealso{
  \code{\link{quax_data}} (\code{time = "start"}, \code{"end"} or
  \code{"both"} converts the periods of a data message),
  \code{\link{quax_wide}}, \code{\link{quax_ts}}.
}
\examples{
quax_period(c("2020", "2020-Q2", "2020-M03", "2020-W01", "2020-03-04"))
quax_period(c("2020-Q2", "2020-W53", "2020-01-01/P2M"), side = "end")

# a reporting year from 1 July
quax_period(c("2001-A1", "2001-Q1"), side = "end", year_start = "--07-01")

# a time of day: POSIXct in UTC
quax_period(c("2020-01-15T10:30:00+02:00", "2020-01-15"))

# the periods of a data message
data <- quax_data(quax_example("sdmx-data.xml"))
table(quax_period(data$TIME_PERIOD))
}
