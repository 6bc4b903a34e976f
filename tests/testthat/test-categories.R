# quax_categories(): the category tree of every scheme and the dataflows
# filed under each category.

categories_columns <- c("scheme", "id", "path", "parent", "level", "name", "dataflows")

# A plain data frame of the columns, for comparing whole results.
as_plain <- function(x) {
  class(x) <- "data.frame"
  x
}

urn <- function(class, rest) {
  package <- c(Dataflow = "datastructure", Codelist = "codelist", Category = "categoryscheme")[[class]]
  sprintf("urn:sdmx:org.sdmx.infomodel.%s.%s=%s", package, class, rest)
}

test_that("the bundled 3.0 sample gives the tree in document order with its dataflows", {
  cats <- quax_categories(quax_example("sdmx-structure-3.0.xml"), language = "fr")
  expect_s3_class(cats, "QUAXcategories")
  expect_identical(as_plain(cats), new_data_frame(list(
    scheme = rep("QX:CS_TOPICS(1.0)", 4L),
    id = c("ENV", "ENERGY", "CLIMATE", "REGIONS"),
    path = c("ENV", "ENV.ENERGY", "ENV.CLIMATE", "REGIONS"),
    parent = c(NA, "ENV", "ENV", NA),
    level = c(1L, 2L, 2L, 1L),
    name = c("Environnement et \u00e9nergie", "\u00c9nergie", "Climat", "R\u00e9gions"),
    # the code list filed under REGIONS is no dataflow
    dataflows = list(character(), c("QX:DF_ENERGY(1.0)", "QX:DF_ENERGY_M(1.0)"), character(),
                     "QX:DF_ENERGY(1.0)")
  )))
  # a node stands for its message; text is read as a message
  node <- quax_find(quax_example("sdmx-structure-3.0.xml"), "Codelist")[[1]]
  expect_identical(quax_categories(node, "fr"), cats)
  path <- quax_example("sdmx-structure-3.0.xml")
  expect_identical(quax_categories(rawToChar(readBin(path, "raw", file.size(path))), "fr"), cats)
})

