# What every benchmark family shares: options, loading the package, the
# generated messages, timing, peak memory and the Markdown report. A family
# script (bench/<family>.R) finds this file beside itself and sources it,
# then calls bench_begin("<family>"); bench/run.R runs the families one by
# one, each in its own R process, and gathers their reports.
#
# Options (any family, and bench/run.R, which passes them on):
#   --runs N         timed runs per figure, after a warm-up (default: the
#                    family's, 5 for most; 1 in quick mode)
#   --language L     language of names and descriptions (default fr: the last
#                    of the three languages in the generated messages)
#   --out DIR        where the generated messages and the reports go
#                    (default bench/out, git-ignored; bench/out/quick in
#                    quick mode)
#   --corpus DIR     folder of real structure messages, read recursively
#                    (default ../shared/sdmx-corpus from the project root)
#   --small          one tenth of every generated size
#   --quick          a smoke run that only shows that a family still works:
#                    one hundredth of every size, one run, a few corpus
#                    files, and no rsdmx on corpus messages (half a minute
#                    to two a run). Also QUAX_BENCH_QUICK=1 in the
#                    environment. Its figures mean nothing.
#   --skip WHAT      comma-separated: families bench/run.R does not run, and
#                    100k (the read and memory families without their
#                    largest message)
#   --rsdmx-runs N   timed runs of rsdmx, without warm-up (default 1: a run
#                    takes from half a minute to two)

bench_root <- dirname(bench_dir)
say <- function(...) cat(sprintf(...), "\n", sep = "")

# ---------------------------------------------------------------------------
# Options

BENCH_USAGE <- paste(
  "[--runs N] [--language L] [--out DIR] [--corpus DIR] [--small] [--quick]",
  "[--skip WHAT,...] [--rsdmx-runs N]")
BENCH_FLAGS <- c("small", "quick")
BENCH_VALUES <- c("runs", "language", "out", "corpus", "skip", "rsdmx-runs")

# The options in `args` as a list, the arguments that gave them in $given,
# and the other words (family names, which only bench/run.R takes) in $words.
bench_options <- function(args) {
  opt <- list(language = "fr", small = FALSE, quick = FALSE, skip = "",
              "rsdmx-runs" = "1", words = character(), given = character())
  i <- 1L
  while (i <= length(args)) {
    key <- sub("^--", "", args[i])
    if (!startsWith(args[i], "--")) {
      opt$words <- c(opt$words, args[i])
      i <- i + 1L
    } else if (key %in% BENCH_FLAGS) {
      opt[[key]] <- TRUE
      opt$given <- c(opt$given, args[i])
      i <- i + 1L
    } else if (key %in% BENCH_VALUES && i < length(args)) {
      opt[[key]] <- args[i + 1L]
      opt$given <- c(opt$given, args[i], args[i + 1L])
      i <- i + 2L
    } else {
      stop("unknown option ", args[i], "; options: ", BENCH_USAGE, call. = FALSE)
    }
  }
  if (!opt$quick) opt$quick <- tolower(Sys.getenv("QUAX_BENCH_QUICK")) %in% c("1", "true", "yes")
  if (is.null(opt$out)) {
    opt$out <- file.path(bench_dir, "out", if (opt$quick) "quick" else "")
    opt$out <- sub("/$", "", opt$out)
  }
  if (is.null(opt$corpus)) {
    opt$corpus <- file.path(dirname(bench_root), "shared", "sdmx-corpus")
  }
  opt
}

opt <- bench_options(commandArgs(trailingOnly = TRUE))
QUICK <- opt$quick
SCALE <- if (QUICK) 0.01 else if (opt$small) 0.1 else 1
LANG <- opt$language
SKIP <- strsplit(opt$skip, ",", fixed = TRUE)[[1L]]
RSDMX_RUNS <- as.integer(opt[["rsdmx-runs"]])
stopifnot(!is.na(RSDMX_RUNS), RSDMX_RUNS >= 1L)
# rsdmx takes half a minute or more on every corpus message timed: a smoke
# run leaves those out and times it on the small generated messages only.
RSDMX_ON_CORPUS <- !QUICK

