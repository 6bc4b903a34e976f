# quax_data() on SDMX-JSON: the same table as SDMX-ML of the same content,
# values of every level on their rows, labels from the message's own names,
# and every fault of the input an error (or, for a value index, a warning)
# that says where.

corpus_json <- function(name) {
  data_corpus_file(file.path("json", name))
}

# One series structure: FREQ and TIME_PERIOD, OBS_VALUE, OBS_STATUS.
basic_structure <- json_structure(
  dimensions = list(series = list(json_comp("FREQ", c("M", "Q"), 0)),
                    observation = list(json_comp("TIME_PERIOD", c("2020-01", "2020-02"), 1))),
  attributes = list(observation = list(json_comp("OBS_STATUS", c("A", "E")))))

test_that("the bundled SDMX-JSON sample gives the SDMX-ML sample's table, with or without a structure", {
  json <- quax_example("sdmx-data.json")
  xml <- quax_example("sdmx-data.xml")
  expect_identical(quax_data(json), quax_data(xml))
  # The message links to QX:DF_PRICES(1.0), which the structure holds.
  expect_identical(quax_data(json, quax_example(), labels = TRUE, language = "fr"),
                   quax_data(xml, quax_example(), labels = TRUE, language = "fr"))
})

test_that("labels come from the message's own names without a structure", {
  out <- quax_data(quax_example("sdmx-data.json"), labels = TRUE, language = "de")
  expect_identical(names(out), c("FREQ", "FREQ_label", "REF_AREA", "REF_AREA_label", "INDICATOR",
                                 "INDICATOR_label", "TIME_PERIOD", "OBS_VALUE", "OBS_STATUS", "OBS_STATUS_label"))
  expect_identical(unique(out$REF_AREA_label), c("Quaxland", "Nord", "Süd"))
  expect_identical(out$OBS_STATUS_label[5], "Fehlender Wert")
  # A language the message lacks: English; a value with only a name: it.
  structure <- json_structure(
    dimensions = list(series = list(json_comp("FREQ", list(list(id = "M", names = list(fr = "Mensuel", en = "Monthly"))), 0)),
                      observation = list(json_comp("TIME_PERIOD", "2020-01", 1))),
    attributes = list(observation = list(json_comp("OBS_STATUS", list(list(id = "A", name = "Normal"),
                                                                      list(id = "E", names = list(fr = "Estimé"))))))
  )
  msg <- json_message(list(structure), list(list(series = list("0" = list(observations = list("0" = list(1, 1)))))))
  out <- quax_data(msg, labels = TRUE, language = "it")
  expect_identical(plain_frame(out), frame(FREQ = "M", FREQ_label = "Monthly", TIME_PERIOD = "2020-01", OBS_VALUE = 1,
                              OBS_STATUS = "E", OBS_STATUS_label = "Estimé"))
  expect_identical(quax_data(sub('[1,1]', '[1,0]', msg, fixed = TRUE), labels = TRUE)$OBS_STATUS_label, "Normal")
})

test_that("the 1.0 and 2.0 forms of one message give identical tables", {
  pairs <- list(c("sdmx1-ECB_EXR-ts.json", "json20-exr-time-series.json"),
                c("sdmx1-ECB_EXR-xs.json", "json20-exr-cross-section.json"),
                c("sdmx1-ECB_EXR-flat.json", "json20-exr-flat.json"))
  for (pair in pairs) {
    expect_identical(quax_data(corpus_json(pair[1])), quax_data(corpus_json(pair[2])), label = pair[2])
  }
  series <- quax_data(corpus_json("json20-exr-time-series.json"))
  expect_identical(plain_frame(series), frame(
    FREQ = rep("D", 4), CURRENCY = c("NZD", "NZD", "RUB", "RUB"), CURRENCY_DENOM = rep("EUR", 4),
    EXR_TYPE = rep("SP00", 4), EXR_SUFFIX = rep("A", 4), TIME_PERIOD = rep(c("2013-01-18", "2013-01-21"), 2),
    OBS_VALUE = c(1.5931, 1.5925, 40.3426, 40.3),
    TITLE = rep(c("New Zealand dollar (NZD)", "Russian rouble (RUB)"), each = 2), OBS_STATUS = rep("A", 4)))
  # A flat message has the same rows; a cross-section the same, in its order.
  expect_identical(quax_data(corpus_json("json20-exr-flat.json")), series)
  cross <- quax_data(corpus_json("json20-exr-cross-section.json"))
  expect_identical(cross[order(cross$CURRENCY), names(series)], series, ignore_attr = TRUE)
})

