\name{quax_structure}
\alias{quax_structure}
\alias{print.QUAXstructure}
\title{What a Dataflow Is Made Of}
\description{
  Tabulates the data structure of a dataflow: its dimensions in order,
  the time dimension, its attributes and measures, with their concepts,
  code lists and the codes that the constraints of the message leave.
  Reads SDMX-ML 2.0, 2.1, 3.0 and 3.1 structure messages, such as the
  answer of a service to a dataflow query with \code{references=all} or
  \code{references=descendants}.
}
\usage{
quax_structure(x, dataflow = NULL, language = "en")

\method{print}{QUAXstructure}(x, ...)
}
\arguments{
  \item{x}{a structure message: a document handle or anything
    \code{\link{quax_read}} accepts. It may also be the node handle of a
    data structure element (\code{DataStructure}, 2.0 \code{KeyFamily}),
    which is then tabulated with the constraints attached to it; this is
    the way to a data structure of a message that has several and no
    dataflow. For \code{print}, the table.}
  \item{dataflow}{the dataflow, one string: its id, \code{"AGENCY:ID"}
    or \code{"AGENCY:ID(VERSION)"}; what is left out may be anything, but
    it must name one dataflow of the message. \code{NULL} when the
    message has exactly one dataflow or, without dataflows, exactly one
    data structure.}
  \item{language}{the wanted language of the concept names and code
    labels, one string. Texts are chosen as in
    \code{\link{quax_localized}}: the wanted language, else English, else
    the first.}
  \item{...}{passed on to \code{print.data.frame}.}
}
\value{
  A data frame of class \code{"QUAXstructure"} with one row per
  component of the data structure: the dimensions in the order the data
  structure lists them, the time dimension, the attributes, then the
  measures (2.0 \code{PrimaryMeasure} and \code{CrossSectionalMeasure},
  2.1 \code{PrimaryMeasure}, 3.x \code{Measure}). Groups are not
  components and give no rows. Columns:
  \describe{
    \item{\code{role}}{"dimension" (a 2.1 \code{MeasureDimension}
      included), "time", "attribute" or "measure".}
    \item{\code{position}}{integer: the dimensions count 1, 2, \ldots in
      list order, whatever their \code{position} attributes say (some
      services count from 0 or leave gaps); \code{NA} for the others.}
    \item{\code{id}}{the component's id (2.0: its \code{conceptRef});
      without one, its concept's id.}
    \item{\code{name}}{the concept's name in \code{language} when the
      message defines the concept, else the component's \code{id}.}
    \item{\code{concept}}{the concept, written
      \code{"AGENCY:SCHEME(VERSION).ID"}; a 2.0 concept outside any
      concept scheme is written \code{"AGENCY:ID(VERSION)"}. A 2.0
      component gives the scheme's version in
      \code{conceptSchemeVersion}, as widely used services write it, else
      in \code{conceptVersion}; one written without
      \code{conceptSchemeAgency} or \code{conceptAgency} is of the key
      family's agency.}
    \item{\code{codelist}}{the enumeration, written
      \code{"AGENCY:ID(VERSION)"} (a 2.0 reference without agency takes
      the agency of the code list it finds, else none), or \code{NA} when
      the component is not coded. A component without a local
      representation takes its concept's core representation. An
      enumeration that is no code list, such as the concept scheme of a
      measure dimension, is given here too.}
    \item{\code{codes}}{a list: for a component whose code list (2.0
      \code{CodeList}, \code{Codelist}, 3.x \code{GeographicCodelist} or
      \code{ValueList}) is in the message, its code table as
      \code{\link{quax_codes}} gives it, in code list order and narrowed
      by the constraints; \code{NULL} for a component that is not coded,
      whose list is absent or only a stub
      (\code{isExternalReference="true"} without codes), or whose enumeration is no
      list of codes.}
    \item{\code{constrained}}{\code{TRUE} when an applying constraint
      names the component, even if no code was removed, and also for a
      component that is not coded (whose allowed values are then not
      listed).}
    \item{\code{attachment}}{for an attribute, where its values attach, as
      the data structure says: \code{"DataSet"} (2.1 \code{None}, 3.x
      \code{Dataflow}), \code{"Group"}, \code{"Series"} (2.0),
      \code{"Dimension"} (2.1 and 3.x: attached to dimensions) or
      \code{"Observation"} (2.1 \code{PrimaryMeasure}); \code{NA} for
      other roles and where the structure does not say.}
    \item{\code{usage}}{for an attribute, \code{"mandatory"} or
      \code{"conditional"} (2.x \code{assignmentStatus}; 3.x \code{usage},
      whose \code{"optional"}, also the default there, is
      \code{"conditional"}); \code{NA} for other roles and where a 2.x
      structure does not say.}
    \item{\code{format}}{for a component that is not coded, the
      \code{textType} of its text format (its own, else its concept's),
      such as \code{"String"}, \code{"Double"} or
      \code{"ObservationalTimePeriod"}; \code{"String"} for a text format
      without a type; \code{NA} for coded components and where nothing
      gives a format.}
  }
  A reference without a version means version "1.0"; otherwise agency,
  id and version match exactly.

  The constraints that apply are the 2.1 \code{ContentConstraint} and
  3.x \code{DataConstraint} definitions of the message attached to this
  dataflow or to its data structure; those attached to provision
  agreements or data providers do not apply. Each \code{CubeRegion} of
  such a constraint narrows the codes of the components its
  \code{KeyValue} elements name: a region with \code{include="true"}
  (the default) keeps only the values given, one with
  \code{include="false"} removes them, and a \code{KeyValue} with
  \code{include="false"} inverts its own values. Several regions and
  constraints intersect; "Allowed" and "Actual" constraints both narrow;
  \code{DataKeySet}s are ignored.

  Printing shows the number of codes in place of each code table.
}
\section{Errors}{
  A dataflow that is not in the message, several dataflows (or, without
  dataflows, several data structures) when \code{dataflow} is
  \code{NULL}, and a data structure the message does not carry are
  errors that say what is missing and how to get it: a service sends a
  dataflow with everything it is made of when asked with
  \code{references=all} or \code{references=descendants}. A concept
  scheme or code list that the message does not carry is no error: the
  name is the id and \code{codes} is \code{NULL}.

  \code{dataflow} must be \code{NULL} or one string of the forms above;
  \code{language} must be one non-missing string; \code{x} must be an
  SDMX-ML structure message.
}
\seealso{
  \code{\link{quax_catalogue}} for the dataflows of a message,
  \code{\link{quax_codes}}, \code{\link{quax_concepts}}
}
\examples{
# SDMX-ML 2.1: a content constraint narrows FREQ and REF_AREA
s <- quax_structure(quax_example(), dataflow = "QX:DF_PRICES")
s
s$codes[[2]]
quax_structure(quax_example(), "DF_PRICES", language = "de")$name

# SDMX-ML 2.0: a key family with code lists named in attributes
quax_structure(quax_example("sdmx-structure-2.0.xml"), "DF_WAGES")

# SDMX-ML 3.0: URN references, a value list and a data constraint
s30 <- quax_structure(quax_example("sdmx-structure-3.0.xml"), "QX:DF_ENERGY_M(1.0)")
s30[, c("role", "id", "codelist", "codes", "constrained")]
s30$codes[[4]]

# a data structure given as its element
doc <- quax_read(quax_example())
quax_structure(quax_find(doc, "DataStructure")[[1]])$constrained
}
