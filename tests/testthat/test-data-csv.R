# quax_data() on SDMX-CSV: read by fread(), the structure columns dropped,
# empty fields missing, and with a structure the same table as SDMX-ML.

test_that("SDMX-CSV 1.0 and 2.0 give the SDMX-ML table when both are aligned to the structure", {
  structure <- structure_30(attrs = c("UNIT", "OBS_STATUS"))
  xml <- data_message("ss30", paste0(
    '<Series FREQ="M" REF_AREA="A" UNIT="U"><Obs TIME_PERIOD="2020-01" OBS_VALUE="1.5" OBS_STATUS="A"/>',
    '<Obs TIME_PERIOD="2020-02" OBS_VALUE="NaN"/></Series>',
    '<Series FREQ="M" REF_AREA="B"><Obs TIME_PERIOD="2020-01" OBS_VALUE="01"/></Series>'))
  csv10 <- paste0("DATAFLOW,REF_AREA,FREQ,TIME_PERIOD,OBS_VALUE,OBS_STATUS,UNIT\n",
                  "QX:DF(1.0),A,M,2020-01,1.5,A,U\n",
                  "QX:DF(1.0),A,M,2020-02,,,U\n",
                  "QX:DF(1.0),B,M,2020-01,01,,\n")
  csv20 <- paste0("STRUCTURE;STRUCTURE_ID;ACTION;FREQ;REF_AREA;TIME_PERIOD;OBS_VALUE;UNIT;OBS_STATUS\n",
                  "dataflow;QX:DF(1.0);I;M;A;2020-01;1.5;U;A\n",
                  "dataflow;QX:DF(1.0);I;M;A;2020-02;;U;\n",
                  "dataflow;QX:DF(1.0);I;M;B;2020-01;01;;\n")
  from_xml <- quax_data(xml, structure)
  expect_identical(from_xml$OBS_VALUE, c(1.5, NA, 1))
  path <- withr::local_tempfile(fileext = ".csv")
  con <- gzfile(path, "wb")
  writeLines(csv20, con, sep = "")
  close(con)
  for (csv in list(csv10, csv20, charToRaw(csv10), path)) {
    expect_identical(quax_data(csv, structure), from_xml)
  }
  expect_identical(quax_data(csv20, structure, labels = TRUE),
                   quax_data(xml, structure, labels = TRUE))
})

test_that("without a structure the file's columns stay in its order", {
  csv <- paste0("STRUCTURE,STRUCTURE_ID,ACTION,B_DIM,A_DIM,OBS_VALUE,NOTE\n",
                "dataflow,QX:DF(1.0),I,01,x,1e3,\"a, b\"\n",
                "dataflow,QX:DF(1.0),I,02,,INF,\n")
  expect_identical(plain_frame(quax_data(csv)), frame(B_DIM = c("01", "02"), A_DIM = c("x", NA), OBS_VALUE = c(1000, Inf),
                                         NOTE = c("a, b", NA)))
  # A measure with a value that is no number stays text.
  expect_identical(quax_data(sub("1e3", "\"12,4\"", csv, fixed = TRUE))$OBS_VALUE, c("12,4", "INF"))
  # No rows: the columns of the header.
  expect_identical(quax_data("DATAFLOW,FREQ,OBS_VALUE\n"), frame(FREQ = character(), OBS_VALUE = double()))
})

test_that("a header \"ID: Name\" gives the codes and a label column", {
  csv <- paste0("STRUCTURE[|];STRUCTURE_ID;ACTION;DIM_1: Dimension 1;OBS_VALUE: Observation value;ATTR_1: Attribute 1\n",
                "dataflow;ESTAT:NA_MAIN(1.6.0): Main aggregates;I;A: Value A: more;12.4;Y: Yes\n",
                "dataflow;ESTAT:NA_MAIN(1.6.0): Main aggregates;I;B;10.8;\n")
  expect_identical(plain_frame(quax_data(csv)), frame(DIM_1 = c("A", "B"), DIM_1_label = c("Value A: more", NA),
                                         OBS_VALUE = c(12.4, 10.8), OBS_VALUE_label = c(NA_character_, NA),
                                         ATTR_1 = c("Y", NA), ATTR_1_label = c("Yes", NA)))
})

test_that("the bundled sample reads alike as SDMX-ML and as SDMX-CSV", {
  xml <- quax_data(quax_example("sdmx-data.xml"), quax_example())
  csv <- paste0("DATAFLOW,", paste(names(xml), collapse = ","), "\n",
                paste0("QX:DF_PRICES(1.0),", apply(format(xml, trim = TRUE), 1, paste, collapse = ","), collapse = "\n"))
  csv <- gsub(",NA(,|$)", ",NaN\\1", csv)
  expect_identical(quax_data(csv, quax_example()), xml)
})