test_that("what is read of the corpus samples whose indexes are faulty", {
  # 2.0 delete: OBS_STATUS index 1 of its one value, on both rows that give one.
  expect_warning(out <- quiet_deletes(quax_data(corpus_json("json20-exr-action-delete.json"))),
                 "2 value indexes", class = "quax_warning_json_index")
  expect_identical(dim(out), c(3L, 8L))
  expect_false("OBS_STATUS" %in% names(out))
  # OECD: TIME_FORMAT declares no values but is given three indexes.
  expect_warning(out <- quax_data(corpus_json("sdmx1-OECD-data-PART2-all-all.json")),
                 "TIME_FORMAT, which has 0 values", class = "quax_warning_json_index")
  expect_identical(names(out), c("LOCATION", "IND", "PER", "GRD", "FLD", "MSR", "OBS_VALUE"))
  expect_identical(nrow(out), 7L)
  # Constructed sample: the flat data sets key series and observation
  # dimensions together; the "nodata" one puts its attributes where the
  # measure is, so OBS_VALUE is text.
  out <- quax_data(corpus_json("json20-constructed-sample-full.json"))
  expect_identical(nrow(out), 20L)
  expect_identical(out$CURRENCY[5:8], c("NZD", "NZD", "RUB", "RUB"))
  expect_type(out$OBS_VALUE, "character")
  # One-line: keys of 16 indexes for the 8 dimensions it declares.
  expect_error(quax_data(corpus_json("pysdmx-one_line_jsondata.json")), "16 indexes for 8 dimensions",
               class = "quax_error_xml")
})

test_that("a 2.0 message and the SDMX-ML of the bench generator give identical tables", {
  generator <- "../../bench/generate-data.R"
  if (!file.exists(generator)) skip("bench/generate-data.R is not present")
  gen <- new.env()
  sys.source(generator, envir = gen)
  dir <- withr::local_tempdir()
  paths <- file.path(dir, c("d.json", "d.xml", "s.xml"))
  gen$generate_data(paths[1], "json", series = 30, obs = 7)
  gen$generate_data(paths[2], "ss", series = 30, obs = 7)
  gen$generate_data_structure(paths[3])
  json <- quax_data(paths[1], structure = paths[3])
  expect_identical(json, quax_data(paths[2], structure = paths[3]))
  expect_identical(dim(json), c(210L, 11L))
  # Without the structure, SDMX-ML cannot tell series attributes from the
  # key; SDMX-JSON can, and puts them after the measure.
  plain <- quax_data(paths[1])
  xml <- quax_data(paths[2])
  expect_identical(plain_frame(plain)[names(xml)], plain_frame(xml))
  expect_identical(names(plain)[6:8], c("TIME_PERIOD", "OBS_VALUE", "UNIT"))
})