# Starts a family: checks that no family names were given, loads the package
# from the project's .lib when there is one (else the first library that has
# it) and the packages the family needs, and starts the clock.
bench_begin <- function(family, runs = 5L, needs = character()) {
  if (length(opt$words)) {
    stop("usage: Rscript bench/", family, ".R ", BENCH_USAGE, call. = FALSE)
  }
  RUNS <<- if (is.null(opt$runs)) (if (QUICK) 1L else as.integer(runs)) else as.integer(opt$runs)
  stopifnot(!is.na(RUNS), RUNS >= 1L)
  lib <- file.path(bench_root, ".lib")
  if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages(library(QUAXdata))
  for (p in needs) {
    if (!requireNamespace(p, quietly = TRUE)) {
      stop("bench/", family, ".R needs the R package ", p,
           " (make bench installs it)", call. = FALSE)
    }
  }
  dir.create(opt$out, showWarnings = FALSE, recursive = TRUE)
  BENCH_FAMILY <<- family
  BENCH_STARTED <<- Sys.time()
  say("bench %s%s", family, if (QUICK) " (quick: sizes and figures mean nothing)" else "")
  invisible()
}

has_rsdmx <- function() requireNamespace("rsdmx", quietly = TRUE)
has_readsdmx <- function() requireNamespace("readsdmx", quietly = TRUE)

# ---------------------------------------------------------------------------
# Generated messages (bench/generate.R), kept in the output folder between
# runs; a file's name says its size, so runs of different sizes share it.

source(file.path(bench_dir, "generate.R"), local = TRUE)

scaled <- function(n) as.integer(round(n * SCALE))

generate_once <- function(path, make) {
  if (!file.exists(path)) {
    say("generating %s", basename(path))
    tmp <- paste0(path, ".part")
    make(tmp)
    file.rename(tmp, path)
  }
  path
}

# The SDMX-ML 2.1 structure messages: 1k, 10k and 100k dataflows, 20 code
# lists of 20,000 codes, and the 10k dataflows with those code lists.
messages_21 <- function(keys = c("df1k", "df10k", "df100k", "codes", "mixed")) {
  files <- data.frame(
    key = c("df1k", "df10k", "df100k", "codes", "mixed"),
    dataflows = c(scaled(1000), scaled(10000), scaled(100000), 0L, scaled(10000)),
    codelists = c(0L, 0L, 0L, 20L, 20L),
    codes = c(0L, 0L, 0L, scaled(20000), scaled(20000)),
    stringsAsFactors = FALSE)
  files$label <- c(
    sprintf("%s dataflows", prettyNum(files$dataflows[1:3], big.mark = ",")),
    sprintf("20 code lists x %s codes", prettyNum(files$codes[4], big.mark = ",")),
    sprintf("%s dataflows + 20 x %s codes",
            prettyNum(files$dataflows[5], big.mark = ","),
            prettyNum(files$codes[5], big.mark = ",")))
  files$path <- file.path(opt$out, sprintf("%s-%dx%dx%d.xml", files$key,
                                           files$dataflows, files$codelists,
                                           files$codes))
  files <- files[files$key %in% keys, , drop = FALSE]
  for (i in seq_len(nrow(files))) {
    generate_once(files$path[i], function(tmp) {
      generate_structure(tmp, dataflows = files$dataflows[i],
                         codelists = files$codelists[i], codes = files$codes[i])
    })
  }
  files$mb <- file.size(files$path) / 1e6
  rownames(files) <- NULL
  files
}

# ---------------------------------------------------------------------------
# Timing

# Elapsed and processor (user + system) seconds of `reps` calls of f().
# Elapsed time comes from Sys.time() (microseconds); processor time from
# proc.time(), which R rounds to milliseconds.
elapsed <- function(f, reps) {
  c0 <- proc.time()
  t0 <- Sys.time()
  for (i in seq_len(reps)) f()
  t1 <- Sys.time()
  c1 <- proc.time() - c0
  c(as.double(t1) - as.double(t0), c1[[1L]] + c1[[2L]])
}

# Before every timed run: a full garbage collection, which also runs the
# finalizers of the documents of the previous runs, then one allocation of
# 16 kB. Freeing a tree leaves its million small blocks in glibc's fast bins,
# and glibc merges them all at the next allocation of 1 kB or more: without
# this allocation the next parse, whichever it is, would pay for freeing the
# previous document (0.13 s after a 24 MB message). Neither step is timed.
settle <- function() {
  gc(FALSE)
  invisible(numeric(2048))
}

