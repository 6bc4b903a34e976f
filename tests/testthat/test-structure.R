# What a dataflow is made of: quax_structure().

# ---- the table ----------------------------------------------------------------

test_that("the bundled 2.1 sample gives its data structure in order, narrowed by its constraint", {
  s <- quax_structure(quax_example(), "DF_PRICES")
  expect_s3_class(s, "data.frame")
  expect_named(s, c("role", "position", "id", "name", "concept", "codelist", "codes", "constrained",
                    "attachment", "usage", "format"))
  expect_identical(s$role, c("dimension", "dimension", "dimension", "time", "attribute", "measure"))
  expect_identical(s$position, c(1L, 2L, 3L, NA, NA, NA))
  expect_identical(s$id, c("FREQ", "REF_AREA", "INDICATOR", "TIME_PERIOD", "OBS_STATUS", "OBS_VALUE"))
  expect_identical(s$name[1:2], c("Frequency", "Reference area"))
  expect_identical(quax_structure(quax_example(), "DF_PRICES", language = "de")$name[1:2],
                   c("Frequenz", "Referenzgebiet"))
  expect_identical(s$concept[1], "QX:CS_QX(1.0).FREQ")
  expect_identical(s$codelist, c("QX:CL_FREQ(1.0)", "QX:CL_AREA(1.1)", NA, NA, NA, NA))
  # INDICATOR is not coded, but the constraint names it
  expect_identical(s$constrained, c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE))
  # the constraint keeps M and Q in code list order, and drops EXT
  expect_identical(s$codes[[1]]$code, c("Q", "M"))
  expect_identical(s$codes[[1]]$label, c("Quarterly", "Monthly"))
  expect_identical(s$codes[[2]]$code, c("QX", "QX_N", "QX_S", "QX_C"))
  expect_identical(row.names(s$codes[[1]]), c("1", "2"))
  expect_null(s$codes[[3]])
})

test_that("enumerations that give no codes keep their reference", {
  doc <- message21(
    "<s:Dataflows>", flow21("DF"), "</s:Dataflows>",
    "<s:Codelists>",
    codelist21("CL_STUB", character(), extra = ' isExternalReference="true"'),
    codelist21("CL_V", c("X", "Y"), version = "1.1"), codelist21("CL_V", c("Z")),
    "</s:Codelists>",
    scheme21(c("MEASURE", "STUB", "V", "OBS_VALUE")),
    dsd21(paste0(
      # a measure dimension is enumerated by a concept scheme, not a code list
      component21("MeasureDimension", "MEASURE",
                  representation = paste0("<s:Enumeration>", ref21("CS", class = "ConceptScheme"), "</s:Enumeration>")),
      component21("Dimension", "STUB", "CL_STUB"),
      # a reference without a version means 1.0
      component21("Dimension", "V", representation = paste0("<s:Enumeration>", ref21("CL_V", version = NULL), "</s:Enumeration>")))))
  s <- quax_structure(doc)
  expect_identical(s$role[1], "dimension")
  expect_identical(s$codelist[1:3], c("A:CS(1.0)", "A:CL_STUB(1.0)", "A:CL_V(1.0)"))
  expect_null(s$codes[[1]])
  expect_null(s$codes[[2]])
  expect_identical(codes_of(s, "V"), "Z")
})

# ---- choosing the dataflow ----------------------------------------------------------

