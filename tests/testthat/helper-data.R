# Data messages for the quax_data() tests, written from one description of
# series and observations in each format, so that a test can ask every
# format for the same table.

ns_message <- c(
  "2.0" = "http://www.SDMX.org/resources/SDMXML/schemas/v2_0/message",
  "2.1" = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message",
  "3.0" = "http://www.sdmx.org/resources/sdmxml/schemas/v3_0/message"
)
ns_common <- "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common"

# A series: its key, its attributes and its observations, each a list of
# (dim = value at the observation dimension, value = OBS_VALUE or NULL,
# attrs = named values).
data_series <- function(key, obs, attrs = character()) list(key = key, attrs = attrs, obs = obs)
data_obs <- function(dim, value = NULL, attrs = character()) list(dim = dim, value = value, attrs = attrs)

xml_attrs <- function(values) {
  if (!length(values)) return("")
  paste0(" ", names(values), "=\"", values, "\"", collapse = "")
}

# Structure-specific (2.1, 3.0) and 2.0 Compact series.
ss_series <- function(s, obs_dim = "TIME_PERIOD") {
  obs <- vapply(s$obs, function(o) {
    values <- c(stats::setNames(o$dim, obs_dim), if (!is.null(o$value)) c(OBS_VALUE = o$value), o$attrs)
    sprintf("<Obs%s/>", xml_attrs(values))
  }, "")
  sprintf("<Series%s>%s</Series>", xml_attrs(c(s$key, s$attrs)), paste(obs, collapse = ""))
}

generic_values <- function(values, holder, id = "id") {
  if (!length(values)) return("")
  sprintf("<g:%s>%s</g:%s>", holder,
          paste0("<g:Value ", id, "=\"", names(values), "\" value=\"", values, "\"/>", collapse = ""), holder)
}

generic21_series <- function(s) {
  obs <- vapply(s$obs, function(o) {
    paste0("<g:Obs><g:ObsDimension value=\"", o$dim, "\"/>",
           if (!is.null(o$value)) paste0("<g:ObsValue value=\"", o$value, "\"/>"),
           generic_values(o$attrs, "Attributes"), "</g:Obs>")
  }, "")
  paste0("<g:Series>", generic_values(s$key, "SeriesKey"), generic_values(s$attrs, "Attributes"),
         paste(obs, collapse = ""), "</g:Series>")
}

generic20_series <- function(s) {
  obs <- vapply(s$obs, function(o) {
    paste0("<g:Obs><g:Time>", o$dim, "</g:Time>",
           if (!is.null(o$value)) paste0("<g:ObsValue value=\"", o$value, "\"/>"),
           generic_values(o$attrs, "Attributes", "concept"), "</g:Obs>")
  }, "")
  paste0("<g:Series>", generic_values(s$key, "SeriesKey", "concept"),
         generic_values(s$attrs, "Attributes", "concept"), paste(obs, collapse = ""), "</g:Series>")
}

# A header structure reference (2.1 and 3.0).
header_of <- function(version, dim = "TIME_PERIOD", ref = '<Ref agencyID="QX" id="DF" version="1.0"/>',
                      usage = "StructureUsage") {
  holder <- if (version == "3.0") {
    sprintf("<c:%s>urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=QX:DF(1.0)</c:%s>", usage, usage)
  } else {
    sprintf("<c:%s>%s</c:%s>", usage, ref, usage)
  }
  sprintf('<m:Header><m:ID>T</m:ID><m:Structure structureID="S1" dimensionAtObservation="%s">%s</m:Structure></m:Header>',
          dim, holder)
}