test_that("categorisation targets are matched by path, by URN or Ref, else by a unique bare id", {
  body <- sprintf('
    <CategorySchemes>
      <CategoryScheme agencyID="A" id="CS">
        <Name xml:lang="de">Themen</Name>
        <Category id="T"><Name xml:lang="fr">Haut</Name><Name xml:lang="de">Oben</Name>
          <Category id="M"><Category id="LEAF"/><Category id="DUP"/></Category>
          <Category id="DUP"/>
        </Category>
      </CategoryScheme>
    </CategorySchemes>
    <Categorisations>
      <Categorisation agencyID="A" id="C1"><Source><Ref agencyID="A" id="F1" version="2.0" class="Dataflow"/></Source>
        <Target><Ref agencyID="A" maintainableParentID="CS" maintainableParentVersion="1.0" id="T.M.LEAF" class="Category"/></Target></Categorisation>
      <Categorisation agencyID="A" id="C2"><Source><URN>%s</URN></Source><Target><URN>%s</URN></Target></Categorisation>
      <Categorisation agencyID="A" id="C3"><Source><Ref agencyID="A" id="F3" class="Dataflow"/></Source>
        <Target><Ref agencyID="A" maintainableParentID="CS" id="LEAF" class="Category"/></Target></Categorisation>
      <Categorisation agencyID="A" id="C4"><Source><Ref agencyID="A" id="F4" class="Dataflow"/></Source>
        <Target><Ref agencyID="A" maintainableParentID="CS" id="DUP" class="Category"/></Target></Categorisation>
      <Categorisation agencyID="A" id="C5"><Source><Ref agencyID="A" id="CL" class="Codelist"/></Source>
        <Target><Ref agencyID="A" maintainableParentID="CS" id="T" class="Category"/></Target></Categorisation>
      <Categorisation agencyID="A" id="C6"><Source><Ref agencyID="A" id="F6" class="Dataflow"/></Source>
        <Target><Ref agencyID="A" maintainableParentID="OTHER" id="T" class="Category"/></Target></Categorisation>
      <Categorisation agencyID="A" id="C7"><Source><Ref agencyID="A" id="F7" class="Dataflow"/></Source>
        <Target><Ref agencyID="A" maintainableParentID="CS" maintainableParentVersion="2.0" id="T" class="Category"/></Target></Categorisation>
      <Categorisation agencyID="A" id="C8"><Source><Ref agencyID="A" id="F1" version="2.0" class="Dataflow"/></Source>
        <Target><Ref agencyID="A" maintainableParentID="CS" id="T.M.LEAF" class="Category"/></Target></Categorisation>
      <Categorisation agencyID="A" id="STUB" isExternalReference="true"/>
    </Categorisations>',
    urn("Dataflow", "A:F2(1.0)"), urn("Category", "A:CS(1.0).T.M"))
  cats <- quax_categories(sdmx_message("2.1", body), language = "de")
  expect_identical(cats$path, c("T", "T.M", "T.M.LEAF", "T.M.DUP", "T.DUP"))
  expect_identical(cats$parent, c(NA, "T", "T.M", "T.M", "T"))
  expect_identical(cats$level, c(1L, 2L, 3L, 3L, 2L))
  # the wanted language, else the first; "" without a name
  expect_identical(cats$name, c("Oben", "", "", "", ""))
  # an absent version is 1.0; F1 comes once although filed twice; LEAF is
  # found by its bare id, DUP is not (two categories have it); a code list,
  # an unknown scheme and a scheme version the message lacks file nothing
  expect_identical(cats$dataflows, list(character(), "A:F2(1.0)", c("A:F1(2.0)", "A:F3(1.0)"),
                                        character(), character()))
  expect_identical(cats$scheme, rep("A:CS(1.0)", 5L))
})

