# What each SDMX-ML version calls things. The routines match elements by
# local name and know only the 2.1 names; everything that differs between the
# versions is read from this table, so supporting another version means
# adding a column of names here rather than branches in the functions.

sdmx_v3 <- list(
  namespace = "http://www.sdmx.org/resources/sdmxml/schemas/v3_0/",
  dataflow = "Dataflow",
  code_lists = data.frame(
    list = c("Codelist", "ValueList", "GeographicCodelist"),
    item = c("Code", "ValueItem", "GeoFeatureSetCode"),
    # a geographic code's `value` holds its geometry; its code is its id
    code = "id",
    label = "Name",
    # the parent code is the text of the Parent child
    parent_path = c("Parent", "", "Parent"),
    parent_attr = "",
    stringsAsFactors = FALSE
  ),
  concept_schemes = "ConceptScheme",
  concept_container = character(),
  data_structures = "DataStructure",
  constraints = "DataConstraint",
  # references are URN text (quax_ref() finds them in any version)
  key_family_ref = NULL,
  components = "DataStructureComponents/*/*",
  component_roles = c(Dimension = "dimension", TimeDimension = "time",
                      Attribute = "attribute", Measure = "measure"),
  structure_ref = "Structure",
  concept_identity = "ConceptIdentity",
  representation = "LocalRepresentation",
  core_representation = "CoreRepresentation",
  component_attributes = NULL,
  # .Stat Suite services date a dataflow's data in this annotation
  last_update_annotation = "lastUpdatedAt",
  # categorisations put dataflows under categories; their Source and
  # Target are URN text
  categories = list(scheme = "CategoryScheme", item = "Category",
                    categorisation = "Categorisation", source = "Source",
                    target = "Target", flow_ref = NULL),
  # a hierarchy is an artefact of its own; each hierarchical code names its
  # code by a URN in Code
  hierarchies = list(holder = character(), hierarchy = "Hierarchy",
                     item = "HierarchicalCode", alias_ref = character(),
                     code_id = character(), code_id_attr = "", code_ref = "Code",
                     included = character(), alias_attr = "", alias_child = "",
                     included_ref = NULL)
)

sdmx_versions <- list(
  "2.0" = list(
    namespace = "http://www.SDMX.org/resources/SDMXML/schemas/v2_0/",
    dataflow = "Dataflow",
    code_lists = data.frame(
      list = "CodeList", item = "Code", code = "value", label = "Description",
      parent_path = "", parent_attr = "parentCode",
      stringsAsFactors = FALSE
    ),
    concept_schemes = "ConceptScheme",
    # concepts may also stand loose in the Concepts container, which then
    # acts as one unnamed scheme
    concept_container = "Concepts",
    data_structures = "KeyFamily",
    constraints = character(),
    key_family_ref = c(element = "KeyFamilyRef", agency = "KeyFamilyAgencyID",
                       id = "KeyFamilyID", version = "Version"),
    # components are the children of Components; the dataflow itself holds
    # the reference to its key family; a component names its concept and
    # code list in attributes, and a concept its default code list
    components = "Components/*",
    component_roles = c(Dimension = "dimension", TimeDimension = "time",
                        Attribute = "attribute", PrimaryMeasure = "measure",
                        CrossSectionalMeasure = "measure"),
    structure_ref = character(),
    concept_identity = character(),
    representation = character(),
    core_representation = character(),
    component_attributes = list(
      # widely used services write the scheme's version in
      # conceptSchemeVersion, which the 2.0 schema does not name; where it
      # is absent, conceptVersion stands for it
      concept = c(id = "conceptRef", agency = "conceptAgency", version = "conceptVersion",
                  scheme = "conceptSchemeRef", scheme_agency = "conceptSchemeAgency",
                  scheme_version = "conceptSchemeVersion"),
      codelist = c(id = "codelist", agency = "codelistAgency", version = "codelistVersion"),
      core = c(id = "coreRepresentation", agency = "coreRepresentationAgency")
    ),
    last_update_annotation = character(),
    # no categorisations: a category lists its dataflows itself, each
    # reference written as child elements
    categories = list(scheme = "CategoryScheme", item = "Category",
                      categorisation = character(), source = "", target = "",
                      flow_ref = c(element = "DataflowRef", agency = "AgencyID",
                                   id = "DataflowID", version = "Version")),
    # hierarchies sit in a hierarchical code list, which names its code
    # lists in CodelistRef children (agency, id, version and an alias as
    # child elements); a CodeRef names its list by that alias and its code
    # in CodeID, or both by a URN
    hierarchies = list(holder = "HierarchicalCodelist", hierarchy = "Hierarchy",
                       item = "CodeRef", alias_ref = "CodelistAliasRef",
                       code_id = "CodeID", code_id_attr = "", code_ref = "URN",
                       included = "CodelistRef", alias_attr = "", alias_child = "Alias",
                       included_ref = c(agency = "AgencyID", id = "CodelistID",
                                        version = "Version"))
  ),
  "2.1" = list(
    namespace = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/",
    dataflow = "Dataflow",
    code_lists = data.frame(
      list = "Codelist", item = "Code", code = "id", label = "Name",
      parent_path = "Parent/Ref", parent_attr = "id",
      stringsAsFactors = FALSE
    ),
    concept_schemes = "ConceptScheme",
    concept_container = character(),
    data_structures = "DataStructure",
    constraints = "ContentConstraint",
    key_family_ref = NULL,
    # components are the children of the lists in DataStructureComponents;
    # references to concepts and code lists are children of the component
    components = "DataStructureComponents/*/*",
    component_roles = c(Dimension = "dimension", MeasureDimension = "dimension",
                        TimeDimension = "time", Attribute = "attribute",
                        PrimaryMeasure = "measure"),
    structure_ref = "Structure",
    concept_identity = "ConceptIdentity",
    representation = "LocalRepresentation",
    core_representation = "CoreRepresentation",
    component_attributes = NULL,
    last_update_annotation = character(),
    # Source and Target hold a Ref or a URN
    categories = list(scheme = "CategoryScheme", item = "Category",
                      categorisation = "Categorisation", source = "Source",
                      target = "Target", flow_ref = NULL),
    # hierarchies sit in a hierarchical code list, which names its code
    # lists in IncludedCodelist (alias attribute, Ref or URN); a
    # HierarchicalCode names its list by that alias and its code in
    # CodeID/Ref, or both in Code (a Ref or URN)
    hierarchies = list(holder = "HierarchicalCodelist", hierarchy = "Hierarchy",
                       item = "HierarchicalCode", alias_ref = "CodelistAliasRef",
                       code_id = "CodeID/Ref", code_id_attr = "id", code_ref = "Code",
                       included = "IncludedCodelist", alias_attr = "alias", alias_child = "",
                       included_ref = NULL)
  ),
  "3.0" = sdmx_v3,
  # 3.1 structure messages read like 3.0
  "3.1" = modifyList(sdmx_v3, list(
    namespace = "http://www.sdmx.org/resources/sdmxml/schemas/v3_1/"))
)

