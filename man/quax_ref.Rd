\name{quax_ref}
\alias{quax_ref}
\title{Reference to Another Artefact}
\description{
  Gives the reference held by an element, such as the data structure a
  dataflow is built on, in any SDMX-ML version.
}
\usage{
quax_ref(x)
}
\arguments{
  \item{x}{a document or node handle, \code{NULL}, or anything
    \code{\link{quax_read}} accepts. A document stands for its root
    element.}
}
\details{
  The reference is looked for below \code{x} (\code{x} itself is not
  taken), in this order:
  \enumerate{
    \item the first \code{Ref} element (SDMX-ML 2.1): its attributes
      \code{agencyID}, \code{id}, \code{version},
      \code{maintainableParentID} and \code{maintainableParentVersion}, as
      written;
    \item else the first element without element children whose trimmed
      text is an SDMX URN (SDMX-ML 3.x, as in
      \code{<str:Structure>urn:sdmx:...DataStructure=IMF:DSD_BOP(1.0)</str:Structure>}),
      split by \code{\link{quax_urn}}. URNs in attributes do not count:
      they name the element that carries them. The URN of an item, such
      as a concept, gives the item as \code{id} and its scheme as
      \code{parent} and \code{parent_version}, as a 2.1 \code{Ref} does;
    \item else the first \code{KeyFamilyRef} (SDMX-ML 2.0): the texts of
      its \code{KeyFamilyAgencyID}, \code{KeyFamilyID} and \code{Version}
      children.
  }
}
\value{
  A named list of five character strings: \code{agency}, \code{id},
  \code{version}, \code{parent} and \code{parent_version}. A part the
  reference lacks gives \code{""}, and so do all five when there is no
  reference below \code{x} or \code{x} is \code{NULL}.
}
\section{Errors}{
  Text below \code{x} that starts with \code{urn:sdmx:} but is no SDMX URN
  is an error that names it, as in \code{\link{quax_urn}}.
}
\seealso{
  \code{\link{quax_urn}}, \code{\link{quax_find}}, \code{\link{quax_attr}}
}
\examples{
doc <- quax_read(quax_example())
flow <- quax_find(doc, "Dataflow")[[1]]
str(quax_ref(flow))

# SDMX-ML 2.0: a KeyFamilyRef
doc20 <- quax_read(quax_example("sdmx-structure-2.0.xml"))
str(quax_ref(quax_find(doc20, "Dataflow")[[1]]))

# SDMX-ML 3.0: URN text, here of a concept in its scheme
doc30 <- quax_read(quax_example("sdmx-structure-3.0.xml"))
str(quax_ref(quax_find(doc30, "Dimension")[[1]]))
}
