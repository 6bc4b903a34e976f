# Localized text, annotations, references, code lists and the catalogue
# routines, and what the extractors add for 2.0 and 3.x messages.

localized <- function(children, language, name = "Name", fallback = "FALLBACK") {
  doc <- xml_doc(paste0('<Root xmlns:c="urn:c" xmlns:o="urn:o">', children, "</Root>"))
  .Call(quax_xml_localized, doc, name, language, fallback)
}

ref_table <- function(agency = "", id = "", version = "", parent = "", parent_version = "") {
  list(agency = agency, id = id, version = version, parent = parent, parent_version = parent_version)
}

element <- function(doc, local_name, i = 1L) {
  xml_nodes(doc, sprintf("//*[local-name()='%s']", local_name))[[i]]
}

test_that("the text is chosen in the wanted language, else the first English one, else the first", {
  fr_en_de <- '<Name xml:lang="fr">F</Name><Name xml:lang="en">E</Name><Name xml:lang="de">D</Name>'
  cases <- list(
    list(fr_en_de, "de", "D"),
    list(fr_en_de, "it", "E"),
    list(fr_en_de, "en", "E"),
    list('<Name xml:lang="fr">F</Name><Name xml:lang="de">D</Name>', "it", "F"),
    list('<Name xml:lang="en">E1</Name><Name xml:lang="en">E2</Name>', "it", "E1"),
    list('<Name xml:lang="fr">F</Name><Name xml:lang="en">E1</Name><Name xml:lang="en">E2</Name>', "en", "E1"),
    # the English mark outranks the first child
    list('<Name>N</Name><Name xml:lang="en">E</Name>', "de", "E"),
    list("<Name>N1</Name><Name>N2</Name>", "de", "N1"),
    # no region suffix, letter case or blank makes a language English
    list('<Name xml:lang="fr">F</Name><Name xml:lang="en-GB">G</Name><Name xml:lang="EN">U</Name><Name xml:lang=" en">B</Name>', "it", "F"),
    list('<Name xml:lang="fr">F</Name><Name xml:lang="en-GB">G</Name>', "en", "F"),
    list('<Name xml:lang="fr">F</Name><Name xml:lang="de">D</Name>', "de ", "F"),
    list('<Name xml:lang="fr">F</Name><Name xml:lang="de">D</Name>', "DE", "F"),
    # a lang attribute without namespace, or in any namespace, counts the same
    list('<Name lang="fr">F</Name><Name lang="de">D</Name>', "de", "D"),
    list('<Name lang="fr">F</Name><Name lang="en">E</Name>', "it", "E"),
    list('<Name o:lang="fr">F</Name><Name o:lang="de">D</Name>', "de", "D"),
    # the first lang attribute of an element is its language
    list('<Name lang="de" xml:lang="fr">A</Name><Name xml:lang="fr">B</Name>', "fr", "B"),
    # an empty wanted language matches only an empty lang attribute
    list('<Name xml:lang="fr">F</Name><Name>N</Name><Name xml:lang="">X</Name>', "", "X"),
    list('<Name xml:lang="fr">F</Name><Name>N</Name>', "", "F"),
    # nothing of that name among the children
    list('<Title xml:lang="en">T</Title><!-- Name --><name xml:lang="en">lower</name>', "en", "FALLBACK"),
    list('<Names><Name xml:lang="en">grandchild</Name></Names>', "en", "FALLBACK"),
    # a selected blank child gives "", not the fallback nor a later child
    list('<Name xml:lang="de"> \t\n\r </Name><Name xml:lang="en">E</Name>', "de", ""),
    list('<Name xml:lang="de"/><Name xml:lang="en">E</Name>', "de", ""),
    # names are matched without their prefix; text is trimmed, inner blanks kept
    list('<c:Name xml:lang="de">\n  Verbraucher  preise \t</c:Name>', "de", "Verbraucher  preise"),
    list('<Name xml:lang="de">Au\u00dfenhandel</Name>', "de", "Au\u00dfenhandel")
  )
  for (case in cases) {
    expect_identical(localized(case[[1]], case[[2]]), case[[3]], label = paste(case[[1]], "wanted", case[[2]]))
  }
  expect_identical(Encoding(localized('<Name xml:lang="de">Au\u00dfenhandel</Name>', "de")), "UTF-8")
  expect_identical(localized('<Description xml:lang="en">E</Description><Name>N</Name>', "en", name = "Description"), "E")
})

test_that("the fallback comes back as it was passed, encoding mark included", {
  fallback <- iconv("caf\u00e9", "UTF-8", "latin1")
  expect_identical(Encoding(fallback), "latin1")
  from_null <- .Call(quax_xml_localized, NULL, "Name", "en", fallback)
  from_doc <- localized('<Title>T</Title>', "en", fallback = fallback)
  for (result in list(from_null, from_doc)) {
    expect_identical(Encoding(result), "latin1")
    expect_identical(charToRaw(result), charToRaw(fallback))
  }
  expect_identical(.Call(quax_xml_localized, NULL, "Name", "", ""), "")
})

