# SDMX versions: quax_version(), URNs, references, annotations and the
# catalogue of 2.0, 2.1 and 3.x messages.

test_that("the version comes from the namespace of the message's root element", {
  cases <- list(
    list(sdmx_message("2.0", ""), "2.0"),
    list(sdmx_message("2.1", ""), "2.1"),
    list(sdmx_message("3.0", ""), "3.0"),
    list(sdmx_message("3.1", ""), "3.1"),
    list(sdmx_message(NA, ""), NA_character_),
    list(quax_read("<Structure/>"), NA_character_),
    # the namespace of the root, not of the elements below it
    list(quax_read('<S xmlns:s="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/structure"><s:Codelist/></S>'),
         NA_character_),
    # a node stands for its message
    list(quax_find(quax_example("sdmx-structure-3.0.xml"), "Code")[[1]], "3.0"),
    list(NULL, NA_character_),
    list(quax_example("sdmx-structure-2.0.xml"), "2.0"),
    list(quax_example(), "2.1")
  )
  for (i in seq_along(cases)) {
    expect_identical(quax_version(cases[[i]][[1]]), cases[[i]][[2]], info = i)
  }
  expect_error(quax_version(42), "Expected a native QUAX XML document or node.", fixed = TRUE)
})

test_that("any string becomes an XPath literal that matches exactly that string", {
  values <- c("plain", "it's", 'say "x"', "both ' and \"", "'", "''", "end'", "'start", "")
  doc <- quax_read(paste0("<r>", paste0("<v a=\"", gsub('"', "&quot;", values), "\"/>", collapse = ""), "</r>"))
  for (i in seq_along(values)) {
    found <- quax_xpath(doc, sprintf("v[@a=%s]", xpath_literal(values[i])))
    expect_identical(quax_attr(found, "a"), values[i], info = values[i])
  }
})

test_that("URNs are split into class, agency, id, version and item", {
  prefix <- "urn:sdmx:org.sdmx.infomodel."
  urns <- c(paste0(prefix, c(
    "datastructure.DataStructure=IMF.STA:DSD_BOP(24.0+.0)",
    "conceptscheme.Concept=QX:CS_QX(1.0).FREQ",
    "categoryscheme.Category=QX:CAT(1.0).TOP.MID.LEAF",
    "codelist.Codelist=QX:CL_AREA(~)",
    # as services write them: the version in brackets, no package, a
    # package of their own
    "codelist.Code=QX:CL_FREQ[1.0].A",
    "DataStructure=QX:DSD[0.1]"
  )), "urn:sdmx:com.example.infomodel.Glossary=QX:GL(5.0+.0)")
  expect_identical(quax_urn(urns), data.frame(
    class = c("DataStructure", "Concept", "Category", "Codelist", "Code", "DataStructure", "Glossary"),
    agency = c("IMF.STA", "QX", "QX", "QX", "QX", "QX", "QX"),
    id = c("DSD_BOP", "CS_QX", "CAT", "CL_AREA", "CL_FREQ", "DSD", "GL"),
    version = c("24.0+.0", "1.0", "1.0", "~", "1.0", "0.1", "5.0+.0"),
    item = c("", "FREQ", "TOP.MID.LEAF", "", "A", "", ""),
    stringsAsFactors = FALSE))
  expect_identical(quax_urn(character()), quax_urn(urns)[0L, ])
  expect_identical(rownames(quax_urn(c(a = urns[1]))), "1")

  expect_error(quax_urn(c(urns[1], "DSD_BOP", NA, paste0(" ", urns[2]), "urn:sdmx:org.sdmx.infomodel.codelist.Codelist=QX:CL")),
               paste0('Not SDMX URNs: "DSD_BOP", NA, " ', urns[2], '", "urn:sdmx:org.sdmx.infomodel.codelist.Codelist=QX:CL".'),
               fixed = TRUE)
  expect_error(quax_urn("x"), 'Not an SDMX URN: "x".', fixed = TRUE)
  # an agency named without its scheme, and a version in mismatched brackets
  expect_error(quax_urn(c("urn:sdmx:org.sdmx.infomodel.base.Agency=BIS", paste0(prefix, "codelist.Codelist=QX:CL(1.0]"))),
               paste0('Not SDMX URNs: "urn:sdmx:org.sdmx.infomodel.base.Agency=BIS", "', prefix, 'codelist.Codelist=QX:CL(1.0]".'),
               fixed = TRUE)
  expect_error(quax_urn(factor(urns[1])), "`urn` must be a character vector.", fixed = TRUE)
})

