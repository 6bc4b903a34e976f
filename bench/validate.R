# quax_validate() and quax_write_csv() on the data family's message of
# 1,000,000 observations (bench/generate-data.R: 10,000 series x 100, 5
# key dimensions, 3 series attributes, TIME_PERIOD, OBS_VALUE, 1
# observation attribute), read by quax_data(), against a structure written
# here that makes every check work: a code list for each dimension and the
# two coded attributes, a constraint on FREQ and REF_AREA, mandatory
# attributes of the series and the observations, and a Double measure.
# Baselines in the same rounds: unique() of the key columns (the least a
# check of each distinct value does) and data.table::fwrite() of the same
# frame (which writes numbers with 15 significant digits, not exactly).
# The frame as quax_data() gives it, and the same frame with plain
# character columns.
bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
source(file.path(bench_dir, "generate-data.R"), local = TRUE)
bench_begin("validate", runs = 5L, needs = "data.table")

series <- scaled(10000)
ss <- generate_once(file.path(opt$out, sprintf("data-ss-%d.xml", series * 100L)),
                    function(tmp) generate_data(tmp, "ss", series = series))

# The structure of that content (dataflow QX:DF_BENCH), with what the
# checks read.
validate_structure <- function(path) {
  keys <- .data_keys(0:9999)
  codes <- list(CL_FREQ = unique(keys$FREQ), CL_AREA = unique(keys$REF_AREA), CL_SECTOR = unique(keys$SECTOR),
                CL_ITEM = unique(keys$ITEM), CL_ADJUST = unique(keys$ADJUST), CL_UNIT = c("EUR", "USD", "PC"),
                CL_STATUS = c("A", "E", "P"))
  dims <- c(FREQ = "CL_FREQ", REF_AREA = "CL_AREA", SECTOR = "CL_SECTOR", ITEM = "CL_ITEM", ADJUST = "CL_ADJUST")
  concept <- function(id) sprintf('<str:ConceptIdentity><Ref agencyID="QX" maintainableParentID="CS_BENCH" maintainableParentVersion="1.0" id="%s"/></str:ConceptIdentity>', id)
  enum <- function(list) sprintf('<str:LocalRepresentation><str:Enumeration><Ref agencyID="QX" id="%s" version="1.0"/></str:Enumeration></str:LocalRepresentation>', list)
  series_level <- paste0("<str:AttributeRelationship>", paste0('<str:Dimension><Ref id="', names(dims), '"/></str:Dimension>', collapse = ""),
                         "</str:AttributeRelationship>")
  attribute <- function(id, status, relation, representation = "") {
    sprintf('<str:Attribute id="%s" assignmentStatus="%s">%s%s%s</str:Attribute>', id, status, concept(id), representation, relation)
  }
  ids <- c(names(dims), "TIME_PERIOD", "OBS_VALUE", "UNIT", "DECIMALS", "TITLE", "OBS_STATUS")
  text <- paste0(
    '<?xml version="1.0" encoding="UTF-8"?>\n<mes:Structure xmlns:mes="', .data_ns[["mes"]],
    '" xmlns:str="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/structure" xmlns:com="', .data_ns[["com"]],
    '"><mes:Header><mes:ID>VALIDATE</mes:ID></mes:Header><mes:Structures>',
    '<str:Dataflows><str:Dataflow agencyID="QX" id="DF_BENCH" version="1.0"><com:Name xml:lang="en">Bench</com:Name>',
    '<str:Structure><Ref agencyID="QX" id="DSD_BENCH" version="1.0"/></str:Structure></str:Dataflow></str:Dataflows>',
    '<str:Codelists>',
    paste0(vapply(names(codes), function(id) {
      sprintf('<str:Codelist agencyID="QX" id="%s" version="1.0"><com:Name xml:lang="en">%s</com:Name>%s</str:Codelist>', id, id,
              paste0('<str:Code id="', codes[[id]], '"><com:Name xml:lang="en">', codes[[id]], '</com:Name></str:Code>', collapse = ""))
    }, ""), collapse = ""),
    '</str:Codelists><str:Concepts><str:ConceptScheme agencyID="QX" id="CS_BENCH" version="1.0"><com:Name xml:lang="en">C</com:Name>',
    paste0('<str:Concept id="', ids, '"><com:Name xml:lang="en">', ids, '</com:Name></str:Concept>', collapse = ""),
    '</str:ConceptScheme></str:Concepts><str:DataStructures>',
    '<str:DataStructure agencyID="QX" id="DSD_BENCH" version="1.0"><com:Name xml:lang="en">Bench</com:Name>',
    '<str:DataStructureComponents><str:DimensionList id="DimensionDescriptor">',
    paste0('<str:Dimension id="', names(dims), '" position="', seq_along(dims), '">', vapply(names(dims), concept, ""),
           enum(dims), '</str:Dimension>', collapse = ""),
    '<str:TimeDimension id="TIME_PERIOD" position="6">', concept("TIME_PERIOD"), '</str:TimeDimension></str:DimensionList>',
    '<str:AttributeList id="AttributeDescriptor">',
    attribute("UNIT", "Mandatory", series_level, enum("CL_UNIT")),
    attribute("DECIMALS", "Mandatory", series_level),
    attribute("TITLE", "Conditional", series_level),
    attribute("OBS_STATUS", "Mandatory", '<str:AttributeRelationship><str:PrimaryMeasure><Ref id="OBS_VALUE"/></str:PrimaryMeasure></str:AttributeRelationship>',
              enum("CL_STATUS")),
    '</str:AttributeList><str:MeasureList id="MeasureDescriptor"><str:PrimaryMeasure id="OBS_VALUE">', concept("OBS_VALUE"),
    '<str:LocalRepresentation><str:TextFormat textType="Double"/></str:LocalRepresentation></str:PrimaryMeasure></str:MeasureList>',
    '</str:DataStructureComponents></str:DataStructure></str:DataStructures>',
    '<str:Constraints><str:ContentConstraint agencyID="QX" id="CC_BENCH" version="1.0" type="Allowed"><com:Name xml:lang="en">CC</com:Name>',
    '<str:ConstraintAttachment><str:Dataflow><Ref agencyID="QX" id="DF_BENCH" version="1.0"/></str:Dataflow></str:ConstraintAttachment>',
    '<str:CubeRegion include="true"><com:KeyValue id="FREQ">', paste0("<com:Value>", codes$CL_FREQ, "</com:Value>", collapse = ""),
    '</com:KeyValue><com:KeyValue id="REF_AREA">', paste0("<com:Value>", codes$CL_AREA, "</com:Value>", collapse = ""),
    '</com:KeyValue></str:CubeRegion></str:ContentConstraint></str:Constraints></mes:Structures></mes:Structure>\n')
  writeBin(charToRaw(text), path)
}
structure_path <- generate_once(file.path(opt$out, "validate-structure.xml"), validate_structure)
structure <- quax_read(structure_path)

