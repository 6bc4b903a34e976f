# quax_validate(): a data frame checked against its dataflow, one row per
# problem, in the order of the data's columns and rows.

# An SDMX-ML 2.1 dataflow QX:DF(1.0): FREQ (A, M), REF_AREA (A, B, EXT,
# which the dataflow's constraint leaves out), TIME_PERIOD; UNIT (EUR, USD)
# mandatory on the series (related to FREQ and REF_AREA), OBS_STATUS (A, E)
# mandatory on observations, DECIMALS mandatory on the data set, TITLE
# conditional on the series, NOTE related to FREQ and TIME_PERIOD; a
# measure OBS_VALUE of type Double.
validate_structure <- function() {
  str <- function(x) paste0("<str:", x, ">")
  concept <- function(id) sprintf('<str:ConceptIdentity><Ref agencyID="QX" maintainableParentID="CS" maintainableParentVersion="1.0" id="%s"/></str:ConceptIdentity>', id)
  coded <- function(list) sprintf('<str:LocalRepresentation><str:Enumeration><Ref agencyID="QX" id="%s" version="1.0"/></str:Enumeration></str:LocalRepresentation>', list)
  code_list <- function(id, codes) {
    sprintf('<str:Codelist agencyID="QX" id="%s" version="1.0"><com:Name xml:lang="en">%s</com:Name>%s</str:Codelist>', id, id,
            paste0('<str:Code id="', codes, '"><com:Name xml:lang="en">Code ', codes, '</com:Name></str:Code>', collapse = ""))
  }
  relation <- function(dims) paste0("<str:AttributeRelationship>", paste0('<str:Dimension><Ref id="', dims, '"/></str:Dimension>', collapse = ""),
                                    "</str:AttributeRelationship>")
  attribute <- function(id, status, relationship, representation = "") {
    sprintf('<str:Attribute id="%s" assignmentStatus="%s">%s%s%s</str:Attribute>', id, status, concept(id), representation, relationship)
  }
  ids <- c("FREQ", "REF_AREA", "TIME_PERIOD", "UNIT", "OBS_STATUS", "DECIMALS", "TITLE", "NOTE", "OBS_VALUE")
  paste0(
    '<mes:Structure xmlns:mes="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
    'xmlns:str="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/structure" ',
    'xmlns:com="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common"><mes:Header><mes:ID>V</mes:ID></mes:Header><mes:Structures>',
    '<str:Dataflows><str:Dataflow agencyID="QX" id="DF" version="1.0"><com:Name xml:lang="en">Flow</com:Name>',
    '<str:Structure><Ref agencyID="QX" id="DSD" version="1.0"/></str:Structure></str:Dataflow></str:Dataflows>',
    '<str:Codelists>', code_list("CL_FREQ", c("A", "M")), code_list("CL_AREA", c("A", "B", "EXT")),
    code_list("CL_UNIT", c("EUR", "USD")), code_list("CL_STATUS", c("A", "E")), '</str:Codelists>',
    '<str:Concepts><str:ConceptScheme agencyID="QX" id="CS" version="1.0"><com:Name xml:lang="en">C</com:Name>',
    paste0('<str:Concept id="', ids, '"><com:Name xml:lang="en">', ids, '</com:Name></str:Concept>', collapse = ""),
    '</str:ConceptScheme></str:Concepts>',
    '<str:DataStructures><str:DataStructure agencyID="QX" id="DSD" version="1.0"><com:Name xml:lang="en">D</com:Name>',
    '<str:DataStructureComponents><str:DimensionList id="DimensionDescriptor">',
    '<str:Dimension id="FREQ" position="1">', concept("FREQ"), coded("CL_FREQ"), '</str:Dimension>',
    '<str:Dimension id="REF_AREA" position="2">', concept("REF_AREA"), coded("CL_AREA"), '</str:Dimension>',
    '<str:TimeDimension id="TIME_PERIOD" position="3">', concept("TIME_PERIOD"), '</str:TimeDimension></str:DimensionList>',
    '<str:AttributeList id="AttributeDescriptor">',
    attribute("UNIT", "Mandatory", relation(c("FREQ", "REF_AREA")), coded("CL_UNIT")),
    attribute("OBS_STATUS", "Mandatory", '<str:AttributeRelationship><str:PrimaryMeasure><Ref id="OBS_VALUE"/></str:PrimaryMeasure></str:AttributeRelationship>',
              coded("CL_STATUS")),
    attribute("DECIMALS", "Mandatory", '<str:AttributeRelationship><str:None/></str:AttributeRelationship>'),
    attribute("TITLE", "Conditional", relation(c("FREQ", "REF_AREA"))),
    attribute("NOTE", "Conditional", relation(c("FREQ", "TIME_PERIOD"))),
    '</str:AttributeList><str:MeasureList id="MeasureDescriptor"><str:PrimaryMeasure id="OBS_VALUE">', concept("OBS_VALUE"),
    '<str:LocalRepresentation><str:TextFormat textType="Double"/></str:LocalRepresentation></str:PrimaryMeasure></str:MeasureList>',
    '</str:DataStructureComponents></str:DataStructure></str:DataStructures>',
    '<str:Constraints><str:ContentConstraint agencyID="QX" id="CC" version="1.0" type="Allowed"><com:Name xml:lang="en">CC</com:Name>',
    '<str:ConstraintAttachment><str:Dataflow><Ref agencyID="QX" id="DF" version="1.0"/></str:Dataflow></str:ConstraintAttachment>',
    '<str:CubeRegion include="false"><com:KeyValue id="REF_AREA"><com:Value>EXT</com:Value></com:KeyValue>',
    '<com:KeyValue id="TIME_PERIOD"><com:TimeRange><com:StartPeriod isInclusive="true">2000</com:StartPeriod></com:TimeRange></com:KeyValue>',
    '</str:CubeRegion></str:ContentConstraint></str:Constraints></mes:Structures></mes:Structure>')
}

