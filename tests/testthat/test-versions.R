# SDMX versions: quax_version() and the version table, the bundled samples
# and corpus messages of 2.0, 2.1 and 3.x.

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

test_that("every version writes every field of the table, none of them empty", {
  fields <- names(sdmx_versions[["2.1"]])
  for (version in names(sdmx_versions)) {
    terms <- sdmx_versions[[version]]
    expect_setequal(names(terms), fields)
    expect_true(all(lengths(terms) > 0L), info = version)
    expect_true(terms$reference_form %in% c("ref", "urn", "key_family"), info = version)
    expect_true(terms$component_form %in% c("children", "attributes"), info = version)
    expect_true(terms$structure_holder %in% c("child", "dataflow"), info = version)
    expect_true(terms$category_flows %in% c("categorisations", "listed"), info = version)
    expect_true(terms$included_form %in% c("ref", "children", "none"), info = version)
    expect_true(all(terms$code_lists[, "parent_from"] %in% c("none", "attribute", "text", "path_attribute")),
                info = version)
  }
  # 3.1 reads like 3.0 but for its namespace
  differ <- names(Filter(isFALSE, Map(identical, sdmx_versions[["3.0"]], sdmx_versions[["3.1"]])))
  expect_identical(differ, "namespace")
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
  expect_setequal(quax_example(NULL), c("sdmx-data.json", "sdmx-data.xml", "sdmx-structure-2.0.xml", "sdmx-structure-3.0.xml", "sdmx-structure.xml"))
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