data <- quax_data(ss)
plain <- data
for (name in names(plain)) plain[[name]] <- plain[[name]][seq_len(nrow(plain))]
stopifnot(nrow(quax_validate(data, structure)) == 0L, identical(quax_validate(plain, structure), quax_validate(data, structure)))
key <- c("FREQ", "REF_AREA", "SECTOR", "ITEM", "ADJUST", "TIME_PERIOD")
out <- tempfile(fileext = ".csv")
flow <- "QX:DF_BENCH(1.0)"
stopifnot(identical(quax_data(quax_write_csv(data, out, dataflow = flow))$OBS_VALUE, data$OBS_VALUE))

for (frame in c("data", "plain")) {
  d <- get(frame)
  record_group(frame, list(
    "quax_validate()" = function() quax_validate(d, structure),
    "unique() of the key columns" = function() lapply(d[key], unique),
    "quax_write_csv()" = function() quax_write_csv(d, out, dataflow = flow),
    "data.table::fwrite()" = function() data.table::fwrite(d, out)))
}
unlink(out)

put("The data family's StructureSpecific message of %s observations read by `quax_data()` (\"data\": its character columns as the reader makes them) and the same frame with plain character columns (\"plain\"); a structure with code lists for the 5 dimensions and 2 attributes, a constraint, mandatory series and observation attributes and a Double measure.",
    format(series * 100, big.mark = ",", scientific = FALSE))
put_time_tables()
put_targets(list(
  ratio_of("quax_validate() / unique() of the key columns <= 4", "quax_validate()", "data",
           "unique() of the key columns", "data", "<=", 4),
  ratio_of("quax_write_csv() / fwrite() <= 4", "quax_write_csv()", "data", "data.table::fwrite()", "data", "<=", 4)))
put_ratios(list(
  ratio_of("plain columns: quax_validate() / unique() of the key columns", "quax_validate()", "plain",
           "unique() of the key columns", "plain"),
  ratio_of("plain columns: quax_write_csv() / fwrite()", "quax_write_csv()", "plain", "data.table::fwrite()", "plain")))
bench_end()
