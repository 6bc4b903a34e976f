# The core checks under gctorture(TRUE). With the torture on, R collects
# garbage at every allocation, so an R object that the native code made and
# did not protect is freed while still in use: the call then crashes or
# returns something else. Every routine is run on small fixtures, on the
# bundled samples (the structure document and each of its elements; the
# data messages in SDMX-ML, SDMX-CSV and SDMX-JSON) and on its error paths,
# once normally and once under the torture, and the two sets of results
# must be identical.
#
# Usage: Rscript tools/gctorture.R [--elements N]   (elements of the sample
#                                                    to visit; default all)
# Exit status 1 when a result differs; a crash ends R with its own status.

options(warn = 1)
args <- commandArgs(trailingOnly = TRUE)
elements <- if ("--elements" %in% args) as.integer(args[[match("--elements", args) + 1]]) else Inf
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
root <- normalizePath(file.path(dirname(script), ".."))
lib <- Sys.getenv("QUAX_LIB", "")
if (!nzchar(lib) && dir.exists(file.path(root, ".lib"))) lib <- file.path(root, ".lib")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
ns <- asNamespace("QUAXdata")
for (routine in ls(ns, pattern = "^quax_(xml|data|json|csv|stream)_")) assign(routine, get(routine, ns))
max_rows <- get("max_data_rows", ns)

sample_file <- system.file("extdata", "sdmx-structure.xml", package = "QUAXdata", mustWork = TRUE)
sample_doc <- .Call(quax_xml_read, sample_file, TRUE)
fixture <- paste0(
  '<Structure xmlns:c="urn:c"><Dataflows>',
  '<Dataflow agencyID="A" id="D1" version="1.0"><c:Name xml:lang="fr">Un</c:Name><c:Name xml:lang="en"> One </c:Name>',
  '<c:Description xml:lang="en">First &amp; only</c:Description><c:Annotations>',
  '<c:Annotation><c:AnnotationType>UPDATE_DATA</c:AnnotationType><c:AnnotationTitle>2024</c:AnnotationTitle></c:Annotation>',
  '<c:Annotation><c:AnnotationType>LAST_UPDATE</c:AnnotationType><c:AnnotationText xml:lang="en">t<![CDATA[x]]>y</c:AnnotationText></c:Annotation>',
  '</c:Annotations><Structure><Ref agencyID="A" id="DSD" version="2.0"/></Structure></Dataflow>',
  '<Dataflow agencyID="B" id="D2"/></Dataflows><Codelists><Codelist id="CL">',
  '<Code id="X"><c:Name xml:lang="de">Ix</c:Name></Code><Code id="Y"><c:Name>Why</c:Name></Code><Code/>',
  '</Codelist></Codelists></Structure>'
)
fixture_doc <- .Call(quax_xml_read, fixture, FALSE)
fixture_file <- tempfile(fileext = ".xml")
writeLines(fixture, fixture_file)
missing_file <- tempfile(fileext = ".xml")

# Every routine on one node (a document handle, a node handle or NULL).
on_node <- function(node, language) {
  name <- .Call(quax_xml_name, node)
  list(
    name = name,
    attr = .Call(quax_xml_attr, node, "id", "-"),
    text = .Call(quax_xml_text, node, "-"),
    find = .Call(quax_xml_find, node, if (nzchar(name)) name else "Code", FALSE),
    children = .Call(quax_xml_find, node, "Code", TRUE),
    xpath = .Call(quax_xml_xpath, node, "*", FALSE),
    xpath_first = .Call(quax_xml_xpath, node, "descendant::*[2]", TRUE),
    localized = .Call(quax_xml_localized, node, "Name", language, "-"),
    annotations = .Call(quax_xml_annotations, node, language),
    ref = .Call(quax_xml_ref, node),
    codes = .Call(quax_xml_codes, node, language),
    catalogue = .Call(quax_xml_catalogue, node, language)
  )
}

error_of <- function(expr) tryCatch({ expr; "no error" }, error = function(e) conditionMessage(e))

