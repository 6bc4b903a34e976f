# quax_data() on generated data messages of 1,000,000 observations (10,000
# series x 100; 5 key dimensions, 3 series attributes, TIME_PERIOD,
# OBS_VALUE, 1 observation attribute), the same content as SDMX-ML 2.1
# StructureSpecificData, 2.1 GenericData and SDMX-CSV 1.0 (bench/
# generate-data.R): against libxml2's parse alone (xml2::read_xml(), which
# builds the tree we do not build), against fread(colClasses = "character")
# for the CSV, and against the peers readsdmx (the StructureSpecific
# message) and rsdmx (its first 100,000 observations) when installed. Also
# an SDMX-CSV file of 100,000 columns and one row against fread() (the time
# must grow with the columns as fread's does), the peak memory of the read,
# against the result's size, and the time of 10,000,000 observations
# (--skip 10m leaves that out).
bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
source(file.path(bench_dir, "generate-data.R"), local = TRUE)
bench_begin("data", runs = 5L, needs = c("xml2", "data.table"))

series <- scaled(10000)
message_file <- function(format, n) {
  ext <- if (format == "csv") "csv" else "xml"
  generate_once(file.path(opt$out, sprintf("data-%s-%d.%s", format, n * 100L, ext)),
                function(tmp) generate_data(tmp, format, series = n))
}
ss <- message_file("ss", series)
generic <- message_file("generic", series)
csv <- message_file("csv", series)

# Every timed call follows one of its own (follow = TRUE): a parse whose
# tree takes its memory fresh from the system (the first in a process, or
# one after a call that gave its memory back) takes several times as long
# as one that reuses the memory of the tree before, and which it gets
# depends on what ran before it. Timed after itself, each call finds the
# process as a user who reads one message after another leaves it.
record_group("ss", list("libxml2 parse" = function() xml2::read_xml(ss),
                        "quax_data()" = function() quax_data(ss)), follow = TRUE)
record_group("generic", list("libxml2 parse" = function() xml2::read_xml(generic),
                             "quax_data()" = function() quax_data(generic)), follow = TRUE)
record_group("csv", list("fread" = function() data.table::fread(csv, colClasses = "character"),
                         "quax_data()" = function() quax_data(csv)), follow = TRUE)
# 100,000 columns of one row (each a number).
wide <- generate_once(file.path(opt$out, sprintf("data-csv-wide-%d.csv", scaled(100000))), function(tmp) {
  n <- scaled(100000)
  writeLines(c(paste(c("DATAFLOW", sprintf("C%06d", seq_len(n))), collapse = ","),
               paste(c("QX:DF(1.0)", sprintf("%d.5", seq_len(n))), collapse = ",")), tmp)
})
record_group("csv-wide", list("fread" = function() data.table::fread(wide, colClasses = "character"),
                              "quax_data()" = function() quax_data(wide)), follow = TRUE)
targets <- list(
  ratio_of("StructureSpecific: quax_data() / parse <= 1.0", "quax_data()", "ss", "libxml2 parse", "ss", "<=", 1),
  ratio_of("Generic: quax_data() / parse <= 1.5", "quax_data()", "generic", "libxml2 parse", "generic", "<=", 1.5),
  ratio_of("SDMX-CSV: quax_data() / fread <= 1.5", "quax_data()", "csv", "fread", "csv", "<=", 1.5),
  ratio_of("SDMX-CSV of 100,000 columns: quax_data() / fread <= 1.5", "quax_data()", "csv-wide", "fread",
           "csv-wide", "<=", 1.5))

if (requireNamespace("readsdmx", quietly = TRUE)) {
  record_group("ss", list("readsdmx::read_sdmx()" = function() readsdmx::read_sdmx(ss)), runs = 1L, warm = FALSE)
  targets <- c(targets, list(ratio_of("readsdmx / quax_data(), StructureSpecific >= 3", "readsdmx::read_sdmx()", "ss",
                                      "quax_data()", "ss", ">=", 3)))
}
if (has_rsdmx()) {
  ss100k <- message_file("ss", scaled(1000))
  record_group("ss100k", list("quax_data()" = function() quax_data(ss100k)))
  record_group("ss100k", list("rsdmx" = function() as.data.frame(rsdmx::readSDMX(ss100k, isURL = FALSE))),
               runs = RSDMX_RUNS, warm = FALSE)
  targets <- c(targets, list(ratio_of("rsdmx / quax_data(), 100,000 obs >= 100", "rsdmx", "ss100k",
                                      "quax_data()", "ss100k", ">=", 100)))
}
if (!"10m" %in% SKIP) {
  big <- message_file("ss", series * 10L)
  record_group("ss10m", list("quax_data()" = function() quax_data(big)), runs = 1L, warm = FALSE, follow = TRUE)
  targets <- c(targets, list(ratio_of("10 times the observations: time ratio <= 11", "quax_data()", "ss10m",
                                      "quax_data()", "ss", "<=", 11)))
}

put_lines(time_table("seconds"))
put_targets(targets)

# Peak memory of the read in its own process, net of one that only loaded
# the package, against the size of the result.
base_kb <- max_rss_median("suppressPackageStartupMessages(library(QUAXdata))")
read_kb <- max_rss_median(sprintf("suppressPackageStartupMessages(library(QUAXdata)); x <- quax_data(%s)",
                                  deparse(ss)))
result_bytes <- as.numeric(utils::object.size(quax_data(ss)))
put("")
put("Peak memory of the StructureSpecific read: %.0f MB net of R with the package; the result %.0f MB (object.size); ratio %.2f (target <= 2: %s).",
    (read_kb - base_kb) / 1024, result_bytes / 2^20, (read_kb - base_kb) * 1024 / result_bytes,
    pass((read_kb - base_kb) * 1024 / result_bytes, "<=", 2))
put("")
put_lines(md_table(data.frame(file = c("ss", "generic", "csv"),
                              size = sprintf("%.1f MB", file.size(c(ss, generic, csv)) / 1e6))))
bench_end()