# A whole message of `format` with `body` (series, groups, ...) in one data
# set, or `sets` (a character vector of bodies) in several.
data_message <- function(format, body, header = NULL, dataset_attrs = "", sets = body) {
  kind <- switch(format,
    ss21 = list("2.1", "StructureSpecificData"),
    ss21ts = list("2.1", "StructureSpecificTimeSeriesData"),
    gen21 = list("2.1", "GenericData"),
    gen21ts = list("2.1", "GenericTimeSeriesData"),
    compact20 = list("2.0", "CompactData"),
    gen20 = list("2.0", "GenericData"),
    ss30 = list("3.0", "StructureSpecificData"))
  version <- kind[[1]]
  root <- kind[[2]]
  if (is.null(header)) header <- if (version == "2.0") "<m:Header><m:ID>T</m:ID></m:Header>" else header_of(version)
  generic <- startsWith(format, "gen")
  dataset_ns <- if (generic) "" else ' xmlns:ss="urn:ss"'
  ref <- if (version == "2.0") "" else if (generic) ' structureRef="S1"' else ' ss:structureRef="S1"'
  sets_xml <- paste0("<m:DataSet", dataset_ns, ref, dataset_attrs, ">", sets, "</m:DataSet>", collapse = "")
  sprintf('<m:%s xmlns:m="%s" xmlns:g="urn:g" xmlns:c="%s" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">%s%s</m:%s>',
          root, ns_message[[version]], ns_common, header, sets_xml, root)
}

# The series of `series` written in the way `format` writes them.
series_xml <- function(format, series, obs_dim = "TIME_PERIOD") {
  writer <- switch(format, gen21 = , gen21ts = generic21_series, gen20 = generic20_series,
                   function(s) ss_series(s, obs_dim))
  paste(vapply(series, writer, ""), collapse = "")
}

data_formats <- c("ss21", "ss21ts", "gen21", "gen21ts", "compact20", "gen20", "ss30")

# A plain data frame from named columns, as quax_data() returns one.
frame <- function(...) {
  cols <- list(...)
  structure(cols, row.names = .set_row_names(length(cols[[1]])), class = "data.frame")
}

# A quax_data() result as the plain frame of its columns, without what it
# keeps for quax_wide(), quax_ts() and quax_plot() (test-wide.R checks that).
plain_frame <- function(x) {
  for (name in c("dimensions", "time", "dataflow")) attr(x, name) <- NULL
  x
}

# Messages that mark rows to delete warn so; where that is not the point.
quiet_deletes <- function(expr) {
  withCallingHandlers(expr, quax_warning_delete = function(w) invokeRestart("muffleWarning"))
}

