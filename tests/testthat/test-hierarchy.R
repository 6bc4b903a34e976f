# quax_hierarchy(): the hierarchical codes of every hierarchy, with their
# code lists, parents, levels and labels.

hierarchy_frame <- function(hierarchy, code, codelist, parent, level, label) {
  n <- length(code)
  new_data_frame(list(hierarchy = rep_len(hierarchy, n), code = code,
                      codelist = rep_len(codelist, n), parent = parent,
                      level = as.integer(level), label = rep_len(label, n)))
}

code_urn <- function(rest) paste0("urn:sdmx:org.sdmx.infomodel.codelist.Code=", rest)

test_that("the bundled 3.0 sample gives its hierarchy depth-first with labels from the message", {
  expect_identical(
    quax_hierarchy(quax_example("sdmx-structure-3.0.xml"), language = "fr"),
    hierarchy_frame("QX:H_AREA(1.0)",
                    code = c("QX", "QX_N", "QX_C", "Z1", "QX_S"),
                    codelist = c(rep("QX:CL_AREA(2.1.0)", 3L), "QX:CL_ZONE(1.0)", "QX:CL_AREA(2.1.0)"),
                    parent = c(NA, "QX", "QX_N", "QX_N", "QX"),
                    level = c(1, 2, 3, 3, 2),
                    # French where there is one, else English; the zone list is not in the message
                    label = c("Quaxland", "Nord", "Capital district", NA, "Sud")))
})