test_that("`dataflow` picks a dataflow by id, agency and version", {
  flows <- paste0(flow21("DF"), flow21("DF", version = "2.0"), flow21("OTHER"))
  doc <- quax_read(base21(flows = flows))
  for (wanted in c("OTHER", "A:OTHER", "A:OTHER(1.0)", "A:DF(2.0)", "DF(1.0)")) {
    expect_identical(quax_structure(doc, wanted)$id, c("FREQ", "AREA", "TIME_PERIOD", "STATUS", "OBS_VALUE"),
                     label = wanted)
  }
  # several to choose from, or none of that name: the message lists them
  listed <- "A:DF(1.0), A:DF(2.0), A:OTHER(1.0)"
  cnd <- expect_quax_error(quax_structure(doc), "quax_error_argument", arg = "dataflow")
  expect_match(conditionMessage(cnd), listed, fixed = TRUE)
  cnd <- expect_quax_error(quax_structure(doc, "A:DF"), "quax_error_argument", arg = "dataflow")
  expect_match(conditionMessage(cnd), "A:DF(1.0), A:DF(2.0).", fixed = TRUE)
  cnd <- expect_quax_error(quax_structure(doc, "B:DF"), "quax_error_not_found", what = "dataflow")
  expect_match(conditionMessage(cnd), listed, fixed = TRUE)
  expect_match(conditionMessage(cnd), "It carries nothing of that agency and id in any version.", fixed = TRUE)
  cnd <- expect_quax_error(quax_structure(doc, "A:DF(3.0)"), "quax_error_not_found", what = "dataflow")
  expect_match(conditionMessage(cnd), "Of that agency and id it carries A:DF(1.0), A:DF(2.0).", fixed = TRUE)
})

test_that("a message without the data structure says how to get it", {
  doc <- message21("<s:Dataflows>", flow21("DF", dsd = "ELSEWHERE"), "</s:Dataflows>")
  cnd <- expect_quax_error(quax_structure(doc), "quax_error_not_found", what = "data structure")
  expect_match(conditionMessage(cnd), paste("A:ELSEWHERE(1.0) of dataflow A:DF(1.0).",
                                            "It carries nothing of that agency and id in any version."), fixed = TRUE)
  expect_match(conditionMessage(cnd), "references=all", fixed = TRUE)
  # another version is named: services often answer with one
  other <- message21("<s:Dataflows>", flow21("DF"), "</s:Dataflows>",
                     sub('id="DSD" version="1.0"', 'id="DSD" version="1.0.0"', dsd21(""), fixed = TRUE))
  cnd <- expect_quax_error(quax_structure(other), "quax_error_not_found", what = "data structure")
  expect_match(conditionMessage(cnd), "Of that agency and id it carries A:DSD(1.0.0).", fixed = TRUE)
  stub <- message21("<s:Dataflows>", flow21("DF"), "</s:Dataflows>",
                    '<s:DataStructures><s:DataStructure agencyID="A" id="DSD" version="1.0" isExternalReference="true"/></s:DataStructures>')
  cnd <- expect_quax_error(quax_structure(stub), "quax_error_not_found", what = "data structure")
  expect_match(conditionMessage(cnd), "Of that agency and id it carries A:DSD(1.0) (a stub).", fixed = TRUE)
  expect_quax_error(quax_structure(message21()), "quax_error_not_found", what = "dataflow")
})

test_that("without dataflows the data structure is tabulated, or the one given as `x`", {
  two <- message21(scheme21("OBS_VALUE"), dsd21("", id = "D1"), dsd21(component21("Dimension", "X"), id = "D2"))
  doc <- quax_read(two)
  cnd <- expect_quax_error(quax_structure(doc), "quax_error_argument", arg = "x")
  expect_match(conditionMessage(cnd), "A:D1(1.0), A:D2(1.0)", fixed = TRUE)
  expect_identical(quax_structure(quax_find(doc, "DataStructure")[[2]])$id, c("X", "OBS_VALUE"))
  expect_identical(quax_structure(message21(dsd21("")))$id, "OBS_VALUE")
})

test_that("arguments are checked and named", {
  doc <- quax_read(quax_example())
  expect_quax_error(quax_structure(NULL), "quax_error_argument", arg = "x")
  for (bad in list(NA_character_, c("A", "B"), 1, "", "A:B:C", "A:B(1.0", "\xff")) {
    expect_quax_error(quax_structure(doc, bad), "quax_error_argument", arg = "dataflow")
  }
  for (bad in list(NA_character_, c("en", "de"), 1)) {
    expect_quax_error(quax_structure(doc, "DF_PRICES", bad), "quax_error_argument", arg = "language")
    expect_quax_error(quax_concepts(quax_find(doc, "ConceptScheme")[[1]], bad), "quax_error_argument",
                      arg = "language")
  }
})

