# Corpus smoke run: every message in the shared SDMX corpus (../shared/
# sdmx-corpus, or $QUAX_CORPUS) is read from its file, indexed and
# catalogued, and its code lists are tabled. A message may be refused only
# when no XML parser accepts it: each refusal is checked against a second,
# independent parser (Python's expat) when one is available. The structure
# index is also checked against the element counts of INVENTORY.tsv. A
# summary per SDMX-ML version counts what the SDMX functions could not fill:
# codes with an empty code, dataflows whose reference came back empty and
# annotations named "", each with the files where it happens.
# Skips when the folder is absent.
#
# Usage: Rscript tools/corpus.R [LANGUAGE]     (default "en")
# Exit status 1 on an unexpected refusal, an index that disagrees with the
# inventory, or a routine that fails on an accepted message.

corpus_label <- "corpus"
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])),
                 "corpus-common.R"))
ns <- asNamespace("QUAXdata")
library(QUAXdata)
for (routine in ls(ns, pattern = "^quax_xml_")) assign(routine, get(routine, ns))

kinds <- c("Dataflow", "Codelist", "ConceptScheme", "DataStructure", "ContentConstraint")
inventory_file <- file.path(corpus, "INVENTORY.tsv")
inventory <- if (file.exists(inventory_file)) {
  utils::read.delim(inventory_file, check.names = FALSE, quote = "", stringsAsFactors = FALSE)
} else NULL

# A second parser for refused messages, namespace-aware as the reader is (an
# undeclared prefix is refused by both): TRUE accepted, FALSE refused, NA when
# there is none.
python <- Sys.which("python3")
other_parser_accepts <- function(path) {
  if (!nzchar(python)) return(NA)
  code <- "import sys, xml.parsers.expat\np = xml.parsers.expat.ParserCreate(namespace_separator=' ')\np.ParseFile(open(sys.argv[1], 'rb'))"
  status <- suppressWarnings(system2(python, c("-c", shQuote(code), shQuote(path)), stdout = FALSE, stderr = FALSE))
  identical(as.integer(status), 0L)
}

# Adds a message to the summary of its SDMX-ML version.
tally_version <- function(doc, file) {
  version <- quax_version(doc)
  key <- if (is.na(version)) "none" else version
  terms <- ns$sdmx_terms(version)
  lists <- ns$definitions(doc, ns$term_names(terms, "code_lists"))
  # stubs, and lists that extend one the message lacks, carry no codes here
  codes <- lapply(lists, function(list) {
    tryCatch(quax_codes(list, language = language), quax_error_not_found = function(e) NULL)
  })
  codes <- Filter(Negate(is.null), codes)
  flows <- ns$definitions(doc, terms$dataflow)
  refs <- vapply(flows, function(flow) quax_ref(flow)$id, "")
  notes <- names(quax_annotations(doc))
  add <- c(files = 1, code_lists = length(lists), codes = sum(vapply(codes, nrow, 0)),
           empty_codes = sum(vapply(codes, function(t) sum(!nzchar(t$code)), 0)),
           references = length(flows), empty_references = sum(!nzchar(refs)),
           annotations = length(notes), unnamed_annotations = sum(!nzchar(notes)))
  versions[[key]] <<- if (is.null(versions[[key]])) add else versions[[key]] + add
  blank <- add[c("empty_codes", "empty_references", "unnamed_annotations")]
  if (any(blank > 0)) {
    blanks <<- c(blanks, sprintf("%s (%s): %s", file, key,
                                 paste(blank[blank > 0], sub("_", " ", names(blank)[blank > 0]), collapse = ", ")))
  }
}

files <- sort(list.files(corpus, pattern = "\\.xml$", recursive = TRUE))
totals <- c(accepted = 0, refused = 0, dataflows = 0, catalogue_rows = 0, codelists = 0, codes = 0,
            concept_schemes = 0, data_structures = 0, constraints = 0)
problems <- character()
refusals <- character()
flagged <- character()
versions <- list()
blanks <- character()
started <- proc.time()[[3]]

