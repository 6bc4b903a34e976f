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
