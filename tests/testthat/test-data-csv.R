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

# The outcome of reading CSV bytes as a file, raw bytes and a string: a
# table, or the error's class, message and line.
csv_all_ways <- function(bytes) {
  path <- withr::local_tempfile(fileext = ".csv")
  writeBin(bytes, path)
  routes <- list(path = path, raw = bytes)
  if (!any(bytes == as.raw(0L))) routes$string <- rawToChar(bytes)
  lapply(routes, function(x) {
    tryCatch(quax_data(x), error = function(e) list(class(e)[[1]], conditionMessage(e), e$line))
  })
}

test_that("SDMX-CSV is read as written: byte-order mark, quoting, missing values", {
  plain <- "DATAFLOW,FREQ,OBS_VALUE,NOTE\nQX:DF(1.0),M,1.5,a\n"
  cases <- list(
    # A spreadsheet's byte-order mark, before a separator that is no comma.
    list("byte-order mark", c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(gsub(",", ";", plain))),
         frame(FREQ = "M", OBS_VALUE = 1.5, NOTE = "a")),
    # "" inside a quoted field is one quote, also across lines; a quoted
    # empty field is missing like an empty one.
    list("quotes", charToRaw(paste0("DATAFLOW,FREQ,OBS_VALUE,NOTE,EMPTY\n",
                                    "QX:DF(1.0),\"M\",\"1.5\",\"say \"\"hi\"\"\nthen \"\"\"\"\",\"\"\n",
                                    "QX:DF(1.0),\"\",,\"a,b\",\n")),
         frame(FREQ = c("M", NA), OBS_VALUE = c(1.5, NA), NOTE = c("say \"hi\"\nthen \"\"", "a,b"),
               EMPTY = c(NA_character_, NA))),
    # SDMX 3's explicit missing value and NaN are missing, in numbers and text.
    list("missing values", charToRaw("DATAFLOW,OBS_VALUE,OTHER\nQX:DF(1.0),#N/A,#N/A\nQX:DF(1.0),NaN,x\nQX:DF(1.0),2,\n"),
         frame(OBS_VALUE = c(NA, NA, 2), OTHER = c("#N/A", "x", NA))),
    list("blank lines", charToRaw("DATAFLOW,FREQ\r\n\r\nQX:DF(1.0),M\r\n\r\n"), frame(FREQ = "M"))
  )
  for (case in cases) {
    results <- csv_all_ways(case[[2]])
    for (route in names(results)) expect_identical(plain_frame(results[[route]]), case[[3]], label = paste(case[[1]], route))
  }
})

test_that("bytes that are no UTF-8, a NUL byte and rows longer than the header are errors naming the line", {
  head <- "DATAFLOW,FREQ,OBS_VALUE\nQX:DF(1.0),M,1\n"
  cases <- list(
    list(c(charToRaw(paste0(head, "QX:DF(1.0),")), as.raw(0xe9), charToRaw(",2\n")), 3, "bytes that are not UTF-8"),
    list(c(charToRaw(paste0(head, "QX:DF(1.0),\"a\nb")), as.raw(c(0xed, 0xa0, 0x80)), charToRaw("\",2\n")), 4,
         "bytes that are not UTF-8"),
    list(c(charToRaw(paste0(head, "QX:DF(1.0),A")), as.raw(0), charToRaw(",2\n")), 3, "a NUL byte"),
    list(charToRaw(paste0(head, "QX:DF(1.0),M,2,x,y\n")), 3, "line 3 has 5 fields, more than the 3 of the header"),
    list(charToRaw(paste0(head, "QX:DF(1.0),M,2,\n")), 3, "line 3 has 4 fields"),
    list(charToRaw(paste0(head, "QX:DF(1.0),\"M\n,2\n")), 3, "the quoted field that begins on line 3 has no closing quote")
  )
  for (case in cases) {
    for (result in csv_all_ways(case[[1]])) {
      expect_identical(result[[1]], "quax_error_xml", label = case[[3]])
      expect_match(result[[2]], case[[3]], fixed = TRUE, label = case[[3]])
      expect_identical(result[[3]], case[[2]], label = case[[3]])
    }
  }
  expect_error(quax_data(`Encoding<-`("DATAFLOW,A\nQX:DF(1.0),\xe9\n", "bytes")), "line 2 holds bytes", class = "quax_error_xml")
})