test_that("2.1 codes are named by alias and CodeID, by a Ref to the code, or by URN", {
  body <- sprintf('
    <Codelists>
      <Codelist agencyID="A" id="CL_GEO" version="2.0">
        <Code id="W"><Name xml:lang="en">World</Name><Name xml:lang="de">Welt</Name></Code>
        <Code id="EU"><Name xml:lang="en">Europe</Name></Code>
        <Code id="NOLABEL"/>
      </Codelist>
    </Codelists>
    <HierarchicalCodelists>
      <HierarchicalCodelist agencyID="A" id="HCL">
        <IncludedCodelist alias="geo"><Ref agencyID="A" id="CL_GEO" version="2.0" class="Codelist"/></IncludedCodelist>
        <IncludedCodelist alias="other"><URN>urn:sdmx:org.sdmx.infomodel.codelist.Codelist=B:CL_X(1.0)</URN></IncludedCodelist>
        <Hierarchy id="H1">
          <HierarchicalCode id="1"><CodelistAliasRef>geo</CodelistAliasRef><CodeID><Ref id="W"/></CodeID>
            <HierarchicalCode id="2"><Code><Ref agencyID="A" maintainableParentID="CL_GEO" maintainableParentVersion="2.0" id="EU" class="Code"/></Code>
              <HierarchicalCode id="3"><Code><URN>%s</URN></Code></HierarchicalCode>
              <HierarchicalCode id="4"><CodelistAliasRef>geo</CodelistAliasRef><CodeID><Ref id="MISSING"/></CodeID></HierarchicalCode>
            </HierarchicalCode>
            <HierarchicalCode id="5"><CodelistAliasRef>other</CodelistAliasRef><CodeID><Ref id="X1"/></CodeID></HierarchicalCode>
          </HierarchicalCode>
          <HierarchicalCode id="6"><CodelistAliasRef>nowhere</CodelistAliasRef><CodeID><Ref id="Q"/></CodeID></HierarchicalCode>
        </Hierarchy>
        <Hierarchy id="H2">
          <HierarchicalCode id="1"><Code><Ref agencyID="A" maintainableParentID="CL_GEO" id="W" class="Code"/></Code></HierarchicalCode>
        </Hierarchy>
      </HierarchicalCodelist>
    </HierarchicalCodelists>', code_urn("A:CL_GEO(2.0).NOLABEL"))
  expect_identical(
    quax_hierarchy(sdmx_message("2.1", body), language = "de"),
    hierarchy_frame(c(rep("A:HCL(1.0).H1", 6L), "A:HCL(1.0).H2"),
                    code = c("W", "EU", "NOLABEL", "MISSING", "X1", "Q", "W"),
                    codelist = c(rep("A:CL_GEO(2.0)", 4L), "B:CL_X(1.0)", NA,
                                 # an absent version is 1.0, which the message lacks
                                 "A:CL_GEO(1.0)"),
                    parent = c(NA, "W", "EU", "EU", "W", NA, NA),
                    level = c(1, 2, 3, 3, 2, 1, 1),
                    # a code without a name has "", one the list lacks NA
                    label = c("Welt", "Europe", "", NA, NA, NA, NA)))
})

test_that("2.0 code references resolve through the code list aliases, labels from Description", {
  body <- '
    <CodeLists>
      <CodeList agencyID="A" id="CL_SEX"><Code value="T"><Description xml:lang="en">Total</Description></Code>
        <Code value="F"><Description xml:lang="en">Female</Description></Code></CodeList>
    </CodeLists>
    <HierarchicalCodelists>
      <HierarchicalCodelist agencyID="A" id="HCL" version="3.0">
        <CodelistRef><AgencyID>A</AgencyID><CodelistID>CL_SEX</CodelistID><Alias>sex</Alias></CodelistRef>
        <CodelistRef><URN>urn:sdmx:org.sdmx.infomodel.codelist.Codelist=B:CL_AGE(2.0)</URN><Alias>age</Alias></CodelistRef>
        <Hierarchy id="H">
          <CodeRef><CodelistAliasRef>sex</CodelistAliasRef><CodeID>T</CodeID>
            <CodeRef><CodelistAliasRef>sex</CodelistAliasRef><CodeID>F</CodeID><LevelRef>L2</LevelRef></CodeRef>
            <CodeRef><URN>urn:sdmx:org.sdmx.infomodel.codelist.Code=A:CL_SEX(1.0).M</URN></CodeRef>
          </CodeRef>
          <CodeRef><CodelistAliasRef>age</CodelistAliasRef><CodeID>Y15</CodeID></CodeRef>
        </Hierarchy>
      </HierarchicalCodelist>
    </HierarchicalCodelists>'
  expect_identical(
    quax_hierarchy(sdmx_message("2.0", body)),
    hierarchy_frame("A:HCL(3.0).H", code = c("T", "F", "M", "Y15"),
                    codelist = c(rep("A:CL_SEX(1.0)", 3L), "B:CL_AGE(2.0)"),
                    parent = c(NA, "T", "T", NA), level = c(1, 2, 2, 1),
                    label = c("Total", "Female", NA, NA)))
})

test_that("a message without hierarchies gives no rows with the columns", {
  empty <- new_data_frame(list(hierarchy = character(), code = character(), codelist = character(),
                               parent = character(), level = integer(), label = character()))
  for (version in c("2.0", "2.1", "3.0", "3.1", NA)) {
    expect_identical(quax_hierarchy(sdmx_message(version, "<Codelists/>")), empty, info = version)
  }
  expect_identical(quax_hierarchy(quax_example()), empty)
  expect_error(quax_hierarchy(42), class = "quax_error_argument")
  expect_error(quax_hierarchy(quax_example(), language = c("en", "de")), class = "quax_error_argument")
})

test_that("corpus hierarchies of every version read alike", {
  skip_if_no_corpus()
  corpus <- function(path) file.path(corpus_dir(), path)

  # one hierarchical code list as 2.0 CodeRefs and as 2.1 HierarchicalCodes
  v20 <- quax_hierarchy(corpus("sdmxsource-java/ESTAT+HCL_SAMPLE+2.0.xml"))
  v21 <- quax_hierarchy(corpus("SDMXRI_WS_OF/sdmxv2.1-ESTAT+HCL_SAMPLE+2.0.xml"))
  expect_identical(v20, v21)
  expect_identical(nrow(v20), 59L)
  expect_identical(unique(v20$codelist), c("ECB:CL_AREAS(1.0)", "ECB:CL_COUNTRIES(1.0)"))
  expect_identical(unname(unlist(v20[3, c("code", "parent", "level")])), c("FR", "E1", "3"))

  # 2.0 with its code list in the message: every code has its label
  net <- quax_hierarchy(corpus("sdmxdotnet/HeirarchicalCodeListSample.xml"))
  expect_false(anyNA(net$label))
  expect_identical(net$label[1:2], c("North Atlantic Treaty Organization", "Austria"))

  # 2.1 by Ref to the code and by alias: the same codes
  ref <- quax_hierarchy(corpus("pysdmx/hierarchy.xml"))
  alias <- quax_hierarchy(corpus("pysdmx/hierarchy_alias.xml"))
  expect_identical(ref[c("code", "codelist", "parent", "level")], alias[c("code", "codelist", "parent", "level")])
  expect_identical(ref$code, c("A", "M"))

  # 3.0: codes of two lists by URN
  area <- quax_hierarchy(corpus("sdmx-test-data/HCL_TEST_AREA.xml"))
  expect_identical(area, hierarchy_frame(
    "SDMX:HCL_TEST_AREA(1.0)",
    code = c("4D", "B05", "B06", "B06_09", "1B", "C262", "C26", "C25"),
    codelist = rep(rep(c("ESTAT:CL_AREA(1.8)", "ESTAT:CL_ACTIVITY(1.6)"), c(1L, 3L)), 2L),
    parent = c(NA, "4D", "4D", "4D", NA, "1B", "1B", "1B"),
    level = rep(c(1, 2, 2, 2), 2L), label = NA_character_))

  # 3.1
  expect_identical(quax_hierarchy(corpus("pysdmx/reader__samples__hierarchy.xml"))[c("code", "parent", "level")],
                   new_data_frame(list(code = c("A", "M", "Q"), parent = c(NA, "A", NA), level = c(1L, 2L, 1L))))

  # a larger 2.1 message: every code has its list, parents are codes of the same hierarchy
  big <- quax_hierarchy(corpus("sdmx-test-data/hierarchicalcodelist-0.xml"))
  expect_identical(nrow(big), 2147L)
  expect_false(anyNA(big$codelist))
  expect_identical(is.na(big$parent), big$level == 1L)
})