# ---- 3.x and 2.0 -------------------------------------------------------------------

test_that("3.x messages give references as URN text and measures in a measure list", {
  urn <- function(class, rest) paste0("urn:sdmx:org.sdmx.infomodel.", class, "=", rest)
  concept <- function(id) paste0("<s:ConceptIdentity>", urn("conceptscheme.Concept", paste0("A:CS(1.0).", id)), "</s:ConceptIdentity>")
  enumeration <- function(target) paste0("<s:LocalRepresentation><s:Enumeration>\n  ", target, "\n</s:Enumeration></s:LocalRepresentation>")
  v3 <- function(part) sprintf("http://www.sdmx.org/resources/sdmxml/schemas/v3_0/%s", part)
  doc <- paste0(
    '<m:Structure xmlns:m="', v3("message"), '" xmlns:s="', v3("structure"), '" xmlns:c="', v3("common"), '"><m:Structures>',
    '<s:Codelists><s:Codelist agencyID="A" id="CL_FREQ" version="1.0">',
    '<s:Code id="A"><c:Name xml:lang="en">Annual</c:Name></s:Code><s:Code id="M"><c:Name xml:lang="en">Monthly</c:Name></s:Code>',
    "</s:Codelist></s:Codelists>",
    '<s:ValueLists><s:ValueList agencyID="A" id="VL_UNIT" version="1.0">',
    '<s:ValueItem id="EUR"><c:Name xml:lang="en">Euro</c:Name></s:ValueItem></s:ValueList></s:ValueLists>',
    '<s:ConceptSchemes><s:ConceptScheme agencyID="A" id="CS" version="1.0">',
    '<s:Concept id="FREQ"><c:Name xml:lang="en">Frequency</c:Name></s:Concept></s:ConceptScheme></s:ConceptSchemes>',
    '<s:DataStructures><s:DataStructure agencyID="A" id="DSD" version="1.2.0"><s:DataStructureComponents>',
    '<s:DimensionList id="DimensionDescriptor">',
    '<s:Dimension id="FREQ" position="0">', concept("FREQ"), enumeration(urn("codelist.Codelist", "A:CL_FREQ(1.0)")), "</s:Dimension>",
    '<s:TimeDimension id="TIME_PERIOD">', concept("TIME_PERIOD"), "</s:TimeDimension></s:DimensionList>",
    '<s:AttributeList id="AttributeDescriptor"><s:Attribute id="UNIT">', concept("UNIT"),
    enumeration(urn("codelist.ValueList", "A:VL_UNIT(1.0)")),
    "<s:AttributeRelationship><s:Dimension>FREQ</s:Dimension></s:AttributeRelationship>",
    "<s:MeasureRelationship><s:Measure>OBS_VALUE</s:Measure></s:MeasureRelationship></s:Attribute></s:AttributeList>",
    '<s:MeasureList id="MeasureDescriptor"><s:Measure id="OBS_VALUE">', concept("OBS_VALUE"), "</s:Measure></s:MeasureList>",
    "</s:DataStructureComponents></s:DataStructure></s:DataStructures>",
    '<s:Dataflows><s:Dataflow agencyID="A" id="DF" version="1.0"><s:Structure>',
    # "this version or a later one"
    urn("datastructure.DataStructure", "A:DSD(1.0+.0)"), "</s:Structure></s:Dataflow></s:Dataflows>",
    '<s:DataConstraints><s:DataConstraint agencyID="A" id="C" version="1.0" role="Allowed"><s:ConstraintAttachment><s:Dataflow>',
    urn("datastructure.Dataflow", "A:DF(1.0)"), "</s:Dataflow></s:ConstraintAttachment>",
    '<s:CubeRegion><s:KeyValue id="FREQ"><s:Value>M</s:Value></s:KeyValue></s:CubeRegion></s:DataConstraint></s:DataConstraints>',
    "</m:Structures></m:Structure>")
  s <- quax_structure(doc)
  expect_identical(s$role, c("dimension", "time", "attribute", "measure"))
  expect_identical(s$position, c(1L, NA, NA, NA))
  expect_identical(s$id, c("FREQ", "TIME_PERIOD", "UNIT", "OBS_VALUE"))
  expect_identical(s$name, c("Frequency", "TIME_PERIOD", "UNIT", "OBS_VALUE"))
  expect_identical(s$concept[1], "A:CS(1.0).FREQ")
  expect_identical(s$codelist, c("A:CL_FREQ(1.0)", NA, "A:VL_UNIT(1.0)", NA))
  expect_identical(s$codes[[1]]$label, "Monthly")
  expect_identical(s$codes[[3]]$code, "EUR")
  expect_identical(s$constrained, c(TRUE, FALSE, FALSE, FALSE))
  # an attribute without a usage is optional
  expect_identical(s$attachment, c(NA, NA, "Dimension", NA))
  expect_identical(s$usage, c(NA, NA, "conditional", NA))
  # 3.1 reads as 3.0
  expect_identical(quax_structure(gsub("v3_0", "v3_1", doc, fixed = TRUE)), s)
})

