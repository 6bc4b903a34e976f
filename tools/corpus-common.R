# Set-up shared by the corpus scripts (sourced, not run): the language from
# the command line (default "en"), the project root, the library that holds
# QUAXdata (QUAX_LIB, else the work tree's .lib) first in .libPaths(), and
# `corpus`, the corpus folder (QUAX_CORPUS, else ../shared/sdmx-corpus). Quits
# with status 0 when the folder is absent. `corpus_label` names the script in
# that message.

options(warn = 1)
language <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(language)) language <- "en"
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
root <- normalizePath(file.path(dirname(script), ".."))
lib <- Sys.getenv("QUAX_LIB", "")
if (!nzchar(lib) && dir.exists(file.path(root, ".lib"))) lib <- file.path(root, ".lib")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))

corpus <- Sys.getenv("QUAX_CORPUS", file.path(root, "..", "shared", "sdmx-corpus"))
if (!dir.exists(corpus)) {
  cat(corpus_label, ": skipped, the corpus folder is absent (", corpus, ")\n", sep = "")
  quit(save = "no", status = 0)
}
corpus <- normalizePath(corpus)
