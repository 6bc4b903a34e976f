# What each SDMX-ML version calls things. The routines match elements by
# local name and know only the 2.1 names; everything that differs between the
# versions is read from this table, so supporting another version means
# adding an entry here rather than branches in the functions. This file is
# the only one that names a version.
#
# Every entry has every field. A field that names elements holds one or more
# local names, or NA where the version has no such element (term_names()
# drops the NA). What a function does differently per version is chosen by
# a mode field:
#   reference_form    how a definition refers to another: "ref" (a Ref child
#                     with attributes), "urn" (URN text) or "key_family"
#                     (the children of a KeyFamilyRef, named in key_family_ref)
#   component_form    where a component names its concept and code list:
#                     "children" (ConceptIdentity, LocalRepresentation ...) or
#                     "attributes" (named in component_attributes)
#   structure_holder  where a dataflow's reference to its data structure is:
#                     "child" (its structure_ref child) or "dataflow" (the
#                     dataflow itself, for quax_ref())
#   loose_concepts    TRUE where concepts may stand outside any scheme, in
#                     concept_container, which then acts as one unnamed scheme
# code_lists has one row per kind of list: the list and item elements, the
# attribute that holds the code, the child that holds the label, where the
# parent code is (parent_from: "none", "attribute" of the item, "text" of the
# parent_path child or "path_attribute", the parent_attr of that child), and
# read_by "routine" where the native routine reads codes and labels in one
# pass.

code_list_table <- function(...) {
  matrix(c(...), ncol = 7L, byrow = TRUE,
         dimnames = list(NULL, c("list", "item", "code", "label", "parent_from",
                                 "parent_path", "parent_attr")))
}

sdmx_v21 <- list(
  namespace = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/",
  dataflow = "Dataflow",
  data_structures = "DataStructure",
  concept_schemes = "ConceptScheme",
  constraints = "ContentConstraint",
  code_lists = cbind(code_list_table(
    "Codelist", "Code", "id", "Name", "path_attribute", "Parent/Ref", "id"
  ), read_by = "routine"),
  loose_concepts = FALSE,
  concept_container = NA_character_,
  reference_form = "ref",
  key_family_ref = NA,
  # components are the children of the lists in DataStructureComponents;
  # references to concepts and code lists are children of the component
  components = "DataStructureComponents/*/*",
  component_roles = c(Dimension = "dimension", MeasureDimension = "dimension",
                      TimeDimension = "time", Attribute = "attribute",
                      PrimaryMeasure = "measure"),
  component_form = "children",
  component_attributes = NA,
  structure_holder = "child",
  structure_ref = "Structure",
  concept_identity = "ConceptIdentity",
  representation = "LocalRepresentation",
  core_representation = "CoreRepresentation",
  # the catalogue's dates come from the routine's annotations alone
  last_update_annotation = NA_character_
)

# 3.0: references are URN text, measures stand in a measure list, lists of
# codes come in three kinds and constraints are data constraints.
sdmx_v30 <- utils::modifyList(sdmx_v21, list(
  namespace = "http://www.sdmx.org/resources/sdmxml/schemas/v3_0/",
  constraints = "DataConstraint",
  code_lists = cbind(code_list_table(
    "Codelist", "Code", "id", "Name", "text", "Parent", "",
    "ValueList", "ValueItem", "id", "Name", "none", "", "",
    # a geographic code's `value` holds its geometry; its code is its id
    "GeographicCodelist", "GeoFeatureSetCode", "id", "Name", "text", "Parent", ""
  ), read_by = "items"),
  reference_form = "urn",
  component_roles = c(Dimension = "dimension", TimeDimension = "time",
                      Attribute = "attribute", Measure = "measure"),
  # .Stat Suite services date a dataflow's data in this annotation
  last_update_annotation = "lastUpdatedAt"
))