test_that("2.0 key families name concepts and code lists in attributes", {
  list20 <- function(id, agency, codes) {
    paste0('<x:CodeList id="', id, '" agencyID="', agency, '">',
           paste0('<x:Code value="', codes, '"><x:Description xml:lang="en">', tolower(codes), "</x:Description></x:Code>", collapse = ""),
           "</x:CodeList>")
  }
  concept20 <- function(id, extra = "") paste0('<x:Concept id="', id, '" agencyID="A"', extra, '><x:Name xml:lang="en">', id, " name</x:Name></x:Concept>")
  doc <- message20(
    "<CodeLists>", list20("CL_FREQ", "B", c("A", "M")), list20("CL_UNIT", "B", "EUR"), list20("CL_STATUS", "A", "P"), "</CodeLists>",
    "<Concepts>", concept20("FREQ"), concept20("UNIT", ' coreRepresentation="CL_UNIT" coreRepresentationAgency="B"'),
    concept20("STATUS"), concept20("OBS_VALUE"),
    '<x:ConceptScheme id="CS" agencyID="A" version="2.0">', concept20("AREA"), "</x:ConceptScheme></Concepts>",
    '<KeyFamilies><x:KeyFamily id="KF" agencyID="A" version="1.0"><x:Components>',
    '<x:Dimension conceptRef="FREQ" codelist="CL_FREQ" isFrequencyDimension="true"/>',
    '<x:Dimension conceptRef="AREA" conceptSchemeRef="CS" conceptSchemeAgency="A" conceptVersion="2.0" codelist="CL_AREA" codelistAgency="A" codelistVersion="1.0"/>',
    '<x:Dimension conceptRef="UNIT"/>',
    '<x:TimeDimension conceptRef="TIME_PERIOD"/>',
    '<x:Group id="G"><x:DimensionRef>FREQ</x:DimensionRef></x:Group>',
    '<x:PrimaryMeasure conceptRef="OBS_VALUE"/>',
    '<x:CrossSectionalMeasure conceptRef="XS" measureDimension="UNIT" code="EUR"/>',
    '<x:Attribute conceptRef="STATUS" codelist="CL_STATUS" codelistAgency="ZZ" attachmentLevel="Observation"/>',
    "</x:Components></x:KeyFamily></KeyFamilies>",
    '<Dataflows><x:Dataflow id="DF" agencyID="A" version="1.0"><x:KeyFamilyRef>',
    "<x:KeyFamilyID>KF</x:KeyFamilyID><x:KeyFamilyAgencyID>A</x:KeyFamilyAgencyID></x:KeyFamilyRef></x:Dataflow></Dataflows>")
  s <- quax_structure(doc)
  expect_identical(s$role, c("dimension", "dimension", "dimension", "time", "attribute", "measure", "measure"))
  expect_identical(s$position, c(1:3, NA, NA, NA, NA))
  expect_identical(s$id, c("FREQ", "AREA", "UNIT", "TIME_PERIOD", "STATUS", "OBS_VALUE", "XS"))
  expect_identical(s$name[1:4], c("FREQ name", "AREA name", "UNIT name", "TIME_PERIOD"))
  expect_identical(s$concept[1:3], c("A:FREQ(1.0)", "A:CS(2.0).AREA", "A:UNIT(1.0)"))
  # no agency: the code list found gives it; a concept's core representation
  # stands in for a missing code list; an agency that differs finds nothing
  expect_identical(s$codelist, c("B:CL_FREQ(1.0)", "A:CL_AREA(1.0)", "B:CL_UNIT(1.0)", NA, "ZZ:CL_STATUS(1.0)", NA, NA))
  expect_identical(s$codes[[1]]$label, c("a", "m"))
  expect_identical(s$codes[[3]]$code, "EUR")
  expect_null(s$codes[[2]])
  expect_null(s$codes[[5]])
  expect_identical(s$attachment[5], "Observation")
  expect_identical(s$usage[5], NA_character_)
  expect_identical(quax_concepts(quax_find(quax_read(doc), "Concepts")[[1]])$id, c("FREQ", "UNIT", "STATUS", "OBS_VALUE"))
})