# A 3.0 structure message: dataflow QX:DF(1.0) on a data structure with
# the given dimensions, time dimension, measures and attributes, with a
# code list CL_AREA for REF_AREA (codes named in English and German).
structure_30 <- function(dims = c("FREQ", "REF_AREA"), measures = "OBS_VALUE", attrs = "OBS_STATUS",
                         dataflow = "DF", time = "TIME_PERIOD") {
  urn <- function(class, id, pkg = "datastructure") sprintf("urn:sdmx:org.sdmx.infomodel.%s.%s=QX:%s(1.0)", pkg, class, id)
  concept <- function(id) sprintf("<s:ConceptIdentity>urn:sdmx:org.sdmx.infomodel.conceptscheme.Concept=QX:CS(1.0).%s</s:ConceptIdentity>", id)
  enum <- function(id) if (id == "REF_AREA") sprintf("<s:LocalRepresentation><s:Enumeration>%s</s:Enumeration></s:LocalRepresentation>", urn("Codelist", "CL_AREA", "codelist")) else ""
  dim_xml <- paste0(sprintf('<s:Dimension id="%s" position="%d">%s%s</s:Dimension>', dims, seq_along(dims),
                            vapply(dims, concept, ""), vapply(dims, enum, "")), collapse = "")
  attr_xml <- paste0(sprintf('<s:Attribute id="%s" usage="optional">%s%s</s:Attribute>', attrs,
                             vapply(attrs, concept, ""), vapply(attrs, enum, "")), collapse = "")
  measure_xml <- paste0(sprintf('<s:Measure id="%s">%s</s:Measure>', measures, vapply(measures, concept, "")),
                        collapse = "")
  concepts <- paste0(sprintf('<s:Concept id="%s"><c:Name xml:lang="en">%s</c:Name></s:Concept>',
                             unique(c(dims, time, measures, attrs)),
                             unique(c(dims, time, measures, attrs))), collapse = "")
  sprintf(paste0(
    '<m:Structure xmlns:m="%s" xmlns:s="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/structure" ',
    'xmlns:c="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/common"><m:Header><m:ID>S</m:ID></m:Header><m:Structures>',
    '<s:Codelists><s:Codelist agencyID="QX" id="CL_AREA" version="1.0"><c:Name xml:lang="en">Areas</c:Name>',
    '<s:Code id="A"><c:Name xml:lang="en">Area A</c:Name><c:Name xml:lang="de">Gebiet A</c:Name></s:Code>',
    '<s:Code id="B"><c:Name xml:lang="de">Gebiet B</c:Name></s:Code></s:Codelist></s:Codelists>',
    '<s:Concepts><s:ConceptScheme agencyID="QX" id="CS" version="1.0"><c:Name xml:lang="en">C</c:Name>%s</s:ConceptScheme></s:Concepts>',
    '<s:DataStructures><s:DataStructure agencyID="QX" id="DSD" version="1.0"><c:Name xml:lang="en">D</c:Name>',
    '<s:DataStructureComponents><s:DimensionList id="DimensionDescriptor">%s',
    '<s:TimeDimension id="%s">%s</s:TimeDimension></s:DimensionList>',
    '<s:AttributeList id="AttributeDescriptor">%s</s:AttributeList>',
    '<s:MeasureList id="MeasureDescriptor">%s</s:MeasureList></s:DataStructureComponents></s:DataStructure></s:DataStructures>',
    '<s:Dataflows><s:Dataflow agencyID="QX" id="%s" version="1.0"><c:Name xml:lang="en">F</c:Name>',
    '<s:Structure>%s</s:Structure></s:Dataflow></s:Dataflows></m:Structures></m:Structure>'),
    ns_message[["3.0"]], concepts, dim_xml, time, concept(time), attr_xml, measure_xml, dataflow,
    urn("DataStructure", "DSD"))
}

# Open descriptors of this process, where the system lists them.
data_open_fds <- function() {
  if (dir.exists("/proc/self/fd")) length(list.files("/proc/self/fd")) else NA_integer_
}

# Runs `read`, a function whose body is one call of a native routine, under
# ever longer elapsed time limits until the limit fires inside the routine;
# expects that it did, and that the routine left no file open. Skips when
# R never raised its limit during the read.
expect_native_time_limit <- function(read, limits = c(0.05, 0.1, 0.2, 0.3, 0.5)) {
  fds <- data_open_fds()
  interrupted <- NULL
  native <- FALSE
  for (limit in limits) {
    interrupted <- tryCatch({
      withCallingHandlers({
        setTimeLimit(elapsed = limit)
        read()
        NULL
      }, error = function(e) {
        # Raised inside read(), whose body is the routine alone: the
        # innermost call below .handleSimpleError() and this handler.
        calls <- sys.calls()
        native <<- identical(calls[[length(calls) - 2L]][[1L]], quote(read))
      })
    }, error = function(e) e, finally = setTimeLimit())
    # R reads the clock only now and then: a limit that fired in R code
    # around the routine gets another try.
    if (!is.null(interrupted) && native) break
  }
  if (is.null(interrupted)) testthat::skip("this R did not raise its time limit during the read")
  testthat::expect_identical(conditionMessage(interrupted), "reached elapsed time limit")
  testthat::expect_true(native)
  testthat::expect_identical(data_open_fds(), fds)
}

# The shared corpus of real data messages (tests that use it skip when it
# is absent).
data_corpus_dir <- function() {
  candidates <- c("../../../shared/sdmx-data-corpus", "../../shared/sdmx-data-corpus")
  found <- candidates[dir.exists(candidates)]
  if (length(found)) normalizePath(found[[1]]) else file.path(tempdir(), "no-data-corpus")
}

# A file of that corpus; the test skips when the corpus is absent.
data_corpus_file <- function(file) {
  dir <- data_corpus_dir()
  if (!dir.exists(dir)) testthat::skip("the shared SDMX data corpus is not present")
  file.path(dir, file)
}