test_that("localized text checks the handle first, then name, language and fallback", {
  doc <- xml_doc('<Root><Name xml:lang="en">E</Name></Root>')
  expect_error(.Call(quax_xml_localized, "not a handle", NA_character_, NA_character_, NA_character_),
               "Expected a native QUAX XML document or node.", fixed = TRUE)
  expect_error(.Call(quax_xml_localized, doc, 1, NA_character_, NULL), "`name` must be one non-missing string.", fixed = TRUE)
  expect_error(.Call(quax_xml_localized, doc, "Name", NA_character_, NULL), "`language` must be one non-missing string.", fixed = TRUE)
  expect_error(.Call(quax_xml_localized, doc, "Name", "en", c("a", "b")), "`fallback` must be one non-missing string.", fixed = TRUE)
  expect_error(.Call(quax_xml_localized, NULL, "Name", "en", character(0)), "`fallback` must be one non-missing string.", fixed = TRUE)
})

test_that("annotations are listed in document order with their values", {
  doc <- xml_doc(paste0(
    '<Dataflow xmlns:c="urn:c"><c:Annotations>',
    # a non-blank title wins over any text
    '<c:Annotation><c:AnnotationType>T1</c:AnnotationType><c:AnnotationTitle> title </c:AnnotationTitle>',
    '<c:AnnotationText xml:lang="de">text</c:AnnotationText></c:Annotation>',
    # a blank title falls to the text in the wanted language
    '<c:Annotation><c:AnnotationTitle> \n </c:AnnotationTitle><c:AnnotationType>\n T2 \t</c:AnnotationType>',
    '<c:AnnotationText xml:lang="en">en text</c:AnnotationText><c:AnnotationText xml:lang="de">de text</c:AnnotationText></c:Annotation>',
    # only the first title counts
    '<c:Annotation><c:AnnotationType>T3</c:AnnotationType><c:AnnotationTitle/><c:AnnotationTitle>second</c:AnnotationTitle>',
    '<c:AnnotationText xml:lang="fr">fr text</c:AnnotationText><c:AnnotationText xml:lang="en">en text</c:AnnotationText></c:Annotation>',
    '<c:Annotation><c:AnnotationType>EMPTY</c:AnnotationType></c:Annotation>',
    '<c:Annotation><c:AnnotationTitle>untyped</c:AnnotationTitle></c:Annotation>',
    '<c:Annotation><c:AnnotationType>T1</c:AnnotationType><c:AnnotationType>other</c:AnnotationType><c:AnnotationTitle>again</c:AnnotationTitle></c:Annotation>',
    '</c:Annotations>',
    '<Structure><Annotations><Annotation><AnnotationType>DEEP</AnnotationType><AnnotationTitle>deep</AnnotationTitle>',
    '<Annotation><AnnotationType>NESTED</AnnotationType><AnnotationTitle>nested</AnnotationTitle></Annotation>',
    '</Annotation></Annotations></Structure>',
    '<annotation><AnnotationType>LOWER</AnnotationType></annotation>',
    '<Annotations><Annotation><AnnotationType>LAST</AnnotationType><AnnotationText>last</AnnotationText></Annotation></Annotations>',
    '</Dataflow>'
  ))
  expected <- stats::setNames(
    c("title", "de text", "en text", "", "untyped", "again", "deep", "nested", "last"),
    c("T1", "T2", "T3", "EMPTY", "", "T1", "DEEP", "NESTED", "LAST")
  )
  expect_identical(.Call(quax_xml_annotations, doc, "de"), expected)
  expect_identical(.Call(quax_xml_annotations, root_node(doc), "de"), expected)

  # an Annotation handle lists what is below it, not itself
  expect_identical(.Call(quax_xml_annotations, element(doc, "Annotation", 7L), "de"), c(NESTED = "nested"))
  expect_identical(.Call(quax_xml_annotations, element(doc, "Annotation", 8L), "de"), character(0))
  expect_identical(.Call(quax_xml_annotations, element(doc, "Structure"), "de"), c(DEEP = "deep", NESTED = "nested"))
})

test_that("no annotations give an unnamed empty vector", {
  doc <- xml_doc('<Dataflow><Name xml:lang="en">N</Name><Annotations/></Dataflow>')
  expect_identical(.Call(quax_xml_annotations, NULL, "en"), character(0))
  expect_identical(.Call(quax_xml_annotations, doc, "en"), character(0))
  expect_identical(.Call(quax_xml_annotations, element(doc, "Name"), "en"), character(0))
  expect_error(.Call(quax_xml_annotations, list(), NA_character_), "Expected a native QUAX XML document or node.", fixed = TRUE)
  expect_error(.Call(quax_xml_annotations, NULL, NA_character_), "`language` must be one non-missing string.", fixed = TRUE)
})