test_that("2.0 categories list their own dataflows, by child elements or URN", {
  body <- sprintf('
    <CategorySchemes>
      <CategoryScheme agencyID="A" id="CS" version="2.0"><Name>Topics</Name>
        <Category id="T"><Name>Top</Name>
          <DataflowRef><AgencyID>A</AgencyID><DataflowID>F1</DataflowID><Version>1.1</Version></DataflowRef>
          <MetadataflowRef><AgencyID>A</AgencyID><MetadataflowID>M1</MetadataflowID></MetadataflowRef>
          <Category id="S"><Name>Sub</Name>
            <DataflowRef><AgencyID>A</AgencyID><DataflowID>F2</DataflowID></DataflowRef>
            <DataflowRef><URN>%s</URN></DataflowRef>
          </Category>
        </Category>
      </CategoryScheme>
    </CategorySchemes>', urn("Dataflow", "B:F3(3.0)"))
  cats <- quax_categories(sdmx_message("2.0", body))
  expect_identical(as_plain(cats), new_data_frame(list(
    scheme = c("A:CS(2.0)", "A:CS(2.0)"), id = c("T", "S"), path = c("T", "T.S"),
    parent = c(NA, "T"), level = 1:2, name = c("Top", "Sub"),
    dataflows = list("A:F1(1.1)", c("A:F2(1.0)", "B:F3(3.0)"))
  )))
})

test_that("a message without category schemes gives no rows with the columns", {
  empty <- new_data_frame(list(scheme = character(), id = character(), path = character(),
                               parent = character(), level = integer(), name = character(),
                               dataflows = list()))
  for (version in c("2.0", "2.1", "3.0", NA)) {
    cats <- quax_categories(sdmx_message(version, "<Codelists/>"))
    expect_identical(as_plain(cats), empty, info = version)
  }
  # a scheme given only as a stub has no categories either
  stub <- '<CategorySchemes><CategoryScheme agencyID="A" id="CS" isExternalReference="true"/></CategorySchemes>'
  expect_identical(as_plain(quax_categories(sdmx_message("2.1", stub))), empty)
  expect_identical(capture.output(print(quax_categories(sdmx_message("2.1", stub)))),
                   "<QUAXcategories> 0 categories in 0 category schemes")
})

test_that("the print method shows the indented tree with dataflow counts, up to `max`", {
  cats <- quax_categories(quax_example("sdmx-structure-3.0.xml"))
  expect_identical(capture.output(print(cats)), c(
    "<QUAXcategories> 4 categories in 1 category scheme",
    "QX:CS_TOPICS(1.0)",
    "  Environment and energy (0 dataflows)",
    "    Energy (2 dataflows)",
    "    Climate (0 dataflows)",
    "  Regions (1 dataflow)"))
  expect_identical(capture.output(print(cats, max = 2)), c(
    "<QUAXcategories> 4 categories in 1 category scheme",
    "QX:CS_TOPICS(1.0)",
    "  Environment and energy (0 dataflows)",
    "    Energy (2 dataflows)",
    "... and 2 more"))
  # a selection of columns prints as a data frame
  expect_identical(capture.output(print(cats[1:2, c("id", "level")])),
                   capture.output(print(data.frame(id = c("ENV", "ENERGY"), level = 1:2))))
  expect_error(print(cats, max = -1), class = "quax_error_argument")
})

test_that("arguments are checked and named", {
  expect_error(quax_categories(42), class = "quax_error_argument")
  expect_error(quax_categories(NULL), class = "quax_error_argument")
  err <- tryCatch(quax_categories(quax_example("sdmx-structure-3.0.xml"), language = NA),
                  error = identity)
  expect_s3_class(err, "quax_error_argument")
  expect_identical(err$arg, "language")
})

test_that("corpus messages of every version give their categories and dataflows", {
  skip_if_no_corpus()
  corpus <- function(path) file.path(corpus_dir(), path)

  # the same scheme as 2.0 (dataflows listed in the categories) and as 2.1
  # (categorisations, some of metadataflows): the same table, the dataflows
  # in the order each message gives them
  v20 <- quax_categories(corpus("sdmxsource-java/CATEGORY_SCHEME_ESTAT_DATAFLOWS_SCHEME.xml"))
  v21 <- quax_categories(corpus("SDMXRI_WS_OF/sdmxv2.1-CATEGORY_SCHEME_ESTAT_DATAFLOWS_SCHEME.xml"))
  expect_identical(names(v20), categories_columns)
  expect_identical(v20[names(v20) != "dataflows"], v21[names(v21) != "dataflows"])
  expect_identical(lapply(v20$dataflows, sort), lapply(v21$dataflows, sort))
  expect_identical(v20$path[3:4], c("14.14200.SSTSRTD", "14.14200.SSTSIND"))
  expect_identical(v20$dataflows[[4]], paste0("ESTAT:SSTSIND_", c("PROD", "ORD", "PRIC", "TURN"), "_M(2.0)"))

  # a real 2.1 message whose categorisation names a nested category by its id
  cna <- quax_categories(corpus("sdmx-test-data/CNA-2010-CONSO-SI-A17-structure.xml"))
  filed <- cna[lengths(cna$dataflows) > 0L, c("path", "level")]
  expect_identical(filed$path, "COMPTA-NAT.CNA.CNA-ERE.CNA-ERE-2010")
  expect_identical(filed$level, 4L)

  # 3.0 and 3.1: URNs; the categorised code list is left out
  for (file in c("pysdmx/samples__category_scheme.xml", "pysdmx/reader__samples__category_scheme.xml")) {
    cats <- quax_categories(corpus(file))
    expect_identical(cats$path, c("TOP", "TOP.MID", "TOP.MID.LEAF", "OTHER"), info = file)
    expect_identical(cats$dataflows, list(character(), character(), "BIS:DF1(1.0.0)", character()),
                     info = file)
  }
})
