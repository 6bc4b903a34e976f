\name{quax_categories}
\alias{quax_categories}
\alias{print.QUAXcategories}
\title{Category Schemes and the Dataflows Filed Under Them}
\description{
  Lists the categories of every category scheme in a structure message,
  as a tree, with the dataflows that the message files under each
  category. Services publish their category schemes as the topics by
  which their data are found. Reads SDMX-ML 2.0, 2.1, 3.0 and 3.1
  structure messages, such as the answer of a service to a category
  scheme query with \code{references=parentsandsiblings} (the scheme with
  its categorisations and dataflows).
}
\usage{
quax_categories(x, language = "en")

\method{print}{QUAXcategories}(x, max = 100L, ...)
}
\arguments{
  \item{x}{a structure message: a document handle or anything
    \code{\link{quax_read}} accepts. A node handle stands for the whole
    message it is in. For \code{print}, the table.}
  \item{language}{the wanted language of the category names, one string.
    Names are chosen as in \code{\link{quax_localized}}: the wanted
    language, else English, else the first.}
  \item{max}{the largest number of categories shown, one whole number.}
  \item{...}{passed on to \code{print.data.frame} when the table has lost
    columns that the tree needs.}
}
\value{
  A data frame of class \code{"QUAXcategories"} with one row per
  category: the schemes in message order (every \code{CategoryScheme}
  with an agency and an id; a stub has no categories), and the
  categories of each depth-first in document order, every category
  followed by its subcategories. Columns:
  \describe{
    \item{\code{scheme}}{the category scheme, \code{"AGENCY:ID(VERSION)"}.}
    \item{\code{id}}{the category's id.}
    \item{\code{path}}{the ids from the scheme's top category down to
      this one, joined by ".", as references to the category write it.}
    \item{\code{parent}}{the \code{path} of the parent category;
      \code{NA} for a top category.}
    \item{\code{level}}{integer: 1 for a top category, 2 for its
      subcategories, and so on.}
    \item{\code{name}}{the category's name in \code{language}, or
      \code{""} when it has none.}
    \item{\code{dataflows}}{a list of character vectors: the dataflows
      filed under the category, each \code{"AGENCY:ID(VERSION)"} and
      each once, in the order the message files them;
      \code{character(0)} for none. Only the category itself counts, not
      its subcategories.}
  }
  An absent version is "1.0" throughout. A message without category
  schemes gives a table with these columns and no rows.

  In 2.1 and 3.x messages, \code{Categorisation}s file things under
  categories: each one whose \code{Source} is a dataflow (a \code{Ref} of
  class \code{Dataflow}, or a dataflow URN) files it under the category
  its \code{Target} names (by \code{Ref} or URN), where the message has
  that scheme in that version and the scheme has that category. A
  categorisation of anything else (a metadataflow, a code list) is left
  out. A target names its category by path; some services write a
  nested category's bare id instead, which is taken where no path
  matches and exactly one category of the scheme has that id. In 2.0
  messages a category lists its dataflows itself, in its
  \code{DataflowRef} elements (\code{AgencyID}, \code{DataflowID},
  \code{Version}, or a \code{URN}).

  \code{print} shows the tree: each scheme, then its categories indented
  by level, each with its name (its id when it has none) and its number
  of dataflows; and returns \code{x} invisibly.
}
\section{Errors}{
  \code{x} must be a message, a document or node handle, or anything
  \code{\link{quax_read}} accepts; \code{language} must be one
  non-missing string; \code{max} one whole number of at least 0. These
  are errors of class \code{quax_error_argument} that name the
  argument.
}
\seealso{
  \code{\link{quax_catalogue}} for the names of the dataflows,
  \code{\link{quax_hierarchy}}, \code{\link{quax_query}} for asking a
  service for its category schemes.
}
\examples{
cats <- quax_categories(quax_example("sdmx-structure-3.0.xml"))
cats
cats[, c("path", "level", "name")]
cats$dataflows[[2]]

# the categories that hold a dataflow, in French
cats_fr <- quax_categories(quax_example("sdmx-structure-3.0.xml"), "fr")
cats_fr$name[vapply(cats_fr$dataflows, function(d) "QX:DF_ENERGY(1.0)" \%in\% d, NA)]

\dontrun{
# Needs the network: a service's category schemes with their categorisations
quax_categories(quax_read(quax_query("ECB", "categoryscheme",
                                     references = "parentsandsiblings")))
}
}
