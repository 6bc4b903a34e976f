# SDMX URNs split into their parts.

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

  # the error lists every value that is not a URN, as written
  cnd <- expect_quax_error(
    quax_urn(c(urns[1], "DSD_BOP", NA, paste0(" ", urns[2]), "urn:sdmx:org.sdmx.infomodel.codelist.Codelist=QX:CL")),
    "quax_error_argument", arg = "urn")
  expect_identical(conditionMessage(cnd), paste0(
    'Not SDMX URNs: "DSD_BOP", NA, " ', urns[2], '", "urn:sdmx:org.sdmx.infomodel.codelist.Codelist=QX:CL".'))
  expect_quax_error(quax_urn("x"), "quax_error_argument", arg = "urn")
  # an agency named without its scheme, and a version in mismatched brackets
  cnd <- expect_quax_error(
    quax_urn(c("urn:sdmx:org.sdmx.infomodel.base.Agency=BIS", paste0(prefix, "codelist.Codelist=QX:CL(1.0]"))),
    "quax_error_argument", arg = "urn")
  expect_match(conditionMessage(cnd), "^Not SDMX URNs: ")
  expect_quax_error(quax_urn(factor(urns[1])), "quax_error_argument", arg = "urn")
})