# ---- real messages ---------------------------------------------------------------------

# What the XML says, read with the general tools only: the attribute `attr`
# (or the trimmed text) of the elements a path of local names selects.
xml_values <- function(node, path, attr = NULL) {
  steps <- strsplit(path, "/", fixed = TRUE)[[1]]
  xpath <- paste(ifelse(steps == "*", "*", sprintf("*[local-name()='%s']", steps)), collapse = "/")
  nodes <- quax_xpath(node, xpath)
  if (is.null(attr)) quax_text(nodes) else quax_attr(nodes, attr)
}

test_that("tables of real messages agree with their XML", {
  skip_if_no_corpus()
  corpus <- function(file) quax_read(file.path(corpus_dir(), file))

  # 2.1, narrowed by a constraint attached to two versions of the dataflow
  doc <- corpus("sdmx-tck/Datastructure_ESTAT+NA_SU+2.1_parentsandsiblings.xml")
  s <- quax_structure(doc, "ESTAT:NASU2_1516_A(2.1)")
  dsd <- quax_find(doc, "DataStructure")[[1]]
  dims <- xml_values(dsd, "DataStructureComponents/DimensionList/Dimension", "id")
  expect_identical(s$id[s$role == "dimension"], dims)
  expect_identical(s$position[s$role == "dimension"], seq_along(dims))
  expect_identical(s$id[s$role == "time"], "TIME_PERIOD")
  expect_identical(sub("^.*:(.*)\\(.*$", "\\1", s$codelist[1:3]), c("CL_FREQ", NA, "CL_AREA"))
  constraint <- quax_find(doc, "ContentConstraint")[[1]]
  keys <- quax_find(quax_find(constraint, "CubeRegion")[[1]], "KeyValue", children_only = TRUE)
  expect_gt(length(keys), 10)
  for (key in keys) {
    row <- match(quax_attr(key, "id"), s$id)
    list_id <- sub("^.*:(.*)\\((.*)\\)$", "\\1", s$codelist[row])
    list_version <- sub("^.*:(.*)\\((.*)\\)$", "\\2", s$codelist[row])
    lists <- quax_find(doc, "Codelist")
    list <- lists[quax_attr(lists, "id") == list_id & quax_attr(lists, "version") == list_version][[1]]
    all_codes <- xml_values(list, "Code", "id")
    expect_identical(s$codes[[row]]$code, all_codes[all_codes %in% xml_values(key, "Value")],
                     label = quax_attr(key, "id"))
    expect_true(s$constrained[row])
  }
  expect_false(any(s$constrained[!s$id %in% quax_attr(keys, "id")]))

  # 3.0 with URN references
  doc <- corpus("pysdmx/dataflow_global_registry.xml")
  s <- quax_structure(doc)
  dsd <- quax_find(doc, "DataStructure")[[1]]
  expect_identical(s$id[s$role == "dimension"], xml_values(dsd, "DataStructureComponents/DimensionList/Dimension", "id"))
  expect_identical(s$id[s$role == "attribute"], xml_values(dsd, "DataStructureComponents/AttributeList/Attribute", "id"))
  expect_identical(s$id[s$role == "measure"], "OBS_VALUE")
  enumerations <- xml_values(dsd, "DataStructureComponents/DimensionList/Dimension/LocalRepresentation/Enumeration")
  expect_identical(s$codelist[s$role == "dimension"], sub("^urn:sdmx:[^=]*=", "", enumerations))
  expect_identical(s$concept[1], "ESTAT:CS_NA(1.6).FREQ")
  expect_identical(nrow(s$codes[[1]]), length(xml_values(quax_find(doc, "Codelist")[[match("CL_FREQ", quax_attr(quax_find(doc, "Codelist"), "id"))]], "Code", "id")))

  # 2.0 with concepts outside any scheme and code lists of two agencies
  doc <- corpus("sdmxdotnet/DSD_WB.xml")
  s <- quax_structure(doc)
  family <- quax_find(doc, "KeyFamily")[[1]]
  expect_identical(s$id[s$role == "dimension"], xml_values(family, "Components/Dimension", "conceptRef"))
  expect_identical(s$codelist[2], "UIS:CL_SERIES_WB(1.0)")
  expect_identical(s$name[1], "Frequency")
  series <- quax_find(doc, "CodeList")[[match("CL_SERIES_WB", quax_attr(quax_find(doc, "CodeList"), "id"))]]
  expect_identical(s$codes[[2]]$code, xml_values(series, "Code", "value"))

  # a descendants message with one data structure and no dataflow
  doc <- corpus("sdmxflow/datastructure_descendants.xml")
  s <- quax_structure(doc)
  dsd <- quax_find(doc, "DataStructure")[[1]]
  expect_identical(s$id[s$role == "dimension"], xml_values(dsd, "DataStructureComponents/DimensionList/Dimension", "id"))
  expect_true(all(!vapply(s$codes, is.null, NA) | is.na(s$codelist)))
})