test_that("annotations of the bundled sample are read in the wanted language", {
  doc <- .Call(quax_xml_read, sample_path(), TRUE)
  trade <- xml_nodes(doc, "//*[local-name()='Dataflow'][@id='DF_TRADE']")[[1]]
  expected <- c(UPDATE_DATA = "2026-11-21T09:00:00", UPDATE_STRUCTURE = "2026-01-15T16:45:00",
                OBS_PERIOD_OVERALL_OLDEST = "1990", OBS_PERIOD_OVERALL_LATEST = "2025",
                FOOTNOTE = "Werte zu jeweiligen Preisen in Landesw\u00e4hrung.")
  result <- .Call(quax_xml_annotations, trade, "de")
  expect_identical(result, expected)
  expect_identical(Encoding(result[["FOOTNOTE"]]), "UTF-8")
  expect_identical(.Call(quax_xml_annotations, trade, "it")[["FOOTNOTE"]],
                   "Values in current prices & national currency.")
})

test_that("the first Ref in document order is the reference", {
  doc <- xml_doc(paste0(
    '<Structure xmlns:c="urn:c">',
    '<ref id="lower case"/>',
    '<Parent><Deeper><c:Ref agencyID=" QX " id="deep" version="1.0 " maintainableParentID="" ',
    'maintainableParentVersion=" 1.1"/></Deeper></Parent>',
    '<Ref agencyID="QX" id="shallow" version="2.0"/>',
    '<Outer><Ref id="outer" agencyID="O"><Inner><Ref id="inner"/></Inner></Ref></Outer>',
    '<Lonely><Ref id="only id"/></Lonely>',
    '</Structure>'
  ))
  # blanks and empty values are kept as stored
  expect_identical(.Call(quax_xml_ref, doc), ref_table(" QX ", "deep", "1.0 ", "", " 1.1"))
  expect_identical(.Call(quax_xml_ref, root_node(doc)), ref_table(" QX ", "deep", "1.0 ", "", " 1.1"))
  expect_identical(.Call(quax_xml_ref, element(doc, "Outer")), ref_table("O", "outer"))
  # a Ref handle itself is not taken
  expect_identical(.Call(quax_xml_ref, element(doc, "Ref", 3L)), ref_table(id = "inner"))
  expect_identical(.Call(quax_xml_ref, element(doc, "Ref", 4L)), ref_table())
  expect_identical(.Call(quax_xml_ref, element(doc, "Lonely")), ref_table(id = "only id"))
  expect_identical(.Call(quax_xml_ref, xml_doc('<Ref agencyID="A" id="root"><Note>no Ref</Note></Ref>')), ref_table())
  expect_identical(.Call(quax_xml_ref, NULL), ref_table())
  expect_error(.Call(quax_xml_ref, "QX"), "Expected a native QUAX XML document or node.", fixed = TRUE)

  sample <- .Call(quax_xml_read, sample_path(), TRUE)
  population <- xml_nodes(sample, "//*[local-name()='Dataflow'][@id='DF_POP']")[[1]]
  expect_identical(.Call(quax_xml_ref, population), ref_table("QX", "DSD_POP", "1.0"))
})

test_that("a code list gives one row per Code child", {
  doc <- xml_doc(paste0(
    '<Structure xmlns:s="urn:s"><Codelists><s:Codelist id="CL">',
    '<Name xml:lang="en">List name</Name>',
    '<s:Code id="A"><Name xml:lang="fr">Fa</Name><Name xml:lang="en">Ea</Name></s:Code>',
    '<s:Code><Name xml:lang="de">Ohne id</Name></s:Code>',
    '<s:Code id="C"/>',
    '<!-- <Code id="COMMENT"/> -->',
    '<s:Code id="A"><Name xml:lang="de"> Doppelt </Name><Code id="NESTED"><Name>n</Name></Code></s:Code>',
    '<Group><Code id="IN_GROUP"/></Group>',
    '<code id="lower"/>',
    '<s:Code id=" S "><Name>Ohne Sprache</Name></s:Code>',
    '<s:Code id=""><Names><Name xml:lang="de">tief</Name></Names></s:Code>',
    '</s:Codelist></Codelists></Structure>'
  ))
  expect_identical(
    .Call(quax_xml_codes, element(doc, "Codelist"), "de"),
    list(code = c("A", "", "C", "A", " S ", ""), label = c("Ea", "Ohne id", "", "Doppelt", "Ohne Sprache", ""))
  )
  empty <- list(code = character(0), label = character(0))
  expect_identical(.Call(quax_xml_codes, NULL, "de"), empty)
  expect_identical(.Call(quax_xml_codes, doc, "de"), empty)
  expect_identical(.Call(quax_xml_codes, element(doc, "Code"), "de"), empty)
  expect_error(.Call(quax_xml_codes, 42, NA_character_), "Expected a native QUAX XML document or node.", fixed = TRUE)
  expect_error(.Call(quax_xml_codes, doc, c("de", "en")), "`language` must be one non-missing string.", fixed = TRUE)
})

