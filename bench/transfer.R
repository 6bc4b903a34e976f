# quax_data() of a data answer from a web service against quax_data() of the
# same message read from a file: a generated SDMX-ML 2.1 StructureSpecific
# message of 14,500,000 observations (about 950 MB; bench/generate-data.R)
# served by a local HTTP server on 127.0.0.1, as it is and compressed in
# transfer (gzip). Each read runs in its own R process (/usr/bin/time -v):
# its peak memory (maximum resident set size) and its elapsed time, median
# of 3 processes, against the read of the file in the same run. Also the
# gzip file read by the reader itself, the other way an answer compressed
# in transfer could be kept (see "Data answers to a file" in README.md).
#
#   Rscript bench/transfer.R [options]    (options: see bench/helpers.R)

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
source(file.path(bench_dir, "generate-data.R"), local = TRUE)
bench_begin("transfer", runs = 3L)
if (!file.exists("/usr/bin/time")) {
  say("bench transfer: skipped, /usr/bin/time is absent")
  quit(save = "no", status = 0)
}

series <- scaled(145000)
plain <- generate_once(file.path(opt$out, sprintf("data-ss-%d.xml", series * 100L)),
                       function(tmp) generate_data(tmp, "ss", series = series))
packed <- generate_once(paste0(plain, ".gz"), function(tmp) {
  from <- file(plain, "rb")
  to <- gzfile(tmp, "wb", compression = 6)
  on.exit({
    close(from)
    close(to)
  })
  repeat {
    chunk <- readBin(from, "raw", 1048576L)
    if (!length(chunk)) break
    writeBin(chunk, to)
  }
})

# The server: a background R process that answers every request on a
# 127.0.0.1 port with one file, /plain as it is, /gzip the compressed file
# with Content-Encoding: gzip, streamed a megabyte at a time with its
# length announced. Stopped by its process id at the end.
serve_files <- function(files) {
  dir <- tempfile("transfer-server")
  dir.create(dir)
  ready <- file.path(dir, "ready")
  script <- file.path(dir, "server.R")
  writeLines(deparse(bquote({
    files <- .(files)
    server <- NULL
    for (port in sample(20000:60000, 50L)) {
      server <- tryCatch(serverSocket(port), error = function(e) NULL)
      if (!is.null(server)) break
    }
    writeLines(c(as.character(port), as.character(Sys.getpid())), .(paste0(ready, ".tmp")))
    file.rename(.(paste0(ready, ".tmp")), .(ready))
    repeat {
      con <- tryCatch(socketAccept(server, blocking = TRUE, open = "r+b", timeout = 3600),
                      error = function(e) NULL)
      if (is.null(con)) next
      tryCatch({
        request <- readLines(con, 1L)
        repeat {
          line <- readLines(con, 1L)
          if (!length(line) || !nzchar(sub("\r$", "", line))) break
        }
        path <- strsplit(request, " ", fixed = TRUE)[[1L]][2L]
        file <- files[[sub("^/", "", path)]]
        writeBin(charToRaw(paste0(
          "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.sdmx.structurespecificdata+xml;version=2.1\r\n",
          if (endsWith(file, ".gz")) "Content-Encoding: gzip\r\n",
          "Content-Length: ", format(file.size(file), scientific = FALSE), "\r\nConnection: close\r\n\r\n")), con)
        from <- file(file, "rb")
        repeat {
          chunk <- readBin(from, "raw", 1048576L)
          if (!length(chunk)) break
          writeBin(chunk, con)
        }
        close(from)
      }, error = function(e) NULL)
      close(con)
    }
  })), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), wait = FALSE,
          stdout = FALSE, stderr = FALSE)
  for (i in 1:600) {
    if (file.exists(ready)) break
    Sys.sleep(0.05)
  }
  if (!file.exists(ready)) stop("the transfer server did not start within 30 seconds", call. = FALSE)
  info <- readLines(ready)
  list(url = sprintf("http://127.0.0.1:%s", info[1L]), pid = as.integer(info[2L]))
}
server <- serve_files(list(plain = plain, gzip = packed))