test_that("a 2.0 conceptSchemeVersion names the scheme; a concept the message lacks leaves the component's id", {
  doc20 <- message20(
    "<Concepts>",
    '<x:ConceptScheme id="CS" agencyID="A" version="1.0"><x:Concept id="REF_AREA"><x:Name xml:lang="en">Area, old</x:Name></x:Concept></x:ConceptScheme>',
    '<x:ConceptScheme id="CS" agencyID="A" version="2.0"><x:Concept id="REF_AREA"><x:Name xml:lang="en">Territory</x:Name></x:Concept>',
    '<x:Concept id="SEX"><x:Name xml:lang="en">Sex</x:Name></x:Concept></x:ConceptScheme></Concepts>',
    '<KeyFamilies><x:KeyFamily id="KF" agencyID="A"><x:Components>',
    # the scheme's version in conceptSchemeVersion, beside a concept version
    '<x:Dimension conceptRef="REF_AREA" conceptSchemeRef="CS" conceptSchemeAgency="A" conceptVersion="1.0" conceptSchemeVersion="2.0"/>',
    '<x:Dimension conceptRef="SEX" conceptSchemeRef="CS" conceptSchemeAgency="A" conceptSchemeVersion="2.0"/>',
    '<x:TimeDimension conceptRef="TIME" conceptSchemeRef="CS" conceptSchemeAgency="A" conceptSchemeVersion="3.0"/>',
    "</x:Components></x:KeyFamily></KeyFamilies>")
  s <- quax_structure(doc20)
  expect_identical(s$name, c("Territory", "Sex", "TIME"))
  expect_identical(s$concept, c("A:CS(2.0).REF_AREA", "A:CS(2.0).SEX", "A:CS(3.0).TIME"))

  # 2.1: the time dimension's concept is in no scheme of the message
  time <- paste0('<s:TimeDimension id="TIME_PERIOD"><s:ConceptIdentity>',
                 ref21("TIME", parent = "CS_OTHER", class = "Concept"), "</s:ConceptIdentity></s:TimeDimension>")
  s <- quax_structure(message21("<s:Dataflows>", flow21("DF"), "</s:Dataflows>",
                                scheme21(c("FREQ", "OBS_VALUE")),
                                dsd21(paste0(component21("Dimension", "FREQ"), time))))
  expect_identical(s$name, c("FREQ name", "TIME_PERIOD", "OBS_VALUE name"))
  expect_identical(s$concept[2], "A:CS_OTHER(1.0).TIME")

  # a real message of a widely used service
  skip_if_no_corpus()
  s <- quax_structure(file.path(corpus_dir(), "sdmxsource-java/ESTAT+DEMOGRAPHY+2.1.xml"))
  expect_identical(s$name[1:3], c("Frequency", "Reporting Country", "Sex"))
  expect_identical(s$concept[1], "ESTAT:DEMO_CONCEPTS(2.0).FREQ")
})

