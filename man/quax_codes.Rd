\name{quax_codes}
\alias{quax_codes}
\title{Codes of a Code List}
\description{
  Gives the codes of a code list of any SDMX-ML version with their labels
  in the wanted language and their parent codes.
}
\usage{
quax_codes(x, language = "en")
}
\arguments{
  \item{x}{the code list: a node handle, a document (standing for its
    root element), \code{NULL}, or anything \code{\link{quax_read}}
    accepts. It must be one of the elements in the table below; find it
    in a whole structure message with \code{\link{quax_find}}.}
  \item{language}{the wanted language of the labels, one string.}
}
\details{
  \tabular{lllll}{
    \strong{list} \tab \strong{version} \tab \strong{items} \tab \strong{code, label} \tab \strong{parent} \cr
    \code{CodeList} \tab 2.0 \tab \code{Code} \tab \code{value}, \code{Description} \tab attribute \code{parentCode} \cr
    \code{Codelist} \tab 2.1 \tab \code{Code} \tab \code{id}, \code{Name} \tab \code{Parent/Ref}, its \code{id} \cr
    \code{Codelist} \tab 3.0, 3.1 \tab \code{Code} \tab \code{id}, \code{Name} \tab text of \code{Parent} \cr
    \code{ValueList} \tab 3.0, 3.1 \tab \code{ValueItem} \tab \code{id}, \code{Name} \tab none \cr
    \code{GeographicCodelist} \tab 3.0, 3.1 \tab \code{GeoFeatureSetCode} \tab \code{id}, \code{Name} \tab text of \code{Parent}
  }
  The version is that of the code list's namespace, else of its message
  (\code{\link{quax_version}}); a \code{Codelist} in neither is read as
  2.1. The \code{value} of a \code{GeoFeatureSetCode} is its geometry, not
  its code.

  An SDMX-ML 3.x list may extend other lists, each named in a
  \code{CodelistExtension}: it then holds the codes of the lists it
  extends, in the order the extensions are written, followed by its own.
  An \code{InclusiveCodeSelection} takes only the codes its
  \code{MemberValue}s name, an \code{ExclusiveCodeSelection} all others; a
  member value may hold \code{\%} for any run of characters, and with
  \code{cascadeValues="true"} also names the codes below it in the
  hierarchy (\code{"excluderoot"}: only those). A \code{prefix} is put
  before each code and parent taken from that list. Where two extended
  lists have a code in common, the first one's is kept. Extended lists may
  themselves extend others; all must be in the same message.
}
\value{
  A data frame with one row per item that is a direct child of \code{x},
  in document order (items nested deeper are not listed), and three
  character columns: \code{code}, as written (\code{""} when the item has
  none); \code{label}, the trimmed text of its label child in
  \code{language}, else in English, else the first one (see
  \code{\link{quax_localized}}), or \code{""} when it has none; and
  \code{parent}, the parent code, or \code{""} for a code without one.
  For \code{NULL} the three columns have no rows.
}
\section{Errors}{
  An element that is not a code list, such as a \code{Dataflow} or a
  whole \code{Structure} message, is an error that names it:
  \code{`x` is a Dataflow element, not a code list (CodeList, Codelist,
  ValueList or GeographicCodelist).} \code{language} must be one
  non-missing string; \code{x} must be one element, not a list of them.

  A list element without items that is only a reference to a list
  (3.x URN text, or a \code{Ref}; such elements are among those
  \code{quax_find(doc, "Codelist")} gives) is an error of class
  \code{quax_error_argument} that names the list it refers to; a stub
  (\code{isExternalReference="true"} and no codes: a list so marked that
  writes its codes, as Eurostat's are, is read) is an error of class
  \code{quax_error_not_found}, as is a list that extends one the message
  does not carry (the message names the missing list and what versions of
  it the message has). A definition without items gives no rows.
}
\seealso{
  \code{\link{quax_find}}, \code{\link{quax_catalogue}}
}
\examples{
doc <- quax_read(quax_example())
lists <- quax_find(doc, "Codelist")
quax_attr(lists, "id")
quax_codes(lists[[1]])
quax_codes(lists[[2]], "de")

# SDMX-ML 2.0, with a hierarchy of regions
doc20 <- quax_read(quax_example("sdmx-structure-2.0.xml"))
quax_codes(quax_find(doc20, "CodeList")[[2]], "de")

# SDMX-ML 3.0 value list
doc30 <- quax_read(quax_example("sdmx-structure-3.0.xml"))
quax_codes(quax_find(doc30, "ValueList")[[1]], "fr")
}