# Two series of two periods each, valid.
valid_frame <- function() {
  frame(FREQ = c("A", "A", "M", "M"), REF_AREA = c("A", "A", "B", "B"), TIME_PERIOD = c("2020", "2021", "2020-01", "2020-02"),
        OBS_VALUE = c(1.5, NA, 3, 4), UNIT = c("EUR", "EUR", "USD", "USD"), OBS_STATUS = c("A", "E", "A", "A"),
        DECIMALS = c("1", "1", "1", "1"), TITLE = c("T1", "T1", NA, NA), NOTE = c("x", "y", NA, "z"))
}

no_problems <- function() {
  frame(row = integer(), column = character(), value = character(), problem = character(), message = character())
}

test_that("a valid frame has no problems, nor does the sample against its structure", {
  structure <- quax_read(validate_structure())
  expect_identical(quax_validate(valid_frame(), structure), no_problems())
  # What quax_data() adds (labels, dates, history) is no unknown column.
  extra <- valid_frame()
  extra$FREQ_label <- "Annual"
  extra$TIME_PERIOD_start <- as.Date("2020-01-01")
  extra$ACTION <- "Replace"
  expect_identical(quax_validate(extra, structure), no_problems())
  sample <- quax_data(quax_example("sdmx-data.xml"), labels = TRUE, structure = quax_example(), time = "both")
  expect_identical(quax_validate(sample, quax_example()), no_problems())
})

test_that("each kind of problem is found where it is, once per row, series or column", {
  structure <- quax_read(validate_structure())
  cases <- list(
    list(change = function(d) cbind(d, EXTRA = 1), row = NA, column = "EXTRA", value = NA, problem = "unknown column"),
    list(change = function(d) d[names(d) != "REF_AREA"], row = NA, column = "REF_AREA", value = NA, problem = "missing dimension"),
    list(change = function(d) { d$REF_AREA[3:4] <- "ZZ"; d }, row = 3:4, column = "REF_AREA", value = "ZZ", problem = "unknown code"),
    # A code of the list that the constraint leaves out.
    list(change = function(d) { d$REF_AREA[1:2] <- "EXT"; d }, row = 1:2, column = "REF_AREA", value = "EXT", problem = "not allowed"),
    # Attribute values of several codes are each looked up.
    list(change = function(d) { d$OBS_STATUS[2] <- "A;X"; d$OBS_STATUS[3] <- "A;E"; d }, row = 2L, column = "OBS_STATUS",
         value = "A;X", problem = "unknown code"),
    list(change = function(d) { d$TIME_PERIOD[4] <- "2020-01"; d }, row = 4L, column = NA, value = "M.B.2020-01",
         problem = "duplicate key"),
    list(change = function(d) { d$FREQ[2] <- NA; d }, row = 2L, column = "FREQ", value = NA, problem = "missing value"),
    list(change = function(d) { d$OBS_STATUS[3] <- NA; d }, row = 3L, column = "OBS_STATUS", value = NA, problem = "missing value"),
    # A series attribute given in one row of the series is given; in none, missing once.
    list(change = function(d) { d$UNIT <- c(NA, "EUR", NA, NA); d }, row = 3L, column = "UNIT", value = NA, problem = "missing value"),
    list(change = function(d) { d$DECIMALS <- NA_character_; d }, row = NA, column = "DECIMALS", value = NA, problem = "missing value"),
    list(change = function(d) d[names(d) != "UNIT"], row = NA, column = "UNIT", value = NA, problem = "missing value"),
    list(change = function(d) { d$OBS_VALUE <- c("1.5", "NaN", "n/a", "1e3"); d }, row = 3L, column = "OBS_VALUE",
         value = "n/a", problem = "not a number"),
    list(change = function(d) { d$TITLE[2] <- "T2"; d }, row = 2L, column = "TITLE", value = "T2", problem = "varies within series"),
    # A data set's value that differs within a series, reported at the
    # first row that differs from the series' first.
    list(change = function(d) { d$DECIMALS[3:4] <- c("2", "1"); d }, row = 4L, column = "DECIMALS", value = "1",
         problem = "varies within series")
  )
  for (case in cases) {
    out <- quax_validate(case$change(valid_frame()), structure)
    info <- paste(case$problem, case$column)
    expect_identical(out[c("row", "column", "value", "problem")],
                     frame(row = as.integer(case$row), column = rep(as.character(case$column), length(case$row)),
                           value = rep(as.character(case$value), length(case$row)),
                           problem = rep(case$problem, length(case$row))), info = info)
    expect_true(all(nzchar(out$message)), info = info)
  }
})

