# Runs the benchmark families, each in its own R process, and gathers their
# reports into one file.
#
#   make bench                        every family (after installing the
#                                     package and the peers: xml2, rsdmx)
#   make bench B=structure            one family; B="read memory" several
#   Rscript bench/run.R [FAMILY ...] [options]
#   Rscript bench/<family>.R [options]      one family, by hand
#
# Options are those of bench/helpers.R, passed to every family; --skip also
# names families not to run. Each family writes <out>/<family>.md (default
# bench/out, git-ignored); this script then writes <out>/results.md: the
# latest report of every family, in the order below, whichever run made it.
# A family is a script bench/<family>.R over bench/helpers.R (see "Adding a
# family" in bench/README.md) and a name in FAMILIES.

FAMILIES <- c(
  read = "reading and cataloguing generated SDMX-ML 2.1 messages, against libxml2's parse and xml2",
  codes20 = "every code list of SDMX-ML 2.0 messages, against xml2 and rsdmx",
  memory = "peak memory of reading, against xml2",
  corpus = "reading and cataloguing every message of the corpus, against xml2",
  structure = "quax_structure() of the largest corpus data structure, against rsdmx",
  data = "quax_data() on generated data messages, against libxml2's parse, fread, readsdmx and rsdmx",
  period = "quax_period() on 10,000,000 periods, against sub() + as.Date(); quax_data(time = \"both\")",
  json = "quax_data() on a generated SDMX-JSON message, against yyjson's parse and jsonlite",
  transfer = "quax_data() of a 1 GB answer from a local server, against reading the same file",
  streams = "quax_data() of a FIFO and of /dev/stdin, against reading the same file",
  validate = "quax_validate() and quax_write_csv() on 1,000,000 rows, against unique() and fwrite()",
  frame = "quax_data()'s result in use, against a plain copy; the read with a pass over it; the shape of the message")

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
# Only the options are parsed here: the package is loaded by the families.
source(file.path(bench_dir, "helpers.R"))

families <- if (length(opt$words)) opt$words else names(FAMILIES)
unknown <- setdiff(families, names(FAMILIES))
if (length(unknown)) {
  stop("unknown benchmark famil", if (length(unknown) > 1L) "ies" else "y", ": ",
       paste(unknown, collapse = ", "), "\nfamilies:\n",
       paste(sprintf("  %-10s %s", names(FAMILIES), FAMILIES), collapse = "\n"),
       call. = FALSE)
}
families <- setdiff(families, SKIP)

rscript <- file.path(R.home("bin"), "Rscript")
dir.create(opt$out, showWarnings = FALSE, recursive = TRUE)
failed <- character()
for (family in families) {
  report_file <- file.path(opt$out, paste0(family, ".md"))
  unlink(report_file)
  status <- system2(rscript, c(shQuote(file.path(bench_dir, paste0(family, ".R"))),
                               shQuote(opt$given)))
  if (!identical(status, 0L)) {
    failed <- c(failed, family)
    say("bench %s: failed (exit status %s)", family, status)
  }
}

reports <- file.path(opt$out, paste0(names(FAMILIES), ".md"))
reports <- reports[file.exists(reports)]
results <- file.path(opt$out, "results.md")
writeLines(c("# Benchmark results", "",
             "The latest report of each family (each gives the date of its own run).",
             unlist(lapply(reports, function(f) c("", readLines(f))))),
             results)
say("\nReports of %s gathered in %s", paste(sub("\\.md$", "", basename(reports)), collapse = ", "),
    results)
if (length(failed)) {
  say("failed: %s", paste(failed, collapse = ", "))
  quit(save = "no", status = 1)
}