# Repetitions per run for f(): 1, unless a call takes less than `fast`
# seconds (a millisecond); then as many as make a run last `min_time`
# seconds. The first call is the warm-up.
calibrate <- function(f, fast = 0.001, min_time = 0.05) {
  settle()
  reps <- 1L
  warm <- elapsed(f, 1L)[1L]
  if (warm < fast) {
    while (warm < min_time && reps < 1e6) {
      reps <- if (warm <= 0) reps * 10L
              else as.integer(min(1e6, max(2 * reps, ceiling(1.3 * reps * min_time / warm))))
      settle()
      warm <- elapsed(f, reps)[1L]
    }
  }
  reps
}

# Times a group of calls that are compared with each other: after the
# warm-ups, RUNS rounds in which each call runs once (or `reps` times) in
# turn, so that a change of load on a shared machine reaches all of them
# alike. Each run starts after settle(). The figures are the medians over the
# rounds, kept in `timings` under the measure's name and `key` (the message).
# Calls too slow to repeat (rsdmx) run once per round, `runs` rounds,
# without the warm-up (`warm = FALSE`). With `follow = TRUE` each timed run
# follows an untimed run of the same call (settle() before both): a call
# that needs hundreds of megabytes then finds them in the process, not in
# the system (see the data family in README.md for why that matters).
timings <- data.frame(measure = character(), file = character(),
                      seconds = numeric(), cpu = numeric(),
                      spread = character(), reps = integer(),
                      stringsAsFactors = FALSE)
record_group <- function(key, fs, runs = RUNS, warm = TRUE, follow = FALSE) {
  reps <- if (warm) vapply(fs, calibrate, integer(1)) else rep(1L, length(fs))
  t <- array(NA_real_, c(2L, length(fs), runs))
  for (r in seq_len(runs)) {
    for (i in seq_along(fs)) {
      if (follow) {
        settle()
        fs[[i]]()
      }
      settle()
      t[, i, r] <- elapsed(fs[[i]], reps[[i]]) / reps[[i]]
    }
  }
  for (i in seq_along(fs)) {
    times <- t[1L, i, ]
    med <- stats::median(times)
    cpu <- stats::median(t[2L, i, ])
    timings[nrow(timings) + 1L, ] <<- list(
      names(fs)[i], key, med, cpu,
      sprintf("%s-%s", fmt_s(min(times)), fmt_s(max(times))), reps[[i]])
    say("  %-44s %-7s %10s  cpu %10s  (runs %s, x%d)", names(fs)[i], key,
        fmt_s(med), fmt_s(cpu), paste(fmt_s(times), collapse = " "),
        reps[[i]])
  }
  invisible()
}
fmt_s <- function(s) {
  ifelse(is.na(s), "",
  ifelse(s >= 1, sprintf("%.2f s", s),
  ifelse(s >= 1e-3, sprintf("%.1f ms", s * 1e3), sprintf("%.1f us", s * 1e6))))
}
t_of <- function(measure, key, what = "seconds") {
  v <- timings[[what]][timings$measure == measure & timings$file == key]
  if (length(v)) v[1L] else NA_real_
}

# ---------------------------------------------------------------------------
# Peak memory, each measure in its own process (/usr/bin/time -v, maximum
# resident set size in kB).

max_rss_kb <- function(expr) {
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(deparse(.libPaths(), width.cutoff = 500L), collapse = "")
  out <- suppressWarnings(system2(
    "/usr/bin/time", c("-v", shQuote(rscript), "--vanilla", "-e",
                       shQuote(sprintf(".libPaths(%s); %s", libs, expr))),
    stdout = TRUE, stderr = TRUE))
  line <- grep("Maximum resident set size", out, value = TRUE)
  if (!length(line) || !is.null(attr(out, "status"))) {
    stop("memory run failed: ", expr, "\n", paste(out, collapse = "\n"))
  }
  as.numeric(sub(".*:\\s*", "", line[1L]))
}
MEMORY_PROCESSES <- if (QUICK) 1L else 3L
max_rss_median <- function(expr, n = MEMORY_PROCESSES) {
  stats::median(vapply(seq_len(n), function(i) max_rss_kb(expr), numeric(1)))
}

# ---------------------------------------------------------------------------
# The report: Markdown lines gathered with put(), written by bench_end() to
# <out>/<family>.md and printed.

report <- character()
put <- function(...) report <<- c(report, sprintf(...))
put_lines <- function(x) report <<- c(report, x)
md_table <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(df, 1L, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}

# The median times of `timings`, one row per measure and one column per
# message (`keys`, default all but those in `except`).
# The two tables every timed family reports: medians of elapsed and of
# processor time, from the same runs.
put_time_tables <- function() {
  put("")
  put("Median elapsed time:")
  put("")
  put_lines(time_table("seconds"))
  put("")
  put("Median processor time (user + system) of the same runs:")
  put("")
  put_lines(time_table("cpu"))
}

