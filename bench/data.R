# Benchmarks of quax_data() on generated data messages of 1,000,000
# observations (10,000 series x 100; 5 key dimensions, 3 series attributes,
# TIME_PERIOD, OBS_VALUE, 1 observation attribute) with the same content as
# SDMX-ML 2.1 StructureSpecificData, 2.1 GenericData and SDMX-CSV 1.0.
#
#   make bench                 (runs this after bench/run.R)
#   Rscript bench/data.R [--runs N] [--out DIR] [--skip peers,memory,10m]
#
# Every figure is the median of N timed runs (default 3) after a warm-up,
# in elapsed seconds, the calls compared with each other timed in turn in
# each round. Ratios are against a baseline timed in the same rounds:
# libxml2's parse alone (xml2::read_xml(), which also builds the tree we do
# not build) for SDMX-ML, fread(colClasses = "character") for SDMX-CSV.
# Peak memory is measured in separate processes with /usr/bin/time -v,
# net of an Rscript that only loaded the package. The peers readsdmx and
# rsdmx are timed when installed (tools/setup.sh .lib --bench), rsdmx on
# the first 100,000 observations only. Results go to DIR/data-results.md.

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", grep("^--file=", args, value = TRUE)[1L])
bench_dir <- normalizePath(dirname(if (is.na(script)) "bench/data.R" else script))
opt <- list(runs = "3", out = file.path(bench_dir, "out"), skip = "")
a <- commandArgs(trailingOnly = TRUE)
for (i in seq_len(length(a) %/% 2L + length(a) %% 2L) * 2L - 1L) {
  key <- sub("^--", "", a[i])
  if (!key %in% names(opt) || i == length(a)) stop("usage: Rscript bench/data.R [--runs N] [--out DIR] [--skip peers,memory,10m]")
  opt[[key]] <- a[i + 1L]
}
RUNS <- as.integer(opt$runs)
SKIP <- strsplit(opt$skip, ",", fixed = TRUE)[[1L]]
dir.create(opt$out, showWarnings = FALSE, recursive = TRUE)
.libPaths(c(file.path(dirname(bench_dir), ".lib"), .libPaths()))
suppressPackageStartupMessages(library(QUAXdata))
source(file.path(bench_dir, "generate-data.R"))

path_of <- function(name) file.path(opt$out, name)
files <- c(ss = "data-ss-1m.xml", generic = "data-generic-1m.xml", csv = "data-1m.csv", ss100k = "data-ss-100k.xml")
for (k in names(files)) {
  if (file.exists(path_of(files[[k]]))) next
  cat("generating", files[[k]], "\n")
  generate_data(path_of(files[[k]]), if (k == "ss100k") "ss" else k, series = if (k == "ss100k") 1000 else 10000)
}

# Times each call in turn, RUNS rounds after one warm-up round: medians of
# elapsed time, with the medians of processor time (user + system) as
# attribute "cpu". The machine may be shared: processor time is what a
# busy neighbour does not inflate.
time_round <- function(calls) {
  for (f in calls) f()
  times <- cpu <- matrix(NA_real_, RUNS, length(calls), dimnames = list(NULL, names(calls)))
  for (r in seq_len(RUNS)) {
    for (k in names(calls)) {
      gc()
      s <- system.time(calls[[k]]())
      times[r, k] <- s[["elapsed"]]
      cpu[r, k] <- s[["user.self"]] + s[["sys.self"]]
    }
  }
  structure(apply(times, 2L, stats::median), cpu = apply(cpu, 2L, stats::median))
}
cpu <- function(t, k) attr(t, "cpu")[[k]]

f <- function(k) path_of(files[[k]])
t_ml <- time_round(list(
  parse_ss = function() xml2::read_xml(f("ss")),
  quax_ss = function() quax_data(f("ss")),
  parse_generic = function() xml2::read_xml(f("generic")),
  quax_generic = function() quax_data(f("generic"))))
t_csv <- time_round(list(
  fread = function() data.table::fread(f("csv"), colClasses = "character"),
  quax_csv = function() quax_data(f("csv"))))

