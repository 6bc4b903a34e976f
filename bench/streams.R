# quax_data() of a path that can be read only once (a FIFO fed by `cat`,
# /dev/stdin fed by a pipe) against quax_data() of the same message as a
# regular file: the stream is copied once into a temporary file, which the
# reader then takes like any other (R/streams.R). The data family's
# generated message (bench/generate-data.R) of 2,000,000 observations, as
# SDMX-ML 2.1 StructureSpecific, SDMX-CSV 1.0 and SDMX-JSON 2.0. Each read
# runs in an R process of its own under /usr/bin/time -v: the read's own
# elapsed time (taken inside the process, around quax_data()) and the
# process's peak memory, medians of 3 processes.
#
#   Rscript bench/streams.R [options]    (options: see bench/helpers.R)

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
source(file.path(bench_dir, "generate-data.R"), local = TRUE)
bench_begin("streams", runs = 3L)
if (!file.exists("/usr/bin/time") || !nzchar(Sys.which("mkfifo")) || !nzchar(Sys.which("bash"))) {
  say("bench streams: skipped, /usr/bin/time, mkfifo or bash is absent")
  quit(save = "no", status = 0)
}

series <- scaled(20000)
formats <- c(xml = "ss", csv = "csv", json = "json")
files <- vapply(names(formats), function(ext) {
  generate_once(file.path(opt$out, sprintf("data-%s-%d.%s", formats[[ext]], series * 100L, ext)),
                function(tmp) generate_data(tmp, formats[[ext]], series = series))
}, "")

# The read's elapsed seconds and the process's peak memory (kB): `shell`, a
# bash command line in which "%s" stands for the Rscript that reads `path`.
read_measure <- function(path, shell = "%s") {
  dir <- tempfile("streams-bench")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "read.R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths(), width.cutoff = 500L), collapse = "")),
    "suppressPackageStartupMessages(library(QUAXdata))",
    sprintf("started <- proc.time()[[3]]; x <- quax_data(%s)", deparse(path)),
    "cat('read seconds:', proc.time()[[3]] - started, nrow(x), '\\n')"
  ), script)
  timed <- sprintf("/usr/bin/time -v %s --vanilla %s", shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
  out <- suppressWarnings(system2("bash", c("-c", shQuote(sprintf(shell, timed))), stdout = TRUE, stderr = TRUE))
  rss <- grep("Maximum resident set size", out, value = TRUE)
  read <- grep("^read seconds:", out, value = TRUE)
  if (!length(rss) || !length(read)) stop("run failed: ", shell, "\n", paste(out, collapse = "\n"), call. = FALSE)
  c(seconds = as.numeric(strsplit(read[1L], " ", fixed = TRUE)[[1L]][3L]),
    kb = as.numeric(sub(".*:\\s*", "", rss[1L])))
}

fifo <- tempfile("streams-fifo")
stopifnot(system2("mkfifo", shQuote(fifo)) == 0L)
on.exit(unlink(fifo), add = TRUE)
routes <- list(
  file = function(path) read_measure(path),
  FIFO = function(path) read_measure(fifo, sprintf("cat %s > %s & %%s", shQuote(path), shQuote(fifo))),
  "/dev/stdin" = function(path) read_measure("/dev/stdin", sprintf("cat %s | %%s", shQuote(path))))
say("The read's elapsed time and the process's peak memory, median of %d processes each", RUNS)
runs <- array(NA_real_, c(2L, length(files), length(routes), RUNS),
              list(c("seconds", "kb"), names(files), names(routes), NULL))
# In turn within each round, so that a change of load reaches all alike.
for (r in seq_len(RUNS)) {
  for (f in names(files)) {
    for (route in names(routes)) {
      runs[, f, route, r] <- routes[[route]](files[[f]])
      say("  %-5s %-11s round %d: %.2f s, %.0f MB", f, route, r, runs["seconds", f, route, r],
          runs["kb", f, route, r] / 1024)
    }
  }
}
med <- apply(runs, 1:3, stats::median)

put_lines(md_table(data.frame(
  file = basename(files), content = sprintf("%s observations", format(series * 100L, big.mark = ",")),
  size = sprintf("%.1f MB", file.size(files) / 1e6))))
put("")
put("The read's elapsed time (inside the process) and the process's peak memory, median of %d processes:", RUNS)
put("")
rows <- expand.grid(route = names(routes), format = names(files), stringsAsFactors = FALSE)
seconds <- med["seconds", , ]
kb <- med["kb", , ]
at <- cbind(rows$format, rows$route)
file_at <- cbind(rows$format, "file")
put_lines(md_table(data.frame(
  format = rows$format, route = rows$route,
  elapsed = sprintf("%.2f s", seconds[at]),
  "elapsed / file's" = sprintf("%.2f", seconds[at] / seconds[file_at]),
  "peak memory" = sprintf("%.0f MB", kb[at] / 1024),
  "peak / file's" = sprintf("%.3f", kb[at] / kb[file_at]),
  check.names = FALSE)))
put_targets(lapply(names(files), function(f) {
  list(label = sprintf("peak memory, FIFO / file (%s) <= 1.1", f), elapsed = kb[f, "FIFO"] / kb[f, "file"],
       cpu = NA_real_, op = "<=", lim = 1.1)
}))
put_ratios(lapply(names(files), function(f) {
  list(label = sprintf("elapsed, FIFO / file (%s)", f), elapsed = seconds[f, "FIFO"] / seconds[f, "file"],
       cpu = NA_real_)
}))
bench_end()
