# The catalogue of a structure message's dataflows as UTF-8 CSV, for the shell:
#   make catalogue FILE=path [LANG=de] [OUT=file.csv]
# Fields are quoted when they hold a comma, a quote or a line break (quotes
# doubled); NA is an empty field. Without OUT the CSV goes to standard output.
args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", grep("^--file=", args, value = TRUE)[1])
.libPaths(c(file.path(dirname(script), "..", ".lib"), .libPaths()))
suppressPackageStartupMessages(library(QUAXdata))

fail <- function(...) {
  cat("make catalogue: ", ..., "\n", sep = "", file = stderr())
  quit(save = "no", status = 1)
}

path <- Sys.getenv("FILE")
language <- Sys.getenv("LANG_WANTED", "en")
out <- Sys.getenv("OUT")
if (!nzchar(path)) fail("usage: make catalogue FILE=path [LANG=de] [OUT=file.csv]")
if (!nzchar(language)) language <- "en"

catalogue <- tryCatch(quax_catalogue(quax_read(path), language = language),
                      error = function(e) fail(path, ": ", conditionMessage(e)))

csv_field <- function(x) {
  x <- enc2utf8(x)
  needs_quotes <- !is.na(x) & grepl("[\",\r\n]", x, useBytes = TRUE)
  x[needs_quotes] <- paste0("\"", gsub("\"", "\"\"", x[needs_quotes], fixed = TRUE, useBytes = TRUE), "\"")
  x[is.na(x)] <- ""
  x
}
header <- paste(csv_field(names(catalogue)), collapse = ",")
rows <- if (nrow(catalogue) > 0) do.call(paste, c(lapply(unclass(catalogue), csv_field), sep = ",")) else character()
lines <- c(header, rows)

con <- if (nzchar(out)) tryCatch(file(out, open = "wb"), error = function(e) fail("cannot write ", out),
                                 warning = function(w) fail("cannot write ", out)) else stdout()
writeLines(lines, con, useBytes = TRUE)
if (nzchar(out)) close(con)