test_that("a reference is read from a 2.1 Ref, else URN text, else a 2.0 KeyFamilyRef", {
  urn_dsd <- "urn:sdmx:org.sdmx.infomodel.datastructure.DataStructure=QX:DSD(2.0)"
  urn_concept <- "urn:sdmx:org.sdmx.infomodel.conceptscheme.Concept=QX:CS(1.0).FREQ"
  ref <- function(agency = "", id = "", version = "", parent = "", parent_version = "") {
    list(agency = agency, id = id, version = version, parent = parent, parent_version = parent_version)
  }
  kfr <- "<KeyFamilyRef><KeyFamilyID>K</KeyFamilyID><KeyFamilyAgencyID>QX</KeyFamilyAgencyID><Version>1.0</Version></KeyFamilyRef>"
  cases <- list(
    list("3.0", sprintf("<Dataflow><Structure>\n  %s\n</Structure></Dataflow>", urn_dsd), ref("QX", "DSD", "2.0")),
    # an item is named by its id, with its scheme as parent, as a 2.1 Ref gives it
    list("3.0", sprintf("<Dimension><ConceptIdentity>%s</ConceptIdentity></Dimension>", urn_concept),
         ref("QX", "FREQ", "", "CS", "1.0")),
    # a Ref anywhere below wins over URN text before it
    list("2.1", sprintf('<Dataflow><Structure>%s</Structure><X><Ref agencyID="A" id="R"/></X></Dataflow>', urn_dsd),
         ref("A", "R")),
    # URNs in attributes, and text with element children, are not references
    list("3.0", sprintf('<Dataflow urn="%1$s"><Structure>%1$s<X/></Structure></Dataflow>', urn_dsd), ref()),
    list("2.0", sprintf("<Dataflow>%s</Dataflow>", kfr), ref("QX", "K", "1.0")),
    list("2.0", "<Dataflow><KeyFamilyRef><KeyFamilyID>K</KeyFamilyID></KeyFamilyRef></Dataflow>", ref(id = "K")),
    # the URN child of a KeyFamilyRef says the same in one string
    list("2.0", sprintf("<Dataflow><KeyFamilyRef><URN>%s</URN><KeyFamilyID>K</KeyFamilyID></KeyFamilyRef></Dataflow>", urn_dsd),
         ref("QX", "DSD", "2.0")),
    list(NA, sprintf("<Dataflow>%s</Dataflow>", kfr), ref("QX", "K", "1.0")),
    list("3.0", "<Dataflow><Name>none</Name></Dataflow>", ref())
  )
  for (case in cases) {
    expect_identical(quax_ref(code_list(case[[1]], case[[2]])), case[[3]], info = case[[2]])
  }
  expect_identical(quax_ref(NULL), ref())
  # the element itself is not its own reference
  expect_identical(quax_ref(quax_xpath(sdmx_message("3.0", sprintf("<Structure>%s</Structure>", urn_dsd)), "/*/*", TRUE)),
                   ref())
  expect_error(quax_ref(code_list("3.0", "<Dataflow><Structure>urn:sdmx:DSD</Structure></Dataflow>")),
               'Not an SDMX URN: "urn:sdmx:DSD".', fixed = TRUE)
})