test_that("a header that gives a column twice is an error naming it", {
  cases <- list(
    list("DATAFLOW,FREQ,OBS_VALUE,FREQ\nQX:DF(1.0),M,1,Q\n", "FREQ"),
    # "ID: Name" makes ID_label, which a column of the file has already.
    list("DATAFLOW,FREQ: Frequency,FREQ_label\nQX:DF(1.0),M: Monthly,x\n", "FREQ_label")
  )
  for (case in cases) {
    cnd <- expect_quax_error(quax_data(case[[1]]), "quax_error_xml", columns = case[[2]])
    expect_match(conditionMessage(cnd), paste("the header gives the column", case[[2]]), fixed = TRUE)
  }
})

test_that("a compressed file cut short is an error, never a shorter table", {
  dir <- withr::local_tempdir()
  rows <- sprintf("QX:DF(1.0),M,%d,%d.5\n", 1:20000, 1:20000)
  csv <- charToRaw(paste0("DATAFLOW,FREQ,TIME_PERIOD,OBS_VALUE\n", paste(rows, collapse = "")))
  packed <- function(bytes, open) {
    path <- tempfile(tmpdir = dir)
    con <- open(path, "wb")
    writeBin(bytes, con)
    close(con)
    readBin(path, "raw", file.size(path))
  }
  path <- file.path(dir, "data.csv.gz")
  for (open in list(gzfile, bzfile, xzfile)) {
    whole <- packed(csv, open)
    writeBin(whole, path)
    expect_identical(nrow(quax_data(path)), 20000L)
    for (keep in c(length(whole) %/% 2, length(whole) - 1L, length(whole) - 9L)) {
      writeBin(whole[seq_len(keep)], path)
      expect_quax_error(quax_data(path), "quax_error_xml", info = keep)
    }
  }
  # Two gzip members one after the other are one file.
  split <- 200000L
  two <- c(packed(csv[seq_len(split)], gzfile), packed(csv[-seq_len(split)], gzfile))
  writeBin(two, path)
  expect_identical(nrow(quax_data(path)), 20000L)
  writeBin(head(two, -4L), path)
  expect_quax_error(quax_data(path), "quax_error_xml")
})

test_that("real SDMX-CSV files read as written", {
  skip_if_not(dir.exists(data_corpus_dir()), "the shared SDMX data corpus is not present")
  xhtml <- quax_data(file.path(data_corpus_dir(), "sdmx-test-data/example-15.csv"))$ATTR_1
  expect_identical(xhtml, c("<p>This is some \"xhtml\" with a line\nbreak</p>", "<p>This is some other \"xhtml\"</p>"))
  cpi <- quax_data(file.path(data_corpus_dir(), "sdmxsource/CsvCPI.csv"))
  expect_true(all(is.na(cpi$COMMENT)))
})

test_that("the CSV scanner gives the same answer whatever the pieces the bytes come in", {
  # A file is scanned as read, a megabyte at a time: a byte-order mark, a
  # character, a line end or a doubled quote may be cut anywhere.
  bytes <- c(as.raw(c(0xef, 0xbb, 0xbf)),
             charToRaw(enc2utf8("DATAFLOW;A;\"B\"\"\"\r\nQX:DF(1.0);\"\";\"x\r\ny\"\"\"\r\nQX:DF(1.0);caf\u00e9;\r\n")))
  whole <- .Call(quax_csv_scan, .Call(quax_csv_scanner), bytes, TRUE)
  expect_identical(whole[c("separator", "header", "escaped", "quoted_empty", "rows", "fault")],
                   list(separator = ";", header = c("DATAFLOW", "A", "B\""), escaped = c(FALSE, FALSE, TRUE),
                        quoted_empty = c(FALSE, TRUE, FALSE), rows = 2, fault = 0L))
  scanner <- .Call(quax_csv_scanner)
  for (byte in as.list(bytes)) .Call(quax_csv_scan, scanner, byte, FALSE)
  expect_identical(.Call(quax_csv_scan, scanner, raw(), TRUE), whole)
})
