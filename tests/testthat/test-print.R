# Printing documents, nodes, restored handles and structure tables.

test_that("a document prints its root, its SDMX version and the number of each kind of definition", {
  doc <- quax_read(sample_path())
  expected <- c("<QUAXxml_document> root: Structure, SDMX-ML 2.1",
                "4 dataflows, 2 code lists, 1 concept scheme, 1 data structure, 1 constraint")
  expect_identical(format(doc), expected)
  shown <- NULL
  output <- capture.output(shown <- withVisible(print(doc)))
  expect_identical(output, expected)
  expect_false(shown$visible)
  expect_identical(shown$value, doc)

  def <- 'agencyID="A" id="X"'
  cases <- list(
    list("<a/>", c("<QUAXxml_document> root: a",
                   "0 dataflows, 0 code lists, 0 concept schemes, 0 data structures, 0 constraints")),
    # a document of no known version is counted with the 2.1 names
    list(sprintf('<m:S xmlns:m="urn:m" xmlns:s="urn:s"><s:Dataflow %1$s/><s:Codelist %1$s><Dataflow %1$s/></s:Codelist>
            <ConceptScheme %1$s/><DataStructure %1$s/><ContentConstraint %1$s/><Codelist %1$s/><KeyFamily %1$s/></m:S>', def),
         c("<QUAXxml_document> root: S",
           "2 dataflows, 2 code lists, 1 concept scheme, 1 data structure, 1 constraint")),
    # the root element is not counted; lower case and longer names are other elements
    list(sprintf('<Dataflow %1$s><dataflow %1$s/><DataflowX %1$s/><Codelists><Codelist %1$s/></Codelists></Dataflow>', def),
         c("<QUAXxml_document> root: Dataflow",
           "0 dataflows, 1 code list, 0 concept schemes, 0 data structures, 0 constraints")),
    # references to definitions are not definitions: no agencyID and id of their own
    list(sprintf('<Structure><Dataflow %1$s/><Dataflow id="X"/><Dataflow agencyID="A"/>
            <ContentConstraint %1$s><Dataflow><Ref %1$s/></Dataflow></ContentConstraint></Structure>', def),
         c("<QUAXxml_document> root: Structure",
           "1 dataflow, 0 code lists, 0 concept schemes, 0 data structures, 1 constraint")),
    # 2.0: concepts standing loose in a Concepts container make one scheme
    list(sprintf('<m:Structure %s><m:Concepts><Concept %2$s/><Concept %2$s/></m:Concepts>
            <m:Concepts><ConceptScheme %2$s/></m:Concepts><m:CodeLists><CodeList %2$s/><Codelist %2$s/></m:CodeLists>
            <KeyFamily %2$s/><DataStructure %2$s/></m:Structure>', sdmx_namespaces[["2.0"]], def),
         c("<QUAXxml_document> root: Structure, SDMX-ML 2.0",
           "0 dataflows, 1 code list, 2 concept schemes, 1 data structure, 0 constraints")),
    # 3.x: every kind of code list; a constraint names its dataflow by URN
    list(sprintf('<m:Structure %s><GeographicCodelist %2$s/><ValueList %2$s/><Codelist %2$s/><CodeList %2$s/>
            <DataConstraint %2$s><ConstraintAttachment><Dataflow>urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=A:X(1.0)</Dataflow>
            </ConstraintAttachment></DataConstraint><ContentConstraint %2$s/></m:Structure>', sdmx_namespaces[["3.1"]], def),
         c("<QUAXxml_document> root: Structure, SDMX-ML 3.1",
           "0 dataflows, 3 code lists, 0 concept schemes, 0 data structures, 1 constraint")),
    list(quax_example("sdmx-structure-2.0.xml"),
         c("<QUAXxml_document> root: Structure, SDMX-ML 2.0",
           "2 dataflows, 4 code lists, 1 concept scheme, 1 data structure, 0 constraints")),
    list(quax_example("sdmx-structure-3.0.xml"),
         c("<QUAXxml_document> root: Structure, SDMX-ML 3.0",
           "2 dataflows, 3 code lists, 1 concept scheme, 1 data structure, 1 constraint"))
  )
  for (case in cases) {
    expect_identical(format(quax_read(case[[1]])), case[[2]])
    expect_identical(capture.output(print(quax_read(case[[1]]))), case[[2]])
  }
})

test_that("a node prints its name and its agency:id(version) identity", {
  doc <- quax_read(sample_path())
  flow <- quax_find(doc, "Dataflow")[[1]]
  expect_identical(format(flow), "<QUAXxml_node> Dataflow QX:DF_PRICES(1.0)")
  shown <- NULL
  expect_identical(capture.output(shown <- withVisible(print(flow))), "<QUAXxml_node> Dataflow QX:DF_PRICES(1.0)")
  expect_false(shown$visible)
  expect_identical(shown$value, flow)
  # the Dataflow inside the constraint only wraps a Ref
  expect_identical(format(quax_find(doc, "Dataflow")[[5]]), "<QUAXxml_node> Dataflow")
  expect_identical(format(quax_find(doc, "Code")[[1]]), "<QUAXxml_node> Code A")

  nodes <- quax_xpath(quax_read(
    '<m:R xmlns:m="urn:m"><m:Dataflow agencyID="A" id="B" version="1.0"/><Codelist id="C" version="2"/>
       <Concept agencyID="A" id="X"/><Code agencyID="" id="Y" version=""/><Code id=""/><Ref agencyID="A" version="1"/>
       <Name id=" s p "/></m:R>'), "/*/*")
  expect_identical(vapply(nodes, format, ""),
                   c("<QUAXxml_node> Dataflow A:B(1.0)", "<QUAXxml_node> Codelist C(2)", "<QUAXxml_node> Concept A:X",
                     "<QUAXxml_node> Code Y", "<QUAXxml_node> Code", "<QUAXxml_node> Ref",
                     "<QUAXxml_node> Name  s p "))
})

test_that("restored handles print as restored instead of failing", {
  doc <- quax_read(sample_path())
  flow <- quax_find(doc, "Dataflow")[[1]]
  old_doc <- unserialize(serialize(doc, NULL))
  old_flow <- unserialize(serialize(flow, NULL))
  doc_label <- "<QUAXxml_document> (restored from a saved session: no longer usable)"
  node_label <- "<QUAXxml_node> (restored from a saved session: no longer usable)"
  expect_identical(format(old_doc), doc_label)
  expect_identical(format(old_flow), node_label)
  expect_identical(capture.output(print(old_doc)), doc_label)
  expect_identical(capture.output(print(old_flow)), node_label)
  # the handles are still refused where they are used
  expect_error(quax_catalogue(old_doc), "Invalid native QUAX XML handle (documents cannot be serialized).", fixed = TRUE)
  expect_error(quax_attr(old_flow, "id"), "Invalid native QUAX XML handle (documents cannot be serialized).",
               fixed = TRUE)
  # the live handles are untouched
  expect_identical(format(flow), "<QUAXxml_node> Dataflow QX:DF_PRICES(1.0)")
})

test_that("the printed table counts the codes", {
  out <- capture.output(print(quax_structure(quax_example(), "DF_PRICES")[1:3, c("id", "codes", "constrained")]))
  expect_identical(out, c("         id   codes constrained",
                          "1      FREQ 2 codes        TRUE",
                          "2  REF_AREA 4 codes        TRUE",
                          "3 INDICATOR                TRUE"))
})