# The data reader: the bundled SDMX-ML sample from each source, a generic
# message with a group, an entity, a text measure and a series without
# observations, a 3.0 message with complex values, and the faults it stops
# at; the number rule; the SDMX-CSV scanner over pieces; the SDMX-JSON
# sample; and the copy of a stream (a regular file is none).
data_sample <- system.file("extdata", "sdmx-data.xml", package = "QUAXdata", mustWork = TRUE)
json_sample <- system.file("extdata", "sdmx-data.json", package = "QUAXdata", mustWork = TRUE)
generic_fixture <- paste0(
  '<m:GenericData xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
  'xmlns:g="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/data/generic" ',
  'xmlns:c="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common"><m:Header><m:ID>G</m:ID>',
  '<m:Structure structureID="S" dimensionAtObservation="TIME_PERIOD"><c:Structure><Ref agencyID="A&amp;B" id="D"/>',
  '</c:Structure></m:Structure></m:Header><m:DataSet structureRef="S"><g:Group type="G1"><g:GroupKey>',
  '<g:Value id="REF_AREA" value="X"/></g:GroupKey><g:Attributes><g:Value id="TITLE" value="T &amp; U"/></g:Attributes>',
  '</g:Group><g:Series><g:SeriesKey><g:Value id="FREQ" value="M"/><g:Value id="REF_AREA" value="X"/></g:SeriesKey>',
  '<g:Attributes><g:Value id="UNIT" value="EUR"/></g:Attributes><g:Obs><g:ObsDimension value="2020-01"/>',
  '<g:ObsValue value="1.5"/><g:Attributes><g:Value id="OBS_STATUS" value="A"/></g:Attributes></g:Obs>',
  '<g:Obs><g:ObsDimension value="2020-02"/><g:ObsValue value="n/a"/></g:Obs></g:Series><g:Series><g:SeriesKey>',
  '<g:Value id="FREQ" value="A"/><g:Value id="REF_AREA" value="Y"/></g:SeriesKey></g:Series></m:DataSet></m:GenericData>'
)
complex_fixture <- paste0(
  '<m:StructureSpecificData xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/message" ',
  'xmlns:c="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/common"><m:DataSet>',
  '<Series FREQ="M"><Comp id="NOTE"><Value>a</Value><Value>b</Value></Comp>',
  '<Obs TIME_PERIOD="2020-01" OBS_VALUE="1"><Comp id="LABEL"><Value><c:Text xml:lang="en">one</c:Text>',
  '<c:Text xml:lang="fr">un</c:Text></Value></Comp></Obs></Series></m:DataSet></m:StructureSpecificData>'
)
data_sample_file <- tempfile(fileext = ".xml")
invisible(file.copy(data_sample, data_sample_file))
csv_text <- charToRaw(paste0('DATAFLOW,FREQ,TIME_PERIOD,OBS_VALUE,TITLE\nQX:DF(1.0),M,2020-01,1.5,"a ""b"""\n',
                             'QX:DF(1.0),M,2020-02,,\n'))

# The scan of `bytes` handed to one scanner in `pieces` pieces.
csv_scan <- function(bytes, pieces) {
  scanner <- .Call(quax_csv_scanner)
  ends <- unique(round(seq(0, length(bytes), length.out = pieces + 1L)))
  for (i in seq_len(length(ends) - 1L)) {
    .Call(quax_csv_scan, scanner, bytes[seq.int(ends[i] + 1, length.out = ends[i + 1L] - ends[i])], FALSE)
  }
  .Call(quax_csv_scan, scanner, raw(), TRUE)
}

data_checks <- function() {
  twice <- sub('<g:ObsValue value="1.5"/>', '<g:ObsValue value="1.5"/><g:ObsValue value="2"/>', generic_fixture,
               fixed = TRUE)
  mixed <- sub("<m:DataSet", '<d:DataSet xmlns:d="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/message"',
               sub("</m:DataSet>", "</d:DataSet>", generic_fixture, fixed = TRUE), fixed = TRUE)
  list(
    .Call(quax_data_read, data_sample, TRUE, "OBS_VALUE", max_rows),
    .Call(quax_data_read, readBin(data_sample, "raw", 1e5), FALSE, c("OBS_VALUE", NA), max_rows),
    .Call(quax_data_read, paste(readLines(data_sample), collapse = "\n"), FALSE, character(), max_rows),
    .Call(quax_data_read, generic_fixture, FALSE, "OBS_VALUE", max_rows),
    .Call(quax_data_read, complex_fixture, FALSE, "OBS_VALUE", max_rows),
    .Call(quax_data_read, fixture, FALSE, "OBS_VALUE", max_rows),
    error_of(.Call(quax_data_read, twice, FALSE, "OBS_VALUE", max_rows)),
    error_of(.Call(quax_data_read, mixed, FALSE, "OBS_VALUE", max_rows)),
    error_of(.Call(quax_data_read, generic_fixture, FALSE, "OBS_VALUE", 2)),
    error_of(.Call(quax_data_read, substr(generic_fixture, 1, 600), FALSE, "OBS_VALUE", max_rows)),
    error_of(.Call(quax_data_read, missing_file, TRUE, "OBS_VALUE", max_rows)),
    error_of(.Call(quax_data_read, generic_fixture, FALSE, 1, max_rows)),
    .Call(quax_data_numbers, c("1.5", NA, "NaN", "-2e3")),
    .Call(quax_data_numbers, c("1.5", "x", "#N/A", "")),
    lapply(1:3, function(pieces) csv_scan(csv_text, pieces)),
    csv_scan(c(csv_text, as.raw(0xff)), 2L),
    .Call(quax_csv_numbers, c(1.5, NA, 1e300, -0.1, NaN)),
    .Call(quax_json_read, json_sample, TRUE, NULL, max_rows),
    .Call(quax_json_read, readBin(json_sample, "raw", 1e5), FALSE, "en", max_rows),
    error_of(.Call(quax_json_read, json_sample, TRUE, NULL, 1)),
    error_of(.Call(quax_json_read, '{"data": [1,', FALSE, NULL, max_rows)),
    .Call(quax_json_read, '{"errors": [{"code": 100, "title": "No results"}]}', FALSE, NULL, max_rows),
    .Call(quax_stream_copy, data_sample_file, tempfile(), Inf),
    if (file.exists("/dev/null")) .Call(quax_stream_copy, "/dev/null", tempfile(), Inf)
  )
}