test_that("problems come by column (the data's order), then row, and name what they are", {
  d <- valid_frame()
  d$REF_AREA[4] <- "ZZ"
  d$FREQ[3] <- "Q"
  d$TIME_PERIOD[2] <- "2020"
  d$EXTRA <- TRUE
  out <- quax_validate(d, validate_structure())
  expect_identical(out$problem, c("unknown code", "unknown code", "unknown column", "duplicate key"))
  expect_identical(out$column, c("FREQ", "REF_AREA", "EXTRA", NA))
  expect_identical(out$row, c(3L, 4L, NA, 2L))
  expect_identical(out$message[c(2, 4)], c("\"ZZ\" is not a code of QX:CL_AREA(1.0), the code list of REF_AREA.",
                                            "Row 2 repeats the key A.A.2020 of row 1."))
})

test_that("a history frame may give a key once in each data set", {
  d <- valid_frame()[c(1, 1, 2), ]
  row.names(d) <- NULL
  d$ACTION <- c("Replace", "Delete", "Replace")
  expect_identical(nrow(quax_validate(d, validate_structure())), 0L)
  d$ACTION[2] <- "Replace"
  expect_identical(quax_validate(d, validate_structure())$problem, "duplicate key")
})

test_that("the dataflow is the one named, else the frame's own, and must be in the structure", {
  doc <- quax_example()
  sample <- quax_data(quax_example("sdmx-data.xml"))
  # The sample's structure holds four dataflows: the frame says which.
  expect_identical(quax_validate(sample, doc), no_problems())
  attr(sample, "dataflow") <- NULL
  expect_quax_error(quax_validate(sample, doc), "quax_error_argument", arg = "dataflow")
  expect_identical(quax_validate(sample, doc, dataflow = "QX:DF_PRICES"), no_problems())
  attr(sample, "dataflow") <- "QX:DF_OTHER(1.0)"
  expect_quax_error(quax_validate(sample, doc), "quax_error_not_found")
  expect_quax_error(quax_validate(list(a = 1), doc), "quax_error_argument", arg = "data")
  expect_quax_error(quax_validate(sample, 42), "quax_error_argument", arg = "structure")
  expect_quax_error(quax_validate(sample, doc, dataflow = NA_character_), "quax_error_argument", arg = "dataflow")
})

test_that("series attributes are read from each version's form of attachment", {
  # 2.0: attachmentLevel="Series"; 3.0: the ids of related dimensions.
  cases <- list(
    list(data = "sdmx-ml-v2_0/GenericSample.xml", structure = "sdmx-ml-v2_0/StructureSample.xml", attribute = "COLLECTION"),
    list(data = "sdmx-ml/Data - Simple Data Attributes/ECB_EXR.xml", structure = "sdmx-ml/Data Structure Definition/ECB_EXR.xml",
         attribute = "TITLE")
  )
  for (case in cases) {
    structure <- data_corpus_file(case$structure)
    d <- quax_data(data_corpus_file(case$data))
    before <- quax_validate(d, structure)
    expect_false("varies within series" %in% before$problem, info = case$data)
    d[[case$attribute]][2] <- "changed"
    after <- quax_validate(d, structure)
    expect_identical(after$row[after$problem == "varies within series"], 2L, info = case$data)
  }
})

test_that("faults of real messages are found against their structures", {
  root <- data_corpus_dir()
  skip_if_not(dir.exists(root), "the shared SDMX data corpus is not present")
  inventory <- utils::read.delim(file.path(root, "INVENTORY.tsv"), colClasses = "character", quote = "", na.strings = character())
  check <- function(file) {
    structure <- file.path(root, inventory$structure[inventory$file == file])
    quax_validate(quax_data(file.path(root, file), structure = structure), structure)
  }
  # Values of an integer measure written "nan", which no reader takes for
  # a number; ECB series without their mandatory TIME_FORMAT.
  out <- check("pysdmx/str_ser_group.xml")
  expect_identical(unique(out$value[out$problem == "not a number"]), "nan")
  out <- check("dlstats/ecb-data-SAFE-partial.xml")
  expect_identical(unique(out[c("column", "problem")]), frame(column = "TIME_FORMAT", problem = "missing value"))
  expect_identical(nrow(check("dlstats/eurostat-data-compact-2.0.xml")), 0L)
})