test_that("values of the data set, dimension groups, series and observations land on their rows", {
  structure <- json_structure(
    dimensions = list(dataSet = list(json_comp("FREQ", "M", 0)),
                      series = list(json_comp("REF_AREA", c("A", "B"), 1)),
                      observation = list(json_comp("TIME_PERIOD", c("2020-01", "2020-02"), 2))),
    attributes = list(dataSet = list(json_comp("UNIT", "EUR"), json_comp("SOURCE")),
                      dimensionGroup = list(json_comp("NOTE"), json_comp("CONF", list(list(id = "F", name = "Free")))),
                      series = list(json_comp("TITLE", list(list(value = "Area A"), list(name = "Area B"))),
                                    json_comp("NEVER", "X")),
                      observation = list(json_comp("COMMENT"), json_comp("OBS_STATUS", c("A", "E")))))
  sets <- list(
    list(attributes = list(0, list("S1", "S2")),
         dimensionGroupAttributes = list(":1:" = list(list(en = "only B", fr = "seulement B"), 0)),
         series = list("0" = list(attributes = list(0, NULL),
                                  observations = list("0" = list(1.5, NULL, 0), "1" = list(2, "late"))),
                       "1" = list(attributes = list(1),
                                  observations = list("1" = list("NaN", list("x", "y"), 1))))),
    list(series = list("1" = list(observations = list("0" = list(3))))))
  out <- quax_data(json_message(list(structure), sets))
  expect_identical(plain_frame(out), frame(
    FREQ = rep("M", 4), REF_AREA = c("A", "A", "B", "B"), TIME_PERIOD = c("2020-01", "2020-02", "2020-02", "2020-01"),
    OBS_VALUE = c(1.5, 2, NA, 3), UNIT = c("EUR", "EUR", "EUR", NA), SOURCE = c("S1;S2", "S1;S2", "S1;S2", NA),
    NOTE = c(NA, NA, "only B", NA), CONF = c(NA, NA, "F", NA), TITLE = c("Area A", "Area A", "Area B", NA),
    COMMENT = c(NA, "late", "x;y", NA), OBS_STATUS = c("A", NA, "E", NA)))
  # An attribute given no value is no column, unless the structure names it.
  expect_false("NEVER" %in% names(out))
  labelled <- quax_data(json_message(list(structure), sets), labels = TRUE)
  expect_identical(labelled$CONF_label, c(NA, NA, "Free", NA))
  expect_identical(setdiff(names(labelled), names(out)), c("FREQ_label", "REF_AREA_label", "UNIT_label", "CONF_label",
                                                          "OBS_STATUS_label"))
})

test_that("flat data sets, several measures and several structures", {
  flat <- json_structure(
    dimensions = list(observation = list(json_comp("REF_AREA", c("A", "B"), 0), json_comp("TIME_PERIOD", "2020", 1))),
    measures = list(json_comp("VALUE"), json_comp("FLAG", c("low", "high"))))
  seriesed <- json_structure(
    dimensions = list(series = list(json_comp("REF_AREA", c("C"), 0)),
                      observation = list(json_comp("TIME_PERIOD", c("2021", "2022"), 1))))
  sets <- list(
    list(structure = 1, series = list("0" = list(observations = list("0" = list(7))))),
    list(structure = 0, observations = list("1:0" = list(2.5, 1), "0:0" = list(1.25))),
    # A flat data set of a series structure keys both kinds of dimension.
    list(structure = 1, observations = list("0:1" = list(8))))
  out <- quax_data(json_message(list(flat, seriesed), sets))
  expect_identical(plain_frame(out), frame(REF_AREA = c("C", "B", "A", "C"), TIME_PERIOD = c("2021", "2020", "2020", "2022"),
                              VALUE = c(NA, 2.5, 1.25, NA), FLAG = c(NA, "high", NA, NA),
                              OBS_VALUE = c(7, NA, NA, 8)))
  # A data set without its own "structure" takes the structure listing it.
  listed <- seriesed
  listed$dataSets <- list(0)
  out <- quax_data(json_message(list(flat, listed), list(list(series = list("0" = list(observations = list("1" = list(9))))))))
  expect_identical(plain_frame(out), frame(REF_AREA = "C", TIME_PERIOD = "2022", OBS_VALUE = 9))
})