test_that("the code lists of the bundled sample are read in the wanted language", {
  doc <- .Call(quax_xml_read, sample_path(), TRUE)
  freq <- xml_nodes(doc, "//*[local-name()='Codelist'][@id='CL_FREQ']")[[1]]
  expect_identical(.Call(quax_xml_codes, freq, "de"),
                   list(code = c("A", "Q", "M"), label = c("J\u00e4hrlich", "Viertelj\u00e4hrlich", "Monatlich")))
  expect_identical(.Call(quax_xml_codes, freq, "it"),
                   list(code = c("A", "Q", "M"), label = c("Annual", "Quarterly", "Monthly")))
  expect_identical(.Call(quax_xml_codes, doc, "en"), list(code = character(0), label = character(0)))
})

# ---- other versions ----------------------------------------------------------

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
  expect_quax_error(quax_ref(code_list("3.0", "<Dataflow><Structure>urn:sdmx:DSD</Structure></Dataflow>")),
                    "quax_error_argument", arg = "urn")
})

test_that("an annotation without type is named by its id, and one without title or text takes its value", {
  doc <- sdmx_message("3.0", '<Dataflow><Annotations>
      <Annotation id="lastUpdatedAt"><AnnotationValue> 2025-03-27T20:36:09Z </AnnotationValue></Annotation>
      <Annotation id="ignored"><AnnotationType>TYPE</AnnotationType><AnnotationTitle>title</AnnotationTitle><AnnotationValue>v</AnnotationValue></Annotation>
      <Annotation><AnnotationText xml:lang="en">text</AnnotationText><AnnotationValue>v</AnnotationValue></Annotation>
      <Annotation id="bare"/>
      <Annotation><AnnotationValue>first</AnnotationValue><AnnotationValue>second</AnnotationValue></Annotation>
    </Annotations></Dataflow>')
  expect_identical(unclass(quax_annotations(doc)),
                   c(lastUpdatedAt = "2025-03-27T20:36:09Z", TYPE = "title", "text", bare = "", "first"))
  # 2.1 annotations are read as before
  doc21 <- quax_read(sample_path())
  expect_identical(unclass(quax_annotations(doc21)), .Call(quax_xml_annotations, doc21, "en"))
  expect_identical(unclass(quax_annotations(NULL)), character())
})

test_that("the annotation table gives all an annotation carries; printing takes one line each, unpadded", {
  body <- '<Dataflow><Annotations>
      <Annotation id="meta"><AnnotationTitle>METADATA_URL</AnnotationTitle><AnnotationType>METADATA</AnnotationType>
        <AnnotationURL> http://x/meta </AnnotationURL>
        <AnnotationText xml:lang="en">English</AnnotationText><AnnotationText xml:lang="de">Deutsch</AnnotationText></Annotation>
      <Annotation><AnnotationType>ESMS_HTML</AnnotationType><AnnotationURL>http://x/esms.htm</AnnotationURL></Annotation>
      <Annotation id="v"><AnnotationURL xml:lang="en">http://x/en</AnnotationURL><AnnotationURL xml:lang="de">http://x/de</AnnotationURL>
        <AnnotationValue>42</AnnotationValue></Annotation>
    </Annotations></Dataflow>'
  expected <- data.frame(id = c("meta", "", "v"), title = c("METADATA_URL", "", ""),
                         type = c("METADATA", "ESMS_HTML", ""), text = c("Deutsch", "", ""),
                         url = c("http://x/meta", "http://x/esms.htm", "http://x/de"), value = c("", "", "42"))
  for (version in c("2.1", "3.0")) {
    doc <- sdmx_message(version, body)
    expect_identical(quax_annotation_table(doc, "de"), expected, info = version)
    expect_identical(capture.output(print(quax_annotations(doc, "de"))),
                     c("METADATA: METADATA_URL", "ESMS_HTML:", "v: 42"), info = version)
  }
  expect_identical(quax_annotation_table(quax_find(sdmx_message("2.1", body), "Annotation")[[1]]),
                   expected[0, ])
  expect_identical(quax_annotation_table(NULL), expected[0, ])
  expect_identical(capture.output(print(quax_annotations(NULL))), "<no annotations>")
  expect_quax_error(quax_annotation_table(sdmx_message("2.1", body), NA), "quax_error_argument", arg = "language")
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
