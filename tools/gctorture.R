# The core checks under gctorture(TRUE). With the torture on, R collects
# garbage at every allocation, so an R object that the native code made and
# did not protect is freed while still in use: the call then crashes or
# returns something else. Every routine is run on small fixtures, on the
# bundled sample (the document and each of its elements) and on its error
# paths, once normally and once under the torture, and the two sets of
# results must be identical.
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
for (routine in ls(ns, pattern = "^quax_xml_")) assign(routine, get(routine, ns))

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
expected <- checks()
gctorture(TRUE)
got <- checks()
gctorture(FALSE)
elapsed <- proc.time()[[3]] - started
same <- identical(got, expected)
cat(sprintf("gctorture: %d results from the core checks, %s under gctorture(TRUE) (%.0f s)\n",
            length(expected), if (same) "all identical" else "SOME DIFFER", elapsed))
if (!same) {
  differ <- which(!mapply(identical, got, expected))
  cat("gctorture: results that differ:", paste(differ, collapse = ", "), "\n")
  quit(save = "no", status = 1)
}