test_that("a series without observations is a row, as in SDMX-ML", {
  structure <- json_structure(
    dimensions = list(series = list(json_comp("FREQ", c("M", "Q", "A"), 0)),
                      observation = list(json_comp("TIME_PERIOD", "2020-01", 1))),
    attributes = list(series = list(json_comp("UNIT", "EUR"))))
  sets <- list(list(series = list("0" = list(attributes = list(0)),
                                  "1" = list(observations = stats::setNames(list(), character())),
                                  "2" = list(observations = list("0" = list(2))))))
  out <- quax_data(json_message(list(structure), sets))
  expect_identical(plain_frame(out), frame(FREQ = c("M", "Q", "A"), TIME_PERIOD = c(NA, NA, "2020-01"),
                                           OBS_VALUE = c(NA, NA, 2), UNIT = c("EUR", NA, NA)))
  # Such rows count toward the most rows a result may have (a data
  # frame's), past which the read stops before any column is made.
  read <- function(limit) native_call(.Call(quax_json_read, json_message(list(structure), sets), FALSE, NULL, limit))
  expect_identical(read(3)$rows, 3)
  for (limit in c(2, 1)) {
    err <- expect_error(read(limit), class = "quax_error_too_large", label = limit)
    expect_identical(conditionMessage(err), sprintf(
      "Too many rows: the data hold more than %d, the most a data frame can have.", limit))
  }
})

test_that("measures follow the SDMX-ML rule: double only when every value is a number", {
  # Each value as JSON writes it.
  read <- function(values) {
    structure <- json_structure(list(observation = list(json_comp("TIME_PERIOD", as.character(seq_along(values)), 0))))
    msg <- sub('"dataSets":[]', paste0('"dataSets":[{"observations":{',
                                       paste0('"', seq_along(values) - 1L, '":[', values, "]", collapse = ","), "}}]"),
               json_message(list(structure), list()), fixed = TRUE)
    quax_data(msg)$OBS_VALUE
  }
  expect_identical(read(c("1.5", '"2.5"', '"NaN"', "null", "1e400", "-3")), c(1.5, 2.5, NA, NA, Inf, -3))
  # Integers beyond a double's 53 bits, and beyond 64 bits, round once.
  expect_identical(read(c("12345678901234567890", "123456789012345678901234")),
                   c(12345678901234567890, 123456789012345678901234))
  # A text value makes the column text; numbers show in their shortest form,
  # integers as written on either side of 10^15.
  expect_identical(read(c("40.3000", '"C"', "1e-7", "7", "999999999999999", "1000000000000000", "-999999999999999",
                          "-1000000000000000", "12345678901234567890")),
                   c("40.3", "C", "1e-07", "7", "999999999999999", "1000000000000000", "-999999999999999",
                     "-1000000000000000", "12345678901234567890"))
  # An id that another structure gives its series: the series' value fills
  # its rows that have none, by the same rule.
  measured <- json_structure(list(observation = list(json_comp("TIME_PERIOD", c("1", "2"), 0))))
  for (value in list(list("4.5", 4.5), list("x", "x"))) {
    attributed <- json_structure(list(series = list(json_comp("REF_AREA", "A", 0)),
                                      observation = list(json_comp("TIME_PERIOD", c("1", "2"), 1))),
                                 attributes = list(series = list(json_comp("OBS_VALUE", value[[1]]))))
    sets <- list(list(structure = 0, observations = list("0" = list(1), "1" = list(NULL))),
                 list(structure = 1, series = list("0" = list(attributes = list(0),
                                                              observations = list("0" = list(), "1" = list(2))))))
    out <- quax_data(json_message(list(measured, attributed), sets))
    expected <- if (is.character(value[[2]])) c("1", NA, value[[2]], "2") else c(1, NA, value[[2]], 2)
    expect_identical(out$OBS_VALUE, expected)
  }
})