time_table <- function(what = "seconds", except = "pair") {
  keys <- setdiff(unique(timings$file), except)
  measures <- unique(timings$measure[!timings$file %in% except])
  tab <- data.frame(measure = measures, stringsAsFactors = FALSE)
  for (k in keys) {
    tab[[k]] <- vapply(measures, function(m) fmt_s(t_of(m, k, what)), "")
  }
  md_table(tab)
}

# A ratio of two timed figures, on elapsed and on processor time; with `op`
# and `lim`, a target the ratio must meet.
ratio_of <- function(label, m1, k1, m2, k2, op = NA, lim = NA) {
  list(label = label,
       elapsed = t_of(m1, k1) / t_of(m2, k2),
       cpu = t_of(m1, k1, "cpu") / t_of(m2, k2, "cpu"),
       op = op, lim = lim)
}
f2 <- function(v) ifelse(is.na(v), "-", sprintf("%.2f", v))
pass <- function(v, op, lim) {
  if (is.na(v)) "-" else if (match.fun(op)(v, lim)) "pass" else "FAIL"
}
put_targets <- function(targets) {
  if (!length(targets)) return(invisible())
  put("")
  put("Targets (ratios of medians; on elapsed time, and on processor time):")
  put("")
  put_lines(md_table(data.frame(
    target = vapply(targets, `[[`, "", "label"),
    elapsed = vapply(targets, function(t) f2(t$elapsed), ""),
    result = vapply(targets, function(t) pass(t$elapsed, t$op, t$lim), ""),
    cpu = vapply(targets, function(t) f2(t$cpu), ""),
    "result (cpu)" = vapply(targets, function(t) pass(t$cpu, t$op, t$lim), ""),
    check.names = FALSE, stringsAsFactors = FALSE)))
}
put_ratios <- function(ratios) {
  if (!length(ratios)) return(invisible())
  put("")
  put("Other ratios:")
  put("")
  put_lines(md_table(data.frame(
    ratio = vapply(ratios, `[[`, "", "label"),
    elapsed = vapply(ratios, function(t) f2(t$elapsed), ""),
    cpu = vapply(ratios, function(t) f2(t$cpu), ""),
    stringsAsFactors = FALSE)))
}
put_messages <- function(files) {
  put("Messages:")
  put("")
  put_lines(md_table(data.frame(file = files$key, content = files$label,
                                size = sprintf("%.1f MB", files$mb),
                                check.names = FALSE)))
}

machine_line <- function() {
  cpu <- if (file.exists("/proc/cpuinfo")) {
    sub(".*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1L])
  } else NA_character_
  xml2 <- if (requireNamespace("xml2", quietly = TRUE)) {
    sprintf("libxml2 %s (xml2 %s)", as.character(xml2:::libxml2_version()),
            as.character(utils::packageVersion("xml2")))
  } else "xml2 not installed"
  sprintf("Machine: %d cores, %s; %s; %s; QUAXdata %s%s.",
          parallel::detectCores(), cpu, R.version.string, xml2,
          as.character(utils::packageVersion("QUAXdata")),
          if (has_rsdmx()) sprintf(", rsdmx %s", utils::packageVersion("rsdmx")) else "")
}

bench_end <- function() {
  head <- c(sprintf("## %s", BENCH_FAMILY), "",
            sprintf("Run %s, %d timed runs, language \"%s\"%s.",
                    format(BENCH_STARTED, "%Y-%m-%d %H:%M"), RUNS, LANG,
                    if (QUICK) ", QUICK smoke run (sizes and figures mean nothing)"
                    else if (opt$small) ", SMALL sizes (--small)" else ""),
            "")
  tail <- c("", machine_line(),
            sprintf("Time of this family: %.0f s.",
                    as.numeric(difftime(Sys.time(), BENCH_STARTED, units = "secs"))))
  lines <- c(head, report, tail)
  out <- file.path(opt$out, paste0(BENCH_FAMILY, ".md"))
  writeLines(lines, out)
  cat("\n", paste(lines, collapse = "\n"), "\n", sep = "")
  cat("\nWritten to ", out, "\n", sep = "")
  invisible(out)
}

# The peers (the xml2 script and rsdmx), for the families that compare.
source(file.path(bench_dir, "peers.R"), local = TRUE)