for (file in files) {
  path <- file.path(corpus, file)
  doc <- tryCatch(.Call(quax_xml_read, path, TRUE), error = function(e) e)
  if (inherits(doc, "error")) {
    totals["refused"] <- totals["refused"] + 1
    reason <- sub("\n$", "", conditionMessage(doc))
    other <- other_parser_accepts(path)
    refusals <- c(refusals, sprintf("%s: %s%s", file, gsub("\n", " ", reason),
                                    if (isTRUE(other)) "  [ACCEPTED by expat]" else if (is.na(other)) "" else "  [expat refuses it too]"))
    if (isTRUE(other)) problems <- c(problems, sprintf("%s: refused, but another XML parser accepts it", file))
    next
  }
  totals["accepted"] <- totals["accepted"] + 1
  outcome <- tryCatch({
    counts <- vapply(kinds, function(kind) length(.Call(quax_xml_find, doc, kind, FALSE)), numeric(1))
    catalogue <- .Call(quax_xml_catalogue, doc, language)
    codelists <- .Call(quax_xml_find, doc, "Codelist", FALSE)
    codes <- sum(vapply(codelists, function(list) length(.Call(quax_xml_codes, list, language)$code), numeric(1)))
    if (!identical(length(catalogue), 9L) || length(unique(lengths(catalogue))) != 1)
      stop("the catalogue is not a table of nine columns")
    row <- if (is.null(inventory)) NULL else inventory[inventory$path == file, , drop = FALSE]
    # The inventory's counts stop at the first error of its namespace-aware
    # parser (an unbound prefix, say), which libxml2 only warns about.
    partial <- !is.null(row) && nrow(row) == 1 && grepl("PARSE ERROR", row[[ncol(row)]], fixed = TRUE)
    if (partial) flagged <<- c(flagged, sprintf("%s (%s)", file, row[[ncol(row)]]))
    if (!is.null(row) && nrow(row) == 1 && !partial) {
      expected <- vapply(kinds, function(kind) as.numeric(row[[paste0("n_", kind)]]), numeric(1))
      if (!identical(unname(counts), unname(expected))) {
        stop(sprintf("the index counts %s, the inventory %s", paste(counts, collapse = "/"), paste(expected, collapse = "/")))
      }
    }
    totals["dataflows"] <- totals["dataflows"] + counts[["Dataflow"]]
    totals["catalogue_rows"] <- totals["catalogue_rows"] + length(catalogue[[1]])
    totals["codelists"] <- totals["codelists"] + counts[["Codelist"]]
    totals["codes"] <- totals["codes"] + codes
    totals["concept_schemes"] <- totals["concept_schemes"] + counts[["ConceptScheme"]]
    totals["data_structures"] <- totals["data_structures"] + counts[["DataStructure"]]
    totals["constraints"] <- totals["constraints"] + counts[["ContentConstraint"]]
    tally_version(doc, file)
    NULL
  }, error = function(e) conditionMessage(e))
  if (!is.null(outcome)) problems <- c(problems, sprintf("%s: %s", file, outcome))
  rm(doc)
}
elapsed <- proc.time()[[3]] - started

cat(sprintf("corpus: %d messages in %s, %.1f s (language \"%s\")\n", length(files), corpus, elapsed, language))
cat(sprintf("corpus: %d read, %d refused\n", totals[["accepted"]], totals[["refused"]]))
cat(sprintf("corpus: indexed %d Dataflow, %d Codelist, %d ConceptScheme, %d DataStructure, %d ContentConstraint\n",
            totals[["dataflows"]], totals[["codelists"]], totals[["concept_schemes"]],
            totals[["data_structures"]], totals[["constraints"]]))
cat(sprintf("corpus: %d catalogue rows; %d code lists tabled, %d codes\n",
            totals[["catalogue_rows"]], totals[["codelists"]], totals[["codes"]]))
cat("corpus: per SDMX-ML version (references: those of the catalogue's dataflows)\n")
summary <- do.call(rbind, versions[order(names(versions))])
print(data.frame(version = rownames(summary), summary, row.names = NULL, check.names = FALSE), row.names = FALSE)
if (length(blanks)) cat("corpus: where values stay empty (the XML has none to give):\n", paste0("  ", blanks, "\n"), sep = "")
if (length(refusals)) cat("corpus: refused:\n", paste0("  ", refusals, "\n"), sep = "")
if (length(flagged)) cat("corpus: read, although the inventory notes a parse error (its counts not compared):\n",
                         paste0("  ", flagged, "\n"), sep = "")
if (!nzchar(python)) cat("corpus: python3 is absent, so refusals were not checked against a second parser\n")
if (length(problems)) {
  cat("corpus: PROBLEMS:\n", paste0("  ", problems, "\n"), sep = "")
  quit(save = "no", status = 1)
}
cat("corpus: ok\n")
