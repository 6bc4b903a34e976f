# Series keys checked against the dataflow's data structure, and their two
# spellings.

test_that("quax_key() gives every non-time dimension in structure order, with the codes asked for", {
  key <- quax_key(quax_example(), "QX:DF_PRICES", REF_AREA = c("QX_S", "QX_N", "QX_S"),
                  FREQ = "M", INDICATOR = NULL)
  expect_identical(key, structure(list(FREQ = "M", REF_AREA = c("QX_S", "QX_N"),
                                       INDICATOR = character()),
                                  dataflow = "QX:DF_PRICES", class = "quax_key"))
  expect_output(print(key), "<quax_key> FREQ.REF_AREA.INDICATOR\nM.QX_S+QX_N.", fixed = TRUE)

  cases <- list(
    list(list(FREQ = c("M", "Q"), INDICATOR = "CPI_FOOD"), "M+Q..CPI_FOOD", "M,Q.*.CPI_FOOD"),
    list(list(REF_AREA = character()), "..", "*.*.*"),
    list(list(INDICATOR = "CPI_TOTAL", REF_AREA = "QX_C"), ".QX_C.CPI_TOTAL", "*.QX_C.CPI_TOTAL")
  )
  for (case in cases) {
    key <- do.call(quax_key, c(list(quax_example(), "QX:DF_PRICES"), case[[1]]))
    expect_identical(format(key), case[[2]])
    expect_identical(format(key, api = "2"), case[[3]])
  }
})

test_that("quax_key() checks codes against the code list as the constraints narrow it", {
  doc30 <- quax_example("sdmx-structure-3.0.xml")
  # The dataflow's constraint allows only M; the other dataflow of the
  # same structure has every code of the list.
  expect_error(quax_key(doc30, "DF_ENERGY_M", FREQ = "A"), class = "quax_error_argument")
  expect_identical(format(quax_key(doc30, "DF_ENERGY", FREQ = "A")), "A.")
  # Neither an uncoded dimension nor one whose code list is only a stub
  # (marked so, without its codes) can be checked: any code goes.
  stub <- sub('<str:Codelist id="CL_AREA" agencyID="QX" version="1.1"',
              '<str:Codelist id="CL_AREA" agencyID="QX" version="1.1" isExternalReference="true"',
              paste(readLines(quax_example(), encoding = "UTF-8"), collapse = "\n"), fixed = TRUE)
  stub <- gsub('(?s)<str:Code id="[^"]*" urn="[^"]*CL_AREA\\(1\\.1\\)[^"]*">.*?</str:Code>', "", stub, perl = TRUE)
  expect_identical(format(quax_key(stub, "DF_PRICES", REF_AREA = "ANYWHERE", INDICATOR = "X_1")),
                   ".ANYWHERE.X_1")
})

test_that("quax_key() refuses what is no key, naming the argument and what is wrong", {
  doc <- quax_read(quax_example())
  cases <- list(
    list(list("M"), "...", "named by its dimension"),
    list(list(REGION = "QX"), "REGION", "`REGION` is no dimension of dataflow DF_PRICES; its dimensions are FREQ, REF_AREA, INDICATOR."),
    list(list(TIME_PERIOD = "2020"), "TIME_PERIOD", "`start` and `end`"),
    # EXT is in the code list but the dataflow's constraint leaves it out.
    list(list(REF_AREA = c("QX", "EXT", "XX")), "REF_AREA",
         "\"EXT\", \"XX\" are not allowed for `REF_AREA` in dataflow DF_PRICES (code list QX:CL_AREA(1.1), after its constraints)."),
    list(list(FREQ = "A"), "FREQ", "\"A\" is not allowed for `FREQ`"),
    list(list(FREQ = 1), "FREQ", "character vector of codes"),
    list(list(FREQ = c("M", NA)), "FREQ", "character vector of codes"),
    list(list(INDICATOR = "CPI.TOTAL"), "INDICATOR", "cannot be part of a key"),
    list(list(INDICATOR = "A+B"), "INDICATOR", "cannot be part of a key"),
    list(list(FREQ = "M", FREQ = "Q"), "FREQ", "more than once")
  )
  for (case in cases) {
    err <- expect_error(do.call(quax_key, c(list(doc, "DF_PRICES"), case[[1]])),
                        class = "quax_error_argument")
    expect_identical(err$arg, case[[2]])
    expect_true(grepl(case[[3]], conditionMessage(err), fixed = TRUE), label = conditionMessage(err))
  }
  expect_error(format(quax_key(doc, "DF_PRICES"), api = "3"), "`api` must be")
})