test_that("a data set's action and validity are data-set facts under SDMX-ML's names", {
  msg <- json_message(list(basic_structure), list(
    list(action = "Replace", validFrom = "2020-01-01T00:00:00Z", series = list("0" = list(observations = list("0" = list(1))))),
    list(action = "Delete", validTo = "2021-01-01T00:00:00Z", series = list("0" = list(observations = list("1" = list()))))))
  parts <- read_json_parts(list(route = "string", value = msg, path = NULL), NULL)
  refs <- parts$facts$kind == 2L & parts$facts$id != "structure"
  expect_identical(parts$facts$set[refs], c(1L, 1L, 2L, 2L))
  expect_identical(parts$facts$id[refs], c("action", "validFromDate", "action", "validToDate"))
  expect_identical(parts$facts$value[refs][c(1, 3)], c("Replace", "Delete"))
  expect_identical(parts$set_ends, c(1, 2))
  expect_warning(out <- quax_data(msg), class = "quax_warning_delete")
  expect_identical(out$OBS_VALUE, c(1, NA))
  # The history columns read them as for SDMX-ML.
  out <- quax_data(msg, history = TRUE)
  expect_identical(out[c("ACTION", "VALID_FROM", "VALID_TO")],
                   frame(ACTION = c("Replace", "Delete"), VALID_FROM = c("2020-01-01T00:00:00Z", NA),
                         VALID_TO = c(NA, "2021-01-01T00:00:00Z")))
})

test_that("the structure the message links to picks the data structure", {
  links <- list(
    list(list(rel = "dataflow", urn = "urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=QX:DF(1.0)"),
    list(rel = "datastructure", urn = "urn:sdmx:org.sdmx.infomodel.datastructure.DataStructure=QX:DSD(1.0)")),
    list(list(rel = "dataflow", href = "https://x.org/rest/dataflow/QX/DF/1.0")),
    list(list(rel = "datastructure", href = "https://x.org/rest/datastructure/QX/DSD/latest?references=none")))
  expected <- list(c("Dataflow", "QX", "DF", "1.0"), c("Dataflow", "QX", "DF", "1.0"), c("DataStructure", "QX", "DSD", ""))
  for (i in seq_along(links)) {
    s <- basic_structure
    s$links <- links[[i]]
    msg <- json_message(list(s), list(list(series = list("0" = list(observations = list("0" = list(1, 0)))))))
    ref <- read_json_parts(list(route = "string", value = msg, path = NULL), NULL)$reference
    expect_identical(unname(unlist(ref)), expected[[i]])
    out <- quax_data(msg, structure_30(dims = "FREQ", attrs = "OBS_STATUS"))
    expect_identical(names(out), c("FREQ", "TIME_PERIOD", "OBS_VALUE", "OBS_STATUS"))
  }
  # A wildcard names no one structure.
  expect_null(json_link_reference("https://x.org/rest/dataflow/all/DF/latest", "Dataflow"))
})

