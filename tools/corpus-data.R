# Reads every data message of ../shared/sdmx-data-corpus with quax_data():
# each must read, with the row count that INVENTORY.tsv gives (and a row
# for each series without observations), or fail with the documented error
# class (a message that is not data, an SDMX error message, a structure
# reference the paired structure does not hold, or a paired structure that
# does not describe the message). With
# the structure message named in the inventory, it is read a second time
# aligned to that structure. Prints one line per file and a summary; exits
# non-zero on any unexpected result.
#   Rscript tools/corpus-data.R [CORPUS_DIR]
args <- commandArgs(trailingOnly = TRUE)
root <- if (length(args)) args[[1L]] else file.path("..", "shared", "sdmx-data-corpus")
if (!dir.exists(root)) {
  cat("corpus-data: no corpus at", root, "- nothing to do\n")
  quit(status = 0)
}
.libPaths(c(".lib", .libPaths()))
suppressPackageStartupMessages(library(QUAXdata))
source(file.path("tools", "corpus-data-check.R"))
result <- check_data_corpus(root, verbose = TRUE)
cat(sprintf("corpus-data: %d files, %d read, %d refused as documented, %d unexpected\n",
            nrow(result), sum(result$outcome == "read"), sum(result$outcome == "refused"),
            sum(result$outcome == "unexpected")))
quit(status = if (any(result$outcome == "unexpected")) 1 else 0)