# The code lists of all versions in one table, with their version.
code_list_kinds <- do.call(rbind, lapply(names(sdmx_versions), function(v) {
  cbind(version = v, sdmx_versions[[v]]$code_lists, stringsAsFactors = FALSE)
}))

# Documents of no known version are read with the 2.1 names, as the package
# always has.
default_version <- "2.1"

quax_version <- function(x) {
  x <- as_quax_input(x)
  namespace_version(x, "/*")
}

# The terms of a version, or of the default version for NA.
sdmx_terms <- function(version) {
  sdmx_versions[[if (is.na(version)) default_version else version]]
}

# The version whose namespace the element selected by `self` (an XPath step
# from `x`: "/*" for the root, "self::*" for `x` itself) is in, or NA.
namespace_version <- function(x, self) {
  if (is.null(.Call(quax_xml_xpath, x, self, TRUE))) return(NA_character_)
  for (version in names(sdmx_versions)) {
    path <- sprintf("%s[starts-with(namespace-uri(), %s)]", self,
                    xpath_literal(sdmx_versions[[version]]$namespace))
    if (!is.null(.Call(quax_xml_xpath, x, path, TRUE))) return(version)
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

# The definitions of a kind (not the references to one, which carry no
# identity of their own) below `x`: the elements named `names` with
# non-empty agencyID and id, as the catalogue takes its dataflows.
definitions <- function(x, names) {
  nodes <- unlist(lapply(names, function(name) .Call(quax_xml_find, x, name, FALSE)),
                  recursive = FALSE)
  if (!length(nodes)) return(list())
  keep <- nzchar(.Call(quax_xml_attr, nodes, "agencyID", "")) &
    nzchar(.Call(quax_xml_attr, nodes, "id", ""))
  nodes[keep]
}

# XPath step that selects children of a local name, whatever their
# namespace: "Code" gives *[local-name()='Code'].
local_step <- function(name) sprintf("*[local-name()=%s]", xpath_literal(name))

# A relative path of local names, "Parent/Ref", as an XPath path; a "*"
# step stands for any element.
local_path <- function(path) {
  steps <- strsplit(path, "/", fixed = TRUE)[[1L]]
  paste(vapply(steps, function(step) if (step == "*") step else local_step(step), ""),
        collapse = "/")
}

# A string as an XPath 1.0 literal. A literal cannot escape its quote, so a
# string holding both kinds of quote is joined from parts with concat().
xpath_literal <- function(s) {
  if (!grepl("'", s, fixed = TRUE)) return(paste0("'", s, "'"))
  if (!grepl('"', s, fixed = TRUE)) return(paste0('"', s, '"'))
  parts <- strsplit(s, "'", fixed = TRUE)[[1L]]
  if (endsWith(s, "'")) parts <- c(parts, "")
  paste0("concat(", paste0("'", parts, "'", collapse = ", \"'\", "), ")")
}