test_that("malformed, cut or misindexed JSON is an error naming where, never a part of the table", {
  msg <- json_message(list(basic_structure), list(list(series = list(
    "0" = list(observations = list("0" = list(1.5, 0), "1" = list(2.25)))))))
  cases <- list(
    list(substr(msg, 1L, nchar(msg) - 40L), "^Invalid JSON: .* at line 1, column [0-9]+\\.$"),
    list(paste0(msg, "\n\n ,"), "^Invalid JSON: .* at line 3, column 2\\.$"),
    list(sub('"0":[1.5', '"0":[1.5,,', msg, fixed = TRUE), "^Invalid JSON: "),
    list(sub('"1":[2.25]', '"1:0":[2.25]', msg, fixed = TRUE), "key \"1:0\" of data set 1 has 2 indexes for 1 dimension"),
    list(sub('"1":[2.25]', '"2":[2.25]', msg, fixed = TRUE), "gives no value of TIME_PERIOD, which has 2 values"),
    list(sub('"1":[2.25]', '"x":[2.25]', msg, fixed = TRUE), "gives no value of TIME_PERIOD"),
    list(sub('"series":{"0"', '"series":{"5"', msg, fixed = TRUE), "series key \"5\""),
    list(sub('"1":[2.25]', '"1":2.25', msg, fixed = TRUE), "observation \"1\" of data set 1 is not an array"),
    list(sub('"dataSets":[{', '"dataSets":[{"structure":3,', msg, fixed = TRUE), "refers to structure 4"),
    list(sub('"2020-01"', '"2020\\u000001"', msg, fixed = TRUE), "U\\+0000"),
    list(sub('"id":"FREQ",', "", msg, fixed = TRUE), "component of structure 1 has no id")
  )
  for (case in cases) {
    expect_error(quax_data(case[[1]]), case[[2]], class = "quax_error_xml", label = case[[2]])
  }
  # A file is parsed in place, which rewrites its strings; the place of a
  # fault is still counted in the input as written (escaped line feeds
  # before it are no lines).
  cut <- paste0(sub('"id":"FREQ"', '"id":"FREQ","name":"a\\nb\\nc"', msg, fixed = TRUE), "\n ,")
  expected <- tryCatch(quax_data(cut), error = conditionMessage)
  expect_match(expected, "at line 2, column 2.", fixed = TRUE)
  dir <- withr::local_tempdir()
  path <- file.path(dir, "cut.json")
  writeBin(charToRaw(cut), path)
  gz <- file.path(dir, "cut.json.gz")
  con <- gzfile(gz, "wb")
  writeBin(charToRaw(substr(cut, 1L, nchar(cut) - 60L)), con)
  close(con)
  expect_error(quax_data(path), expected, fixed = TRUE, class = "quax_error_xml")
  expect_error(quax_data(gz), tryCatch(quax_data(substr(cut, 1L, nchar(cut) - 60L)), error = conditionMessage),
               fixed = TRUE, class = "quax_error_xml")
  bad <- c(as.raw(0x7b), charToRaw('"a":"'), as.raw(0xff), charToRaw('"}'))
  expect_error(quax_data(bad), "^Invalid JSON: ", class = "quax_error_xml")
  # An attribute's index outside its values is read as missing, and said.
  w <- expect_warning(out <- quax_data(sub('[1.5,0]', '[1.5,7]', msg, fixed = TRUE)), class = "quax_warning_json_index")
  expect_identical(w$count, 1)
  expect_match(conditionMessage(w), "index 7 of OBS_STATUS, which has 2 values, in data set 1", fixed = TRUE)
  expect_false("OBS_STATUS" %in% names(out))
})

test_that("anything but SDMX-JSON data is refused, naming what it is", {
  cases <- list(
    list('{"meta":{},"data":{"dataflows":[],"codelists":[]}}', "an SDMX-JSON structure message"),
    list('{"meta":{"schema":"https://x.org/sdmx-json-structure-schema.json"},"data":{}}', "an SDMX-JSON structure message"),
    list('{"data":{"dataSets":[]}}', "SDMX-JSON data without the structure"),
    list('{"type":"FeatureCollection","features":[]}', 'its members: "type", "features"'),
    list("{}", "an empty object"),
    list(charToRaw("[1, 2]"), "JSON whose top level is an array")
  )
  for (case in cases) {
    err <- expect_error(quax_data(case[[1]]), class = "quax_error_xml", label = case[[2]])
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
    expect_match(conditionMessage(err), "^Not an SDMX data message: ")
  }
  err <- expect_error(quax_data('{"meta":{},"errors":[{"code":100,"title":"No results found","detail":"Nothing matches."}]}'),
                      class = "quax_error_sdmx")
  expect_identical(err[c("code", "text")], list(code = "100", text = "No results found: Nothing matches."))
})

