\name{quax_annotations}
\alias{quax_annotations}
\alias{quax_annotation_table}
\title{Annotations of an Element}
\description{
  Gives the annotations of an SDMX artefact, such as a dataflow, as values
  named by their annotation type, or as a table with everything each
  annotation carries.
}
\usage{
quax_annotations(x, language = "en")
quax_annotation_table(x, language = "en")
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. A document stands for its root
    element.}
  \item{language}{the wanted language of annotation texts, one string.
    Texts are chosen as in \code{\link{quax_localized}}: the wanted
    language, else English, else the first.}
}
\value{
  A character vector with one element per \code{Annotation} element
  below \code{x} (at any depth, in any container, \code{x} itself
  excluded), in document order. Each value is the annotation's trimmed
  \code{AnnotationTitle} if that is not blank, else its
  \code{AnnotationText} in \code{language}, else the trimmed text of its
  first \code{AnnotationValue} (SDMX-ML 3.x), else \code{""}; it is never
  \code{NA}. The names are the trimmed texts of the annotations'
  \code{AnnotationType} children; an annotation without a type (or with
  a blank one) is named by its \code{id} attribute, as SDMX-ML 3.x
  annotations often are, and by \code{""} when it has no \code{id}
  either. Names may repeat. An empty character vector without names when
  \code{x} has no annotations or is \code{NULL}. The vector has the class
  \code{"quax_annotations"}, which only changes how it prints: one line
  \code{TYPE: value} per annotation, each as long as it needs (a plain
  named vector would pad every value to the longest). \code{[} and
  \code{unclass()} give a plain named character vector.

  \code{quax_annotation_table()} gives a data frame with one row per
  annotation, the same annotations in the same order, and the columns
  \code{id} (the \code{id} attribute), \code{title}
  (\code{AnnotationTitle}), \code{type} (\code{AnnotationType}),
  \code{text} (\code{AnnotationText} in \code{language}, chosen as above),
  \code{url} (\code{AnnotationURL}, in \code{language} where SDMX-ML 3.x
  gives several) and \code{value} (the first \code{AnnotationValue},
  SDMX-ML 3.x), all trimmed, \code{""} where the annotation has none. It is
  the form to use where an annotation carries more than one of them, such
  as a title and a link to a metadata page.
}
\section{Errors}{
  \code{language} must be one non-missing string.
}
\seealso{
  \code{\link{quax_catalogue}}
}
\examples{
doc <- quax_read(quax_example())
flows <- quax_find(doc, "Dataflow")
quax_annotations(flows[[1]])
quax_annotations(flows[[3]], language = "de")
quax_annotation_table(flows[[1]])[, c("type", "title")]

# SDMX-ML 3.0: an annotation with only an id and a value
doc30 <- quax_read(quax_example("sdmx-structure-3.0.xml"))
quax_annotations(quax_find(doc30, "Dataflow")[[2]])
}
