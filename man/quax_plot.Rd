\name{quax_plot}
\alias{quax_plot}
\title{A First Plot of the Series}
\description{
  Draws the series of a data frame of observations, one line each,
  against the first day of each period, with base graphics.
}
\usage{
quax_plot(data, labels = TRUE, max_series = 8, key = NULL, time = NULL,
          value = "OBS_VALUE", ...)
}
\arguments{
  \item{data}{a data frame of observations, as \code{\link{quax_data}}
    gives.}
  \item{labels}{\code{TRUE} to name the series in the legend by the
    labels of their codes where \code{data} has them (\code{quax_data(...,
    labels = TRUE)}), \code{FALSE} for their keys.}
  \item{max_series}{the most series drawn: the first \code{max_series},
    with a message that says how many were left out.}
  \item{key, time, value}{as in \code{\link{quax_wide}}.}
  \item{...}{\code{main}, \code{sub}, \code{xlab}, \code{ylab} and other
    arguments of \code{\link[graphics]{title}}.}
}
\details{
  The title is the dataflow the message refers to (the \code{"dataflow"}
  attribute of \code{quax_data}'s result), the value axis is named after
  the measure. Each series joins the periods it has observations for, so
  a quarterly series among monthly ones is one line; a missing value
  breaks its line, and a value alone between two breaks is a point. The
  legend sits above the lines, in room made for it at the top.
}
\value{
  The wide table of all the series, as \code{\link{quax_wide}} gives it,
  invisibly.
}
\section{Errors}{
  \code{quax_error_argument}: as in \code{\link{quax_wide}}, a
  \code{value} column of text (\code{arg} is \code{"value"}), and data
  with no number to plot.
}
\seealso{\code{\link{quax_wide}}, \code{\link{quax_period}}.}
\examples{
data <- quax_data(quax_example("sdmx-data.xml"), structure = quax_example(),
                  labels = TRUE)
quax_plot(data)
quax_plot(data, labels = FALSE, max_series = 2)
}