test_that("every source reads the same JSON: path, compressed file, raw bytes, text of one line or several", {
  text <- readChar(quax_example("sdmx-data.json"), 1e6, useBytes = TRUE)
  expected <- quax_data(quax_example("sdmx-data.xml"))
  dir <- withr::local_tempdir()
  gz <- file.path(dir, "data.json.gz")
  con <- gzfile(gz, "wb")
  writeBin(charToRaw(text), con)
  close(con)
  bom <- file.path(dir, "bom.json")
  writeBin(c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(text)), bom)
  sources <- list(quax_example("sdmx-data.json"), gz, paste0("file://", quax_example("sdmx-data.json")),
                  charToRaw(text), text, gsub("\n *", "", text), c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(text)), bom)
  for (i in seq_along(sources)) expect_identical(quax_data(sources[[i]]), expected, label = i)
  # A string R knows as Latin-1 is read as the text it holds.
  Encoding(text) <- "UTF-8"
  latin <- iconv(text, "UTF-8", "latin1")
  expect_identical(Encoding(latin), "latin1")
  expect_identical(quax_data(latin, labels = TRUE, language = "de"), quax_data(text, labels = TRUE, language = "de"))
})

test_that("a service's SDMX-JSON is read, and a query in JSON asks for its generation's media type", {
  body <- readBin(quax_example("sdmx-data.json"), "raw", 1e6)
  service <- recording_service(list(
    DF_PRICES = list(type = "application/vnd.sdmx.data+json;version=2.0.0", body = body),
    plain = list(type = "application/json", body = body)))
  expected <- quax_data(quax_example("sdmx-data.xml"))
  expect_identical(quax_data(quax_data_query(service$url, "QX:DF_PRICES", format = "json", api = "2")), expected)
  expect_identical(quax_data(quax_data_query(service$url, "QX:DF_PRICES", format = "json")), expected)
  expect_identical(quax_data(paste0(service$url, "/plain")), expected)
  accepts <- vapply(service$requests(), `[[`, "", "accept")
  expect_identical(accepts[1:2], c("application/vnd.sdmx.data+json;version=2.0.0",
                                   "application/vnd.sdmx.data+json;version=1.0.0"))
  expect_match(accepts[3], "application/vnd.sdmx.data+json;version=2.0.0;q=", fixed = TRUE)
})

test_that("a service's SDMX-JSON error answer is read as an SDMX error", {
  error <- '{"meta":{},"errors":[{"code":100,"title":"No results found"}]}'
  service <- recording_service(list(
    nothing = list(status = 404L, type = "application/vnd.sdmx.data+json;version=2.0.0", body = error),
    busy = list(status = 500L, type = "application/json", body = '{"errors":[{"code":500,"detail":"Try later"}]}')))
  err <- expect_error(quax_data(paste0(service$url, "/nothing")), class = "quax_error_no_data")
  expect_s3_class(err, "quax_error_sdmx")
  expect_identical(err[c("code", "text")], list(code = "100", text = "No results found"))
  err <- expect_error(quax_data(paste0(service$url, "/busy")), class = "quax_error_http_500")
  expect_match(conditionMessage(err), "SDMX error 500: Try later", fixed = TRUE)
})

test_that("an interrupt stops a JSON read while it parses or walks, and leaves no file open", {
  # About 40 MB of observations: the parse looks for an interrupt every
  # 4 MB, the walk and the columns every 16,384 rows.
  path <- withr::local_tempfile(fileext = ".json")
  obs <- paste(rep('"0":[1.25,0]', 1000), collapse = ",")
  con <- file(path, "w")
  cat('{"data":{"structures":[', to_json(basic_structure),
      '],"dataSets":[{"series":{"0":{"observations":{', file = con, sep = "")
  writeLines(rep(obs, 2999), con, sep = ",")
  cat(obs, "}}}}]}}", file = con, sep = "")
  close(con)
  read <- function() .Call(quax_json_read, path, TRUE, NULL, max_data_rows)
  expect_native_time_limit(read)
  expect_identical(read()$rows, 3e6)
})