checks <- function() {
  out <- list()
  # Reading, each way, and what the index holds.
  for (source in list(fixture, charToRaw(fixture))) {
    doc <- .Call(quax_xml_read, source, FALSE)
    out <- c(out, list(.Call(quax_xml_catalogue, doc, "en")))
  }
  doc <- .Call(quax_xml_read, fixture_file, TRUE)
  out <- c(out, list(.Call(quax_xml_catalogue, doc, "de"), lapply(
    c("Dataflow", "Codelist", "ConceptScheme"), function(kind) length(.Call(quax_xml_find, doc, kind, FALSE))
  )))
  # Every routine on the fixture's and the sample's elements.
  for (language in c("en", "de")) {
    nodes <- .Call(quax_xml_xpath, fixture_doc, "//*", FALSE)
    out <- c(out, list(on_node(NULL, language), on_node(fixture_doc, language)), lapply(nodes, on_node, language))
  }
  nodes <- .Call(quax_xml_xpath, sample_doc, "//*", FALSE)
  if (length(nodes) > elements) nodes <- nodes[seq_len(elements)]
  out <- c(out, list(on_node(sample_doc, "en"), .Call(quax_xml_attr, nodes, "id", ""),
                     .Call(quax_xml_text, nodes, "")), lapply(nodes, on_node, "fr"))
  # Error paths: arguments, handles, input.
  out <- c(out, list(
    error_of(.Call(quax_xml_read, "<r>", FALSE)),
    error_of(.Call(quax_xml_read, "<!DOCTYPE r><r/>", FALSE)),
    error_of(.Call(quax_xml_read, "<?xml version='1.0'?>", FALSE)),
    error_of(.Call(quax_xml_read, missing_file, TRUE)),
    error_of(.Call(quax_xml_read, NA_character_, FALSE)),
    error_of(.Call(quax_xml_read, "<r/>", NA)),
    error_of(.Call(quax_xml_find, fixture_doc, NA_character_, FALSE)),
    error_of(.Call(quax_xml_find, "x", "Code", FALSE)),
    error_of(.Call(quax_xml_xpath, fixture_doc, "count(//*)", FALSE)),
    error_of(.Call(quax_xml_xpath, fixture_doc, "//@id", FALSE)),
    error_of(.Call(quax_xml_xpath, fixture_doc, "/", TRUE)),
    error_of(.Call(quax_xml_attr, list(fixture_doc, NULL, 3), "id", "")),
    error_of(.Call(quax_xml_text, fixture_doc, c("a", "b"))),
    error_of(.Call(quax_xml_localized, fixture_doc, "Name", "en", NA_character_)),
    error_of(.Call(quax_xml_annotations, unserialize(serialize(fixture_doc, NULL)), "en")),
    error_of(.Call(quax_xml_codes, fixture_doc, 1)),
    error_of(.Call(quax_xml_catalogue, fixture_doc, NULL))
  ))
  out
}

started <- proc.time()[[3]]
expected <- c(checks(), data_checks())
gctorture(TRUE)
got <- c(checks(), data_checks())
gctorture(FALSE)
elapsed <- proc.time()[[3]] - started
same <- identical(got, expected)
cat(sprintf("gctorture: %d results from the core and data checks, %s under gctorture(TRUE) (%.0f s)\n",
            length(expected), if (same) "all identical" else "SOME DIFFER", elapsed))
if (!same) {
  differ <- which(!mapply(identical, got, expected))
  cat("gctorture: results that differ:", paste(differ, collapse = ", "), "\n")
  quit(save = "no", status = 1)
}
