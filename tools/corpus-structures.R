# Corpus run of quax_structure(): every data structure of every message in
# the shared SDMX corpus (../shared/sdmx-corpus, or $QUAX_CORPUS) is
# tabulated, on its own and through each dataflow of the message that uses
# it, and the dimension rows are checked against the dimension elements of
# the XML. One line per SDMX version. Skips when the folder is absent.
#
# Usage: Rscript tools/corpus-structures.R [LANGUAGE]     (default "en")
# Exit status 1 when a data structure or a dataflow whose data structure the
# message carries cannot be tabulated, or when the dimensions disagree.

corpus_label <- "structures"
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])),
                 "corpus-common.R"))
suppressPackageStartupMessages(library(QUAXdata))

# The dimension elements of a data structure, counted by XPath alone.
dimension_paths <- c(
  "2.0" = "*[local-name()='Components']/*[local-name()='Dimension']",
  "2.1" = "*[local-name()='DataStructureComponents']/*[local-name()='DimensionList']/*[local-name()='Dimension' or local-name()='MeasureDimension']",
  "3.0" = "*[local-name()='DataStructureComponents']/*[local-name()='DimensionList']/*[local-name()='Dimension']"
)
dimension_paths[["3.1"]] <- dimension_paths[["3.0"]]

counts <- list()
count <- function(version, what, n = 1) {
  if (is.null(counts[[version]])) counts[[version]] <<- c(files = 0, dsds = 0, tabulated = 0, complete = 0,
                                                         flows = 0, components = 0, constrained = 0, stubs = 0,
                                                         flow_constrained = 0)
  counts[[version]][[what]] <<- counts[[version]][[what]] + n
}
problems <- character()

# Tabulates and checks one data structure (or dataflow); TRUE when every coded
# component whose code list is named got its codes.
tabulate <- function(file, version, label, call, dsd) {
  s <- tryCatch(call(), error = function(e) e)
  if (inherits(s, "error")) {
    problems <<- c(problems, sprintf("%s %s: %s", file, label, conditionMessage(s)))
    return(NA)
  }
  dims <- length(quax_xpath(dsd, dimension_paths[[version]]))
  if (sum(s$role == "dimension") != dims) {
    problems <<- c(problems, sprintf("%s %s: %d dimension rows, %d dimension elements",
                                     file, label, sum(s$role == "dimension"), dims))
  }
  count(version, "components", nrow(s))
  count(version, "constrained", sum(s$constrained))
  all(!vapply(s$codes, is.null, NA) | is.na(s$codelist))
}

started <- proc.time()[[3]]
for (file in sort(list.files(corpus, pattern = "\\.xml$", recursive = TRUE))) {
  doc <- tryCatch(quax_read(file.path(corpus, file)), error = function(e) NULL)
  if (is.null(doc)) next
  version <- quax_version(doc)
  if (is.na(version)) next
  count(version, "files")
  name <- if (version == "2.0") "KeyFamily" else "DataStructure"
  dsds <- quax_xpath(doc, sprintf("//*[local-name()='%s'][@id and @agencyID]", name))
  stub <- quax_attr(dsds, "isExternalReference") == "true"
  count(version, "dsds", length(dsds))
  count(version, "stubs", sum(stub))
  for (dsd in dsds[!stub]) {
    complete <- tabulate(file, version, quax_attr(dsd, "id"), function() quax_structure(dsd, language = language), dsd)
    if (!is.na(complete)) count(version, "tabulated")
    if (isTRUE(complete)) count(version, "complete")
  }
  # without data structures every dataflow would only say that it is elsewhere
  catalogue <- if (any(!stub)) quax_catalogue(doc) else data.frame()
  for (i in seq_len(nrow(catalogue))) {
    flow <- sprintf("%s:%s(%s)", catalogue$Agency[i], catalogue$Dataflow[i],
                    if (nzchar(catalogue$Version[i])) catalogue$Version[i] else "1.0")
    s <- tryCatch(quax_structure(doc, flow, language), error = function(e) e)
    # a dataflow whose data structure is elsewhere is no fault of the reader
    if (inherits(s, "error") && startsWith(conditionMessage(s), "The message does not carry")) next
    if (inherits(s, "error")) {
      problems <- c(problems, sprintf("%s %s: %s", file, flow, conditionMessage(s)))
      next
    }
    count(version, "flows")
    count(version, "flow_constrained", sum(s$constrained))
  }
}
elapsed <- proc.time()[[3]] - started

for (version in sort(names(counts))) {
  n <- counts[[version]]
  cat(sprintf(paste0("structures %s: %d files, %d data structures (%d stubs); %d tabulated, %d of them with ",
                     "all their code lists, %d components (%d constrained); %d dataflows tabulated ",
                     "(%d constrained components)\n"),
              version, n[["files"]], n[["dsds"]], n[["stubs"]], n[["tabulated"]], n[["complete"]],
              n[["components"]], n[["constrained"]], n[["flows"]], n[["flow_constrained"]]))
}
cat(sprintf("structures: %.1f s\n", elapsed))
if (length(problems)) {
  cat("structures: PROBLEMS:\n", paste0("  ", problems, "\n"), sep = "")
  quit(save = "no", status = 1)
}
cat("structures: ok\n")
