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
#   category_flows    how dataflows are filed under categories:
#                     "categorisations" (Categorisation definitions whose
#                     categorisation_ends hold a Ref or URN) or "listed" (the
#                     category's own references, category_flow_ref)
#   included_form     how a hierarchical code list names the code lists its
#                     codes come from: "ref" (an alias attribute and a Ref or
#                     URN), "children" (alias, agency, id and version as child
#                     elements, named in included_alias and included_ref) or
#                     "none" (each code names its list itself)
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
  # an attribute's attachment: "relationship" (the first child of
  # attachment_holder that attachment_levels names) or "attribute" (the
  # value of the attachment_holder attribute); attachment_levels maps either
  # to the level shown
  attachment_form = "relationship",
  attachment_holder = "AttributeRelationship",
  attachment_levels = c(None = "DataSet", Dimension = "Dimension", AttachmentGroup = "Group",
                        Group = "Group", PrimaryMeasure = "Observation"),
  # an attribute's usage: the attribute that writes it, its values mapped to
  # "mandatory" or "conditional", and the usage of an attribute that does
  # not write it
  usage_attribute = "assignmentStatus",
  usage_values = c(Mandatory = "mandatory", Conditional = "conditional"),
  usage_default = NA_character_,
  # the text format of a component that is not coded, in its representation
  # (or, without one, in the component itself)
  text_format = "TextFormat",
  # the catalogue's dates come from the routine's annotations alone
  last_update_annotation = NA_character_,
  # categories nest in their scheme; categorisations file dataflows under
  # them
  category_schemes = "CategoryScheme",
  category = "Category",
  category_flows = "categorisations",
  categorisation = "Categorisation",
  categorisation_ends = c(source = "Source", target = "Target"),
  category_flow_ref = NA,
  # hierarchies sit in a hierarchical code list; a hierarchical code names
  # its code by a Ref or URN in code_ref, or by the alias of an included
  # code list and the code's id (code_id: the path to it and the attribute
  # that holds it, "" for its text)
  hierarchy_holder = "HierarchicalCodelist",
  hierarchy = "Hierarchy",
  hierarchical_code = "HierarchicalCode",
  code_ref = "Code",
  code_alias_ref = "CodelistAliasRef",
  code_id = c(path = "CodeID/Ref", attr = "id"),
  included_list = "IncludedCodelist",
  included_form = "ref",
  included_alias = "alias",
  included_ref = NA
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
  # attributes attach to the dataflow (a data set), dimensions, groups or
  # observations; usage is optional unless written
  attachment_levels = c(Dataflow = "DataSet", Dimension = "Dimension", Group = "Group",
                        Observation = "Observation"),
  usage_attribute = "usage",
  usage_values = c(mandatory = "mandatory", optional = "conditional"),
  usage_default = "conditional",
  # .Stat Suite services date a dataflow's data in this annotation
  last_update_annotation = "lastUpdatedAt",
  # a hierarchy is an artefact of its own, and each hierarchical code names
  # its code by URN
  hierarchy_holder = NA_character_,
  code_alias_ref = NA_character_,
  code_id = NA_character_,
  included_list = NA_character_,
  included_form = "none",
  included_alias = NA_character_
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
      # widely used services write the scheme's version in
      # conceptSchemeVersion, which the 2.0 schema does not name; where it
      # is absent, conceptVersion stands for it. A concept named without
      # conceptSchemeAgency or conceptAgency is of the key family's agency
      concept = c(id = "conceptRef", agency = "conceptAgency", version = "conceptVersion",
                  scheme = "conceptSchemeRef", scheme_agency = "conceptSchemeAgency",
                  scheme_version = "conceptSchemeVersion"),
      codelist = c(id = "codelist", agency = "codelistAgency", version = "codelistVersion"),
      core = c(id = "coreRepresentation", agency = "coreRepresentationAgency")
    ),
    structure_holder = "dataflow",
    structure_ref = NA_character_,
    concept_identity = NA_character_,
    representation = NA_character_,
    core_representation = NA_character_,
    # an attribute names its level and status in attributes; a component's
    # (or concept's) TextFormat is its own child
    attachment_form = "attribute",
    attachment_holder = "attachmentLevel",
    attachment_levels = c(DataSet = "DataSet", Group = "Group", Series = "Series",
                          Observation = "Observation"),
    usage_attribute = "assignmentStatus",
    usage_values = c(Mandatory = "mandatory", Conditional = "conditional"),
    usage_default = NA_character_,
    text_format = "TextFormat",
    last_update_annotation = NA_character_,
    # no categorisations: a category lists its dataflows itself, each
    # reference written as child elements
    category_schemes = "CategoryScheme",
    category = "Category",
    category_flows = "listed",
    categorisation = NA_character_,
    categorisation_ends = NA_character_,
    category_flow_ref = c(element = "DataflowRef", agency = "AgencyID",
                          id = "DataflowID", version = "Version"),
    # a hierarchical code list names its code lists in CodelistRef children
    # (an Alias, agency, id and version as child elements); a CodeRef names
    # its list by that alias and its code in CodeID, or both by a URN
    hierarchy_holder = "HierarchicalCodelist",
    hierarchy = "Hierarchy",
    hierarchical_code = "CodeRef",
    code_ref = "URN",
    code_alias_ref = "CodelistAliasRef",
    code_id = c(path = "CodeID", attr = ""),
    included_list = "CodelistRef",
    included_form = "children",
    included_alias = "Alias",
    included_ref = c(agency = "AgencyID", id = "CodelistID", version = "Version")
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

# The namespace of the root of every SDMX-ML message of a version:
# structure, data and error messages alike.
message_namespace <- function(terms) paste0(terms$namespace, "message")

# The version whose message namespace the root of `doc` is in, or NA: a
# document of any other XML.
message_version <- function(doc) {
  for (version in names(sdmx_versions)) {
    path <- sprintf("/*[namespace-uri() = %s]",
                    xpath_literal(message_namespace(sdmx_versions[[version]])))
    if (!is.null(node_xpath(doc, path, TRUE))) return(version)
  }
  NA_character_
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