# Peak memory (kB) and elapsed seconds of `expr` in an R process of its own
# that has loaded the package, without a cache and without progress lines.
rss_and_time <- function(expr) {
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(deparse(.libPaths(), width.cutoff = 500L), collapse = "")
  code <- sprintf(".libPaths(%s); suppressPackageStartupMessages(library(QUAXdata)); options(quax.cache = FALSE); %s",
                  libs, expr)
  out <- suppressWarnings(system2("/usr/bin/time", c("-v", shQuote(rscript), "--vanilla", "-e", shQuote(code)),
                                  stdout = TRUE, stderr = TRUE))
  rss <- grep("Maximum resident set size", out, value = TRUE)
  wall <- grep("Elapsed \\(wall clock\\)", out, value = TRUE)
  if (!length(rss) || !length(wall) || !is.null(attr(out, "status"))) {
    stop("run failed: ", expr, "\n", paste(out, collapse = "\n"), call. = FALSE)
  }
  clock <- as.numeric(strsplit(sub(".*: ", "", wall[1L]), ":", fixed = TRUE)[[1L]])
  c(kb = as.numeric(sub(".*:\\s*", "", rss[1L])), seconds = sum(clock * 60^(rev(seq_along(clock)) - 1L)))
}

measures <- c(
  "file" = sprintf("x <- quax_data(%s)", deparse(plain)),
  "served" = sprintf("x <- quax_data(%s)", deparse(paste0(server$url, "/plain"))),
  "served gzip" = sprintf("x <- quax_data(%s)", deparse(paste0(server$url, "/gzip"))),
  "gzip file" = sprintf("x <- quax_data(%s)", deparse(packed)),
  "R with the package" = "invisible()")
say("Peak memory and elapsed time, median of %d processes each", RUNS)
runs <- array(NA_real_, c(2L, length(measures), RUNS), list(c("kb", "seconds"), names(measures), NULL))
# In turn within each round, so that a change of load reaches all alike.
tryCatch({
  for (r in seq_len(RUNS)) {
    for (m in names(measures)) {
      runs[, m, r] <- rss_and_time(measures[[m]])
      say("  %-20s round %d: %.0f MB, %.1f s", m, r, runs["kb", m, r] / 1024, runs["seconds", m, r])
    }
  }
}, finally = tools::pskill(server$pid))
med <- apply(runs, c(1L, 2L), stats::median)

put_lines(md_table(data.frame(
  file = c("plain", "gzip"), content = sprintf("%s observations", format(series * 100, big.mark = ",")),
  size = sprintf("%.1f MB", file.size(c(plain, packed)) / 1e6))))
put("")
put("Peak memory (maximum resident set size) and elapsed time of the read in an R process of its own")
put("(which includes starting R and loading the package: the last row), median of %d processes:", RUNS)
put("")
put_lines(md_table(data.frame(
  read = c("`quax_data(path)`", "`quax_data(url)`, the answer as it is",
           "`quax_data(url)`, the answer compressed in transfer", "`quax_data(path)` of the gzip file",
           "R with the package, nothing read"),
  "peak memory" = sprintf("%.0f MB", med["kb", ] / 1024),
  "peak / file's" = sprintf("%.3f", med["kb", ] / med["kb", "file"]),
  elapsed = sprintf("%.1f s", med["seconds", ]),
  "elapsed / file's" = sprintf("%.2f", med["seconds", ] / med["seconds", "file"]),
  check.names = FALSE)))
target <- function(label, m, what, lim) {
  list(label = label, elapsed = med[what, m] / med[what, "file"], cpu = NA_real_, op = "<=", lim = lim)
}
put_targets(list(
  target("peak memory, served / file <= 1.2", "served", "kb", 1.2),
  target("peak memory, served gzip / file <= 1.2", "served gzip", "kb", 1.2)))
put_ratios(list(
  list(label = "elapsed, served / file", elapsed = med["seconds", "served"] / med["seconds", "file"], cpu = NA),
  list(label = "elapsed, served gzip / gzip file",
       elapsed = med["seconds", "served gzip"] / med["seconds", "gzip file"], cpu = NA)))
bench_end()
