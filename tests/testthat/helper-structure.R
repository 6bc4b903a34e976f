# Small structure messages for the tests of structure, components and
# constraints.

v21 <- function(part) sprintf("http://www.sdmx.org/resources/sdmxml/schemas/v2_1/%s", part)
# A 2.0 structure message of the parts given (structure elements prefixed x:).
message20 <- function(...) {
  v20 <- function(part) sprintf("http://www.SDMX.org/resources/SDMXML/schemas/v2_0/%s", part)
  paste0('<Structure xmlns="', v20("message"), '" xmlns:x="', v20("structure"), '">', ..., "</Structure>")
}
message21 <- function(...) {
  paste0('<m:Structure xmlns:m="', v21("message"), '" xmlns:s="', v21("structure"),
         '" xmlns:c="', v21("common"), '"><m:Structures>', ..., "</m:Structures></m:Structure>")
}
ref21 <- function(id, agency = "A", version = "1.0", class = NULL, parent = NULL) {
  paste0('<Ref id="', id, '"', if (!is.null(agency)) paste0(' agencyID="', agency, '"'),
         if (!is.null(version) && is.null(parent)) paste0(' version="', version, '"'),
         if (!is.null(parent)) paste0(' maintainableParentID="', parent, '" maintainableParentVersion="1.0"'),
         if (!is.null(class)) paste0(' class="', class, '"'), "/>")
}
flow21 <- function(id, dsd = "DSD", version = "1.0") {
  paste0('<s:Dataflow agencyID="A" id="', id, '" version="', version, '"><c:Name xml:lang="en">', id,
         "</c:Name><s:Structure>", ref21(dsd, class = "DataStructure"), "</s:Structure></s:Dataflow>")
}
# A component: its concept in scheme CS and, when given, its representation.
component21 <- function(element, id, codelist = NULL, extra = "", representation = NULL) {
  if (is.null(representation) && !is.null(codelist)) {
    representation <- paste0("<s:Enumeration>", ref21(codelist, class = "Codelist"), "</s:Enumeration>")
  }
  paste0("<s:", element, if (!is.null(id)) paste0(' id="', id, '"'), extra, ">",
         "<s:ConceptIdentity>", ref21(if (is.null(id)) "NOID" else id, parent = "CS", class = "Concept"),
         "</s:ConceptIdentity>",
         if (!is.null(representation)) paste0("<s:LocalRepresentation>", representation, "</s:LocalRepresentation>"),
         "</s:", element, ">")
}
dsd21 <- function(dimensions, attributes = "", measures = component21("PrimaryMeasure", "OBS_VALUE"), id = "DSD") {
  paste0('<s:DataStructures><s:DataStructure agencyID="A" id="', id, '" version="1.0"><s:DataStructureComponents>',
         "<s:DimensionList>", dimensions, "</s:DimensionList>",
         "<s:AttributeList>", attributes, "</s:AttributeList>",
         "<s:MeasureList>", measures, "</s:MeasureList>",
         "</s:DataStructureComponents></s:DataStructure></s:DataStructures>")
}
codelist21 <- function(id, codes, version = "1.0", extra = "") {
  items <- if (length(codes)) {
    paste0('<s:Code id="', codes, '"><c:Name xml:lang="en">', tolower(codes), "</c:Name></s:Code>", collapse = "")
  }
  paste0('<s:Codelist agencyID="A" id="', id, '" version="', version, '"', extra, ">", items, "</s:Codelist>")
}
scheme21 <- function(ids, extra = "") {
  paste0('<s:Concepts><s:ConceptScheme agencyID="A" id="CS" version="1.0">',
         paste0('<s:Concept id="', ids, '"><c:Name xml:lang="en">', ids, " name</c:Name>",
                '<c:Name xml:lang="de">', ids, " Name</c:Name></s:Concept>", collapse = ""),
         extra, "</s:ConceptScheme></s:Concepts>")
}
constraint21 <- function(attached, regions, id = "CC") {
  paste0('<s:Constraints><s:ContentConstraint agencyID="A" id="', id, '" version="1.0" type="Actual">',
         "<s:ConstraintAttachment>", attached, "</s:ConstraintAttachment>", regions,
         "</s:ContentConstraint></s:Constraints>")
}
region21 <- function(..., include = NULL) {
  paste0("<s:CubeRegion", if (!is.null(include)) paste0(' include="', include, '"'), ">", ..., "</s:CubeRegion>")
}
key21 <- function(id, values, include = NULL) {
  paste0('<c:KeyValue id="', id, '"', if (!is.null(include)) paste0(' include="', include, '"'), ">",
         paste0("<c:Value>", values, "</c:Value>", collapse = ""), "</c:KeyValue>")
}

# The message most tests start from: FREQ and AREA coded, a time dimension,
# a coded attribute and the measure.
base21 <- function(constraints = "", flows = flow21("DF")) {
  message21(
    "<s:Dataflows>", flows, "</s:Dataflows>",
    "<s:Codelists>", codelist21("CL_FREQ", c("A", "Q", "M")), codelist21("CL_AREA", c("N", "S", "E", "W")),
    codelist21("CL_STATUS", c("P", "F")), "</s:Codelists>",
    scheme21(c("FREQ", "AREA", "TIME_PERIOD", "STATUS", "OBS_VALUE")),
    dsd21(paste0(component21("Dimension", "FREQ", "CL_FREQ"), component21("Dimension", "AREA", "CL_AREA"),
                 component21("TimeDimension", "TIME_PERIOD")),
          component21("Attribute", "STATUS", "CL_STATUS")),
    constraints)
}

codes_of <- function(table, id) table$codes[[match(id, table$id)]]$code
