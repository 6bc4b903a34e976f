\name{quax_hierarchy}
\alias{quax_hierarchy}
\title{Hierarchies of Codes}
\description{
  Lists the codes of every hierarchy in a structure message with their
  place in it: regions within countries, products within their
  aggregates. Reads the hierarchical code lists of SDMX-ML 2.0 and 2.1
  and the hierarchies of SDMX-ML 3.0 and 3.1.
}
\usage{
quax_hierarchy(x, language = "en")
}
\arguments{
  \item{x}{a structure message: a document handle or anything
    \code{\link{quax_read}} accepts. A node handle stands for the whole
    message it is in.}
  \item{language}{the wanted language of the labels, one string, chosen
    as in \code{\link{quax_localized}}.}
}
\value{
  A data frame with one row per hierarchical code, the hierarchies in
  message order and the codes of each depth-first in document order,
  every code followed by the codes below it. Columns:
  \describe{
    \item{\code{hierarchy}}{2.0 and 2.1: the hierarchical code list and
      the hierarchy's id, \code{"AGENCY:ID(VERSION).HIERARCHY_ID"}; 3.x:
      the hierarchy, \code{"AGENCY:ID(VERSION)"}.}
    \item{\code{code}}{the id of the code the hierarchical code stands
      for (not the hierarchical code's own id).}
    \item{\code{codelist}}{its code list, \code{"AGENCY:ID(VERSION)"}, or
      \code{NA} when the message does not say (an alias that no included
      code list has).}
    \item{\code{parent}}{the \code{code} of the hierarchical code above;
      \code{NA} at the top.}
    \item{\code{level}}{integer: 1 at the top, 2 below it, and so on.}
    \item{\code{label}}{the code's name (2.0: its \code{Description}) in
      \code{language}, from its code list, when the message carries that
      list (not a stub) and the list has the code; \code{""} for a code
      without one; \code{NA} otherwise. Hierarchies are often published
      without their code lists: ask for them with
      \code{references=descendants}.}
  }
  An absent version is "1.0" throughout: in the labels and when looking
  up a code list. A message without hierarchies gives a table with these
  columns and no rows.

  How each version names a code:
  \tabular{lll}{
    \strong{version} \tab \strong{hierarchical code} \tab \strong{code and code list} \cr
    2.0 \tab \code{CodeRef} \tab \code{CodelistAliasRef} (an \code{Alias}
      of a \code{CodelistRef}) and \code{CodeID}, or a \code{URN} \cr
    2.1 \tab \code{HierarchicalCode} \tab \code{CodelistAliasRef} (the
      \code{alias} of an \code{IncludedCodelist}) and \code{CodeID/Ref},
      or \code{Code} (a \code{Ref} or URN) \cr
    3.0, 3.1 \tab \code{HierarchicalCode} \tab \code{Code}, a URN
  }
}
\section{Errors}{
  \code{x} must be a message, a document or node handle, or anything
  \code{\link{quax_read}} accepts; \code{language} must be one
  non-missing string. These are errors of class
  \code{quax_error_argument} that name the argument.
}
\seealso{
  \code{\link{quax_codes}} for the parent codes a single code list
  gives, \code{\link{quax_categories}}.
}
\examples{
h <- quax_hierarchy(quax_example("sdmx-structure-3.0.xml"), language = "fr")
h

# the codes directly below the top
h[h$parent \%in\% h$code[h$level == 1], c("code", "label")]
}