test_that("an annotation without type is named by its id, and one without title or text takes its value", {
  doc <- sdmx_message("3.0", '<Dataflow><Annotations>
      <Annotation id="lastUpdatedAt"><AnnotationValue> 2025-03-27T20:36:09Z </AnnotationValue></Annotation>
      <Annotation id="ignored"><AnnotationType>TYPE</AnnotationType><AnnotationTitle>title</AnnotationTitle><AnnotationValue>v</AnnotationValue></Annotation>
      <Annotation><AnnotationText xml:lang="en">text</AnnotationText><AnnotationValue>v</AnnotationValue></Annotation>
      <Annotation id="bare"/>
      <Annotation><AnnotationValue>first</AnnotationValue><AnnotationValue>second</AnnotationValue></Annotation>
    </Annotations></Dataflow>')
  expect_identical(quax_annotations(doc),
                   c(lastUpdatedAt = "2025-03-27T20:36:09Z", TYPE = "title", "text", bare = "", "first"))
  # 2.1 annotations are read as before
  doc21 <- quax_read(sample_path())
  expect_identical(quax_annotations(doc21), .Call(quax_xml_annotations, doc21, "en"))
  expect_identical(quax_annotations(NULL), character())
})

test_that("3.x catalogues take the last data update from lastUpdatedAt where nothing else gives it", {
  flows <- '<Dataflows>
    <Dataflow agencyID="A" id="BY_ID"><Annotations><Annotation id="lastUpdatedAt"><AnnotationValue>2025-03-27</AnnotationValue></Annotation></Annotations></Dataflow>
    <Dataflow agencyID="A" id="BY_TYPE"><Annotations><Annotation><AnnotationType>lastUpdatedAt</AnnotationType><AnnotationTitle>2025-04-01</AnnotationTitle></Annotation></Annotations></Dataflow>
    <Dataflow agencyID="A" id="BOTH"><Annotations><Annotation id="lastUpdatedAt"><AnnotationValue>2025-01-01</AnnotationValue></Annotation>
      <Annotation><AnnotationType>LAST_UPDATE</AnnotationType><AnnotationTitle>2025-02-02</AnnotationTitle></Annotation></Annotations></Dataflow>
    <Dataflow agencyID="A" id="NONE"/>
  </Dataflows>
  <DataConstraint agencyID="A" id="C"><ConstraintAttachment><Dataflow>urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=A:NONE(1.0)</Dataflow></ConstraintAttachment></DataConstraint>'
  # a reference before the definitions must not shift the values onto other rows
  body <- paste0('<DataConstraint agencyID="A" id="C0"><ConstraintAttachment><Dataflow>urn:x</Dataflow></ConstraintAttachment></DataConstraint>', flows)
  for (version in c("3.0", "3.1")) {
    doc <- sdmx_message(version, body)
    catalogue <- quax_catalogue(doc)
    expect_identical(catalogue$Dataflow, c("BY_ID", "BY_TYPE", "BOTH", "NONE"))
    expect_identical(catalogue[["Last update of data"]], c("2025-03-27", "2025-04-01", "2025-02-02", NA))
    expect_identical(quax_catalogue(quax_find(doc, "Dataflows")[[1]]), catalogue)
  }
  for (version in c("2.0", "2.1", NA)) {
    expect_identical(quax_catalogue(sdmx_message(version, body))[["Last update of data"]], c(NA, NA, "2025-02-02", NA))
  }
  catalogue <- quax_catalogue(quax_example("sdmx-structure-3.0.xml"))
  expect_identical(catalogue[c("Dataflow", "Last update of data")],
                   data.frame(Dataflow = c("DF_ENERGY", "DF_ENERGY_M"),
                              `Last update of data` = c("2026-11-20T07:45:00Z", "2026-11-27T06:00:00Z"),
                              check.names = FALSE))
})

test_that("the bundled 2.0 and 3.0 samples read in full", {
  doc20 <- quax_read(quax_example("sdmx-structure-2.0.xml"))
  expect_identical(quax_attr(quax_find(doc20, "CodeList"), "id"), c("CL_FREQ", "CL_AREA", "CL_SEX", "CL_OBS_STATUS"))
  expect_identical(quax_codes(quax_find(doc20, "CodeList")[[2]], "de"),
                   data.frame(code = c("QX", "QX_N", "QX_S", "QX_C"),
                              label = c("Quaxland", "Nord", "S\u00fcd", "Hauptstadtbezirk"),
                              parent = c("", "QX", "QX", "QX_N")))
  expect_identical(unlist(quax_ref(quax_find(doc20, "Dataflow")[[1]])),
                   c(agency = "QX", id = "DSD_WAGES", version = "1.0", parent = "", parent_version = ""))

  doc30 <- quax_read(quax_example("sdmx-structure-3.0.xml"))
  expect_identical(quax_codes(quax_find(doc30, "Codelist")[[2]], "fr")$parent, c("", "QX", "QX", "QX_N"))
  expect_identical(quax_codes(quax_find(doc30, "ValueList")[[1]], "fr")$label, c("Gigawatt hours", "T\u00e9rajoules"))
  expect_identical(quax_ref(quax_find(doc30, "Dimension")[[2]])[c("id", "parent")], list(id = "REF_AREA", parent = "CS_ENERGY"))
  expect_setequal(quax_example(NULL), c("sdmx-data.xml", "sdmx-structure-2.0.xml", "sdmx-structure-3.0.xml", "sdmx-structure.xml"))
})

test_that("corpus messages of 2.0 and 3.x read without blanks", {
  skip_if_no_corpus()
  corpus <- function(path) file.path(corpus_dir(), path)
  doc <- quax_read(corpus("rsdmx/SDMXCodelists_Example_2.0.xml"))
  codes <- quax_codes(quax_find(doc, "CodeList")[[1]])
  expect_identical(codes$code, c("A", "B", "C", "D", "E", "F"))
  expect_identical(codes$label, paste(c("A", "B", "C", "D", "E", "F"), "letter"))
  expect_identical(format(doc)[2], "0 dataflows, 1 code list, 0 concept schemes, 0 data structures, 0 constraints")

  dsd <- quax_ref(quax_find(corpus("sdmx-test-data/DSD_BOP.xml"), "Dataflow")[[1]])
  expect_identical(dsd[c("agency", "id", "version")], list(agency = "IMF.STA", id = "DSD_BOP", version = "24.0+.0"))
  refs <- lapply(quax_find(corpus("SDMXRI_WS_OF/dataflows.xml"), "Dataflow"), quax_ref)
  expect_true(all(vapply(refs, function(r) nzchar(r$agency) && nzchar(r$id) && nzchar(r$version), TRUE)))

  doc <- quax_read(corpus("sdmx-tck/Datastructure_ESTAT+NA_SU+2.1_parentsandsiblings.xml"))
  expect_identical(format(doc)[2], sprintf("%d dataflows, 14 code lists, 0 concept schemes, 1 data structure, 4 constraints",
                                           nrow(quax_catalogue(doc))))
})