sdmx_versions <- list(
  "2.0" = list(
    namespace = "http://www.SDMX.org/resources/SDMXML/schemas/v2_0/",
    dataflow = "Dataflow",
    data_structures = "KeyFamily",
    concept_schemes = "ConceptScheme",
    constraints = NA_character_,
    code_lists = cbind(code_list_table(
      "CodeList", "Code", "value", "Description", "attribute", "", "parentCode"
    ), read_by = "items"),
    loose_concepts = TRUE,
    concept_container = "Concepts",
    reference_form = "key_family",
    key_family_ref = c(element = "KeyFamilyRef", agency = "KeyFamilyAgencyID",
                       id = "KeyFamilyID", version = "Version"),
    # components are the children of Components; the dataflow itself holds
    # the reference to its key family; a component names its concept and
    # code list in attributes, and a concept its default code list
    components = "Components/*",
    component_roles = c(Dimension = "dimension", TimeDimension = "time",
                        Attribute = "attribute", PrimaryMeasure = "measure",
                        CrossSectionalMeasure = "measure"),
    component_form = "attributes",
    component_attributes = list(
      concept = c(id = "conceptRef", agency = "conceptAgency", version = "conceptVersion",
                  scheme = "conceptSchemeRef", scheme_agency = "conceptSchemeAgency"),
      codelist = c(id = "codelist", agency = "codelistAgency", version = "codelistVersion"),
      core = c(id = "coreRepresentation", agency = "coreRepresentationAgency")
    ),
    structure_holder = "dataflow",
    structure_ref = NA_character_,
    concept_identity = NA_character_,
    representation = NA_character_,
    core_representation = NA_character_,
    last_update_annotation = NA_character_
  ),
  "2.1" = sdmx_v21,
  "3.0" = sdmx_v30,
  # 3.1 structure messages read like 3.0
  "3.1" = utils::modifyList(sdmx_v30, list(
    namespace = "http://www.sdmx.org/resources/sdmxml/schemas/v3_1/"))
)

# Documents of no known version are read with the 2.1 names, as the package
# always has.
default_version <- "2.1"

# An artefact or reference that writes no version has this one.
default_artefact_version <- "1.0"

# The kinds of list of codes, by the class a reference names. A reference
# that names no class (2.0, a Ref without class) may name any of them.
list_classes <- list(
  Codelist = c("Codelist", "CodeList", "GeographicCodelist"),
  GeographicCodelist = "GeographicCodelist",
  ValueList = "ValueList"
)

quax_version <- function(x) {
  x <- as_quax_input(x)
  namespace_version(x, "/*")
}

# The terms of a version, or of the default version for NA.
sdmx_terms <- function(version) {
  sdmx_versions[[sdmx_terms_version(version)]]
}

# The version whose terms a message of `version` (NA: none known) is read with.
sdmx_terms_version <- function(version) {
  if (is.na(version)) default_version else version
}

# The element names of the given fields of a version's terms, without the
# NA of the kinds the version does not have.
term_names <- function(terms, fields) {
  names <- unlist(lapply(fields, function(field) {
    value <- terms[[field]]
    if (is.matrix(value)) value[, "list"] else value
  }), use.names = FALSE)
  names[!is.na(names)]
}

# The version of an artefact or reference as written, or the default.
artefact_version <- function(version) {
  version[!nzchar(version)] <- default_artefact_version
  version
}

# The version whose namespace the element selected by `self` (an XPath step
# from `x`: "/*" for the root, "self::*" for `x` itself) is in, or NA.
namespace_version <- function(x, self) {
  if (is.null(node_xpath(x, self, TRUE))) return(NA_character_)
  for (version in names(sdmx_versions)) {
    path <- sprintf("%s[starts-with(namespace-uri(), %s)]", self,
                    xpath_literal(sdmx_versions[[version]]$namespace))
    if (!is.null(node_xpath(x, path, TRUE))) return(version)
  }
  NA_character_
}

# The version of an element: that of its own namespace, else that of its
# message, so that an element read out of a document, or a fragment without
# namespaces inside a message, still gets the right names.
element_version <- function(node) {
  version <- namespace_version(node, "self::*")
  if (is.na(version)) namespace_version(node, "/*") else version
}

# The code lists of all versions in one table, with their version.
code_list_kinds <- do.call(rbind, lapply(names(sdmx_versions), function(v) {
  data.frame(version = v, sdmx_versions[[v]]$code_lists, stringsAsFactors = FALSE)
}))

# The elements that hold concepts, in any version: schemes and containers.
concept_holders <- unique(unlist(lapply(sdmx_versions, function(terms) {
  term_names(terms, c("concept_schemes", "concept_container"))
}), use.names = FALSE))

