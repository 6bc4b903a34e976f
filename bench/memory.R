# Peak memory of reading each generated SDMX-ML 2.1 message (see bench/read.R)
# with quax_read() against xml2::read_xml(), each in its own process
# (/usr/bin/time -v, maximum resident set size, median of 3 processes), net of
# the baseline of an Rscript that only loads the package.
#
#   Rscript bench/memory.R [options]    (options: see bench/helpers.R;
#                                         --skip 100k leaves out the largest)

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
bench_begin("memory", needs = "xml2")
if (!file.exists("/usr/bin/time")) {
  say("bench memory: skipped, /usr/bin/time is absent")
  quit(save = "no", status = 0)
}

files <- messages_21(setdiff(c("df1k", "df10k", "df100k", "codes", "mixed"),
                             if ("100k" %in% SKIP) "df100k"))
say("Peak memory (maximum resident set size, median of %d processes)",
    MEMORY_PROCESSES)
base_q <- max_rss_median("suppressPackageStartupMessages(library(QUAXdata))")
base_x <- max_rss_median("suppressPackageStartupMessages(library(xml2))")
say("  baseline: QUAXdata loaded %.1f MB, xml2 loaded %.1f MB",
    base_q / 1024, base_x / 1024)
memory <- do.call(rbind, lapply(files$key, function(key) {
  p <- deparse(files$path[files$key == key])
  q <- max_rss_median(sprintf(
    "suppressPackageStartupMessages(library(QUAXdata)); d <- quax_read(%s)", p))
  x <- max_rss_median(sprintf(
    "suppressPackageStartupMessages(library(xml2)); d <- read_xml(%s)", p))
  say("  %-7s quax_read %.1f MB, xml2::read_xml %.1f MB", key, q / 1024,
      x / 1024)
  data.frame(file = key, quax = q, xml2 = x, quax_net = q - base_q,
             xml2_net = x - base_x, stringsAsFactors = FALSE)
}))

put_messages(files)
put("")
put("Peak memory of reading (maximum resident set size, median of %d processes;",
    MEMORY_PROCESSES)
put("baseline: an Rscript that only loads the package: QUAXdata %.1f MB, xml2 %.1f MB):",
    base_q / 1024, base_x / 1024)
put("")
put_lines(md_table(data.frame(
  file = memory$file,
  "quax_read" = sprintf("%.1f MB", memory$quax / 1024),
  "xml2::read_xml" = sprintf("%.1f MB", memory$xml2 / 1024),
  "quax_read - baseline" = sprintf("%.1f MB", memory$quax_net / 1024),
  "read_xml - baseline" = sprintf("%.1f MB", memory$xml2_net / 1024),
  "ratio raw" = sprintf("%.3f", memory$quax / memory$xml2),
  "ratio net" = sprintf("%.3f", memory$quax_net / memory$xml2_net),
  check.names = FALSE)))
put_targets(lapply(seq_len(nrow(memory)), function(i) list(
  label = sprintf("peak memory of reading %s, quax / xml2, net of baseline <= 1.05",
                  memory$file[i]),
  elapsed = memory$quax_net[i] / memory$xml2_net[i], cpu = NA_real_,
  op = "<=", lim = 1.05)))
bench_end()
