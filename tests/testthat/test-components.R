# Components of a data structure and concepts of a scheme.

test_that("list order gives the positions, whatever the position attributes say", {
  dims <- paste0(component21("Dimension", "AREA", "CL_AREA", ' position="0"'),
                 component21("TimeDimension", "TIME_PERIOD", extra = ' position="1"'),
                 component21("Dimension", "FREQ", "CL_FREQ", ' position="7"'))
  doc <- message21("<s:Dataflows>", flow21("DF"), "</s:Dataflows>", dsd21(dims))
  s <- quax_structure(doc)
  expect_identical(s$id, c("AREA", "FREQ", "TIME_PERIOD", "OBS_VALUE"))
  expect_identical(s$position, c(1L, 2L, NA, NA))
  expect_identical(s$role, c("dimension", "dimension", "time", "measure"))
})

test_that("components take what they leave out from their concept", {
  core <- paste0("<s:CoreRepresentation><s:Enumeration>", ref21("CL_FREQ", class = "Codelist"),
                 "</s:Enumeration></s:CoreRepresentation>")
  scheme <- sub('<s:Concept id="FREQ">', paste0('<s:Concept id="FREQ">', core), scheme21(c("FREQ", "NOID")), fixed = TRUE)
  doc <- message21(
    "<s:Dataflows>", flow21("DF"), "</s:Dataflows>",
    "<s:Codelists>", codelist21("CL_FREQ", c("A", "M")), "</s:Codelists>", scheme,
    dsd21(paste0(component21("Dimension", "FREQ"),
                 # a text format is a representation: no fallback to the concept's
                 component21("Dimension", NULL, representation = '<s:TextFormat textType="String"/>'),
                 # a concept the message lacks: the id is the name
                 component21("Dimension", "GONE", "CL_GONE"))))
  s <- quax_structure(doc)
  expect_identical(s$id, c("FREQ", "NOID", "GONE", "OBS_VALUE"))
  expect_identical(s$name, c("FREQ name", "NOID name", "GONE", "OBS_VALUE"))
  expect_identical(s$concept[3], "A:CS(1.0).GONE")
  expect_identical(s$codelist, c("A:CL_FREQ(1.0)", NA, "A:CL_GONE(1.0)", NA))
  expect_identical(codes_of(s, "FREQ"), c("A", "M"))
  expect_null(s$codes[[3]])
})

test_that("quax_concepts() lists the concepts of a scheme with names and descriptions", {
  doc <- quax_read(message21(scheme21(c("X", "Y"), extra = '<s:Concept id="Z"><c:Description xml:lang="en">Zed</c:Description></s:Concept>')))
  scheme <- quax_find(doc, "ConceptScheme")[[1]]
  expect_identical(quax_concepts(scheme, "de"),
                   data.frame(id = c("X", "Y", "Z"), name = c("X Name", "Y Name", ""),
                              description = c("", "", "Zed"), stringsAsFactors = FALSE))
  cnd <- expect_quax_error(quax_concepts(doc), "quax_error_argument", arg = "x")
  expect_match(conditionMessage(cnd), "`x` is a Structure element", fixed = TRUE)
  expect_quax_error(quax_concepts(NULL), "quax_error_argument", arg = "x")
})

test_that("attributes say where they attach and whether they must be given; uncoded components their format", {
  relate <- function(id, status, relationship) {
    sub("</s:Attribute>", paste0(if (!is.null(relationship)) paste0("<s:AttributeRelationship>", relationship,
                                                                      "</s:AttributeRelationship>"), "</s:Attribute>"),
        component21("Attribute", id, extra = if (!is.null(status)) sprintf(' assignmentStatus="%s"', status) else ""),
        fixed = TRUE)
  }
  text_format <- function(type = NULL) {
    paste0("<s:TextFormat", if (!is.null(type)) sprintf(' textType="%s"', type), "/>")
  }
  attributes <- paste0(
    relate("A_SET", "Mandatory", "<s:None/>"),
    # dimensions first, then the group they also name
    relate("A_DIM", "Conditional", paste0("<s:Dimension>", ref21("FREQ"), "</s:Dimension><s:AttachmentGroup>",
                                          ref21("G"), "</s:AttachmentGroup>")),
    relate("A_GROUP", "Conditional", paste0("<s:Group>", ref21("G"), "</s:Group>")),
    relate("A_OBS", NULL, paste0("<s:PrimaryMeasure>", ref21("OBS_VALUE"), "</s:PrimaryMeasure>")),
    relate("A_NONE", "Mandatory", NULL))
  dims <- paste0(component21("Dimension", "FREQ", "CL_FREQ"),
                 component21("Dimension", "NUM", representation = text_format("Integer")),
                 # a text format without a type is a string
                 component21("Dimension", "TEXT", representation = text_format()),
                 component21("TimeDimension", "TIME_PERIOD", representation = text_format("ObservationalTimePeriod")))
  doc <- message21("<s:Codelists>", codelist21("CL_FREQ", "A"), "</s:Codelists>", dsd21(dims, attributes))
  s <- quax_structure(doc)
  expect_identical(s$id, c("FREQ", "NUM", "TEXT", "TIME_PERIOD", "A_SET", "A_DIM", "A_GROUP", "A_OBS", "A_NONE",
                           "OBS_VALUE"))
  expect_identical(s$attachment, c(rep(NA, 4), "DataSet", "Dimension", "Group", "Observation", NA, NA))
  expect_identical(s$usage, c(rep(NA, 4), "mandatory", "conditional", "conditional", NA, "mandatory", NA))
  expect_identical(s$format, c(NA, "Integer", "String", "ObservationalTimePeriod", rep(NA, 6)))

  # 2.0 writes the level and status in attributes, 3.0 its own names
  s20 <- quax_structure(quax_example("sdmx-structure-2.0.xml"), "DF_WAGES")
  expect_identical(as.data.frame(s20)[s20$role != "dimension", c("attachment", "usage", "format")], data.frame(
    attachment = c(NA, "Observation", "Series", NA), usage = c(NA, "mandatory", "conditional", NA),
    format = c("ObservationalTimePeriod", NA, "Integer", "Double"), row.names = 4:7))
  s30 <- quax_structure(quax_example("sdmx-structure-3.0.xml"), "DF_ENERGY")
  expect_identical(as.data.frame(s30)[s30$role != "dimension", c("attachment", "usage", "format")], data.frame(
    attachment = c(NA, "DataSet", "Observation", NA), usage = c(NA, "mandatory", "conditional", NA),
    format = c("ObservationalTimePeriod", NA, "String", "Double"), row.names = 3:6))
})