row_of <- function(label, file, base_label, t, base, ours, target) {
  sprintf("| %s | %.0f MB | %s %.2f (%.2f) | %.2f (%.2f) | %.2f (%.2f) | %s |", label, file.size(file) / 1e6, base_label,
          t[[base]], cpu(t, base), t[[ours]], cpu(t, ours), t[[ours]] / t[[base]], cpu(t, ours) / cpu(t, base), target)
}

lines <- c(
  sprintf("Run on %s. Command: `Rscript bench/data.R --runs %d`. Medians of %d runs, elapsed seconds.",
          format(Sys.time(), "%Y-%m-%d %H:%M %Z"), RUNS, RUNS),
  "", "Elapsed seconds, processor seconds in brackets; ratios of elapsed (of processor) time.", "",
  "| message (1,000,000 obs) | size | baseline | quax_data() | ratio | target |", "|---|---|---|---|---|---|",
  row_of("2.1 StructureSpecific", f("ss"), "parse", t_ml, "parse_ss", "quax_ss", "<= 1.0"),
  row_of("2.1 Generic", f("generic"), "parse", t_ml, "parse_generic", "quax_generic", "<= 1.5"),
  row_of("SDMX-CSV 1.0", f("csv"), "fread", t_csv, "fread", "quax_csv", "<= 1.5"))

if (!"peers" %in% SKIP) {
  peer_lines <- character()
  if (requireNamespace("readsdmx", quietly = TRUE)) {
    t <- time_round(list(quax = function() quax_data(f("ss")), readsdmx = function() readsdmx::read_sdmx(f("ss"))))
    peer_lines <- c(peer_lines, sprintf("| readsdmx::read_sdmx(), 2.1 StructureSpecific, 1,000,000 obs | %.2f | %.2f | %.1fx faster | >= 3x |",
                                        t[["readsdmx"]], t[["quax"]], t[["readsdmx"]] / t[["quax"]]))
  }
  if (requireNamespace("rsdmx", quietly = TRUE)) {
    quax <- stats::median(replicate(RUNS, system.time(quax_data(f("ss100k")))[["elapsed"]]))
    peer <- system.time(as.data.frame(rsdmx::readSDMX(f("ss100k"), isURL = FALSE)))[["elapsed"]]
    peer_lines <- c(peer_lines, sprintf("| rsdmx (one run), 2.1 StructureSpecific, 100,000 obs | %.2f | %.3f | %.0fx faster | >= 100x |",
                                        peer, quax, peer / quax))
  }
  if (length(peer_lines)) {
    lines <- c(lines, "", "| peer | peer | quax_data() | | target |", "|---|---|---|---|---|", peer_lines)
  }
}

if (!"memory" %in% SKIP && file.exists("/usr/bin/time")) {
  peak <- function(code) {
    script_file <- tempfile(fileext = ".R")
    writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")), "suppressPackageStartupMessages(library(QUAXdata))", code),
               script_file)
    err <- system2("/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"), script_file), stdout = TRUE, stderr = TRUE)
    if (!is.null(attr(err, "status"))) stop("the memory run failed: ", paste(err, collapse = "\n"))
    kb <- as.numeric(sub(".*: *", "", grep("Maximum resident set size", err, value = TRUE)))
    kb * 1024
  }
  base <- peak("invisible(NULL)")
  size <- object.size(quax_data(f("ss")))
  used <- peak(sprintf("x <- quax_data(%s)", deparse(f("ss")))) - base
  lines <- c(lines, "", sprintf("Peak memory, 2.1 StructureSpecific, 1,000,000 obs: %.0f MB net of R with the package; result %.0f MB (object.size); ratio %.2f (target <= 2).",
                                used / 1e6, as.numeric(size) / 1e6, used / as.numeric(size)))
}

if (!"10m" %in% SKIP) {
  big <- path_of("data-ss-10m.xml")
  if (!file.exists(big)) generate_data(big, "ss", series = 100000)
  one <- stats::median(replicate(RUNS, {
    gc()
    system.time(quax_data(f("ss")))[["elapsed"]]
  }))
  gc()
  ten <- system.time(quax_data(big))[["elapsed"]]
  lines <- c(lines, "", sprintf("10,000,000 obs: %.1f s, %.1f times 1,000,000 obs (%.2f s; target <= 11).", ten, ten / one, one))
}

writeLines(lines, path_of("data-results.md"))
cat(lines, sep = "\n")