test_that("a list marked as an external reference that writes its codes is read; one without codes is a stub", {
  # Eurostat marks its lists isExternalReference="true" and isPartial="true"
  # while writing every code inline.
  marked <- ' isExternalReference="true" isPartial="true"'
  doc <- quax_read(message21(
    "<s:Dataflows>", flow21("DF"), "</s:Dataflows>",
    "<s:Codelists>", codelist21("CL_FREQ", c("A", "M"), extra = marked),
    codelist21("CL_AREA", character(), extra = marked), "</s:Codelists>",
    scheme21(c("FREQ", "AREA", "OBS_VALUE")),
    dsd21(paste0(component21("Dimension", "FREQ", "CL_FREQ"), component21("Dimension", "AREA", "CL_AREA")))))
  s <- quax_structure(doc)
  expect_identical(codes_of(s, "FREQ"), c("A", "M"))
  expect_null(s$codes[[2]])
  lists <- quax_find(doc, "Codelist")
  expect_identical(quax_codes(lists[[1]])$label, c("a", "m"))
  expect_quax_error(quax_codes(lists[[2]]), "quax_error_not_found")

  skip_if_no_corpus()
  s <- quax_structure(file.path(corpus_dir(), "sdmx-test-data/GOV_10Q_GGNFA.xml"))
  carried <- !is.na(s$codelist) & s$codelist %in% c("ESTAT:GEO(13.1)", "ESTAT:UNIT(15.2)")
  expect_true(all(lengths(lapply(s$codes[carried], `[[`, "code")) > 0L))
  s <- quax_structure(file.path(corpus_dir(), "pysdmx/estat_metadata.xml"))
  expect_identical(lengths(lapply(s$codes, `[[`, "code"))[s$role == "dimension"] > 0L, rep(TRUE, 5))
})

test_that("a 2.0 concept named without an agency is of its key family's agency", {
  doc20 <- message20(
    "<Concepts>",
    '<x:ConceptScheme id="CONCEPTS" agencyID="EU" version="1.0"><x:Concept id="FREQ"><x:Name xml:lang="en">Frequency</x:Name></x:Concept></x:ConceptScheme>',
    '<x:Concept id="LOOSE" agencyID="OTHER"><x:Name xml:lang="en">Loose</x:Name></x:Concept></Concepts>',
    '<KeyFamilies><x:KeyFamily id="KF" agencyID="EU"><x:Components>',
    '<x:Dimension conceptRef="FREQ" conceptSchemeRef="CONCEPTS"/>',
    '<x:TimeDimension conceptRef="TIME_PERIOD" conceptSchemeRef="CONCEPTS"/>',
    # a concept of another agency, named without one, is still found by id
    '<x:Attribute conceptRef="LOOSE" attachmentLevel="Series"/>',
    '<x:Attribute conceptRef="TIME_FORMAT" conceptSchemeRef="CONCEPTS" attachmentLevel="Series"/>',
    "</x:Components></x:KeyFamily></KeyFamilies>")
  s <- quax_structure(doc20)
  expect_identical(s$concept, c("EU:CONCEPTS(1.0).FREQ", "EU:CONCEPTS(1.0).TIME_PERIOD", "OTHER:LOOSE(1.0)",
                                "EU:CONCEPTS(1.0).TIME_FORMAT"))
  expect_identical(s$name[c(1, 3)], c("Frequency", "Loose"))
})
