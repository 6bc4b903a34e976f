# Benchmark of quax_structure() against rsdmx on the largest data structure
# of the corpus that comes with all its code lists:
# SDMXRI_WS_OF/21_IT1+SEP_IND_COSTR_PR+1.3.xml (SDMX-ML 2.1, 3.8 MB, 22
# components, 12 code lists with 11,196 codes; found by tabulating every data
# structure of the corpus and counting the codes of those whose code lists
# are all in their message).
#
#   Rscript bench/structure.R [options]   (options: see bench/helpers.R;
#                                           default 3 runs)
#
# Ours: quax_read() of the file and quax_structure() of the whole table, codes
# included. rsdmx: readSDMX() of the file, as.data.frame() of its data
# structures and of each of its code lists: the tables it gives for the same
# question. Both from the file, in one R process, timed in turn within each
# round; the figure is the median elapsed time of the runs (rsdmx takes half
# a minute a run, so it has fewer runs by default). make bench's set-up
# installs rsdmx; without it, and in a quick run, only ours is timed.

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
bench_begin("structure", runs = 3L)

path <- file.path(opt$corpus, "SDMXRI_WS_OF", "21_IT1+SEP_IND_COSTR_PR+1.3.xml")
if (!file.exists(path)) {
  say("bench structure: skipped, the corpus file is absent (%s)", path)
  quit(save = "no", status = 0)
}
have_rsdmx <- has_rsdmx() && RSDMX_ON_CORPUS

ours <- function() quax_structure(path)
theirs <- function() {
  message <- rsdmx::readSDMX(file = path, isURL = FALSE)
  structures <- as.data.frame(methods::slot(message, "datastructures"))
  lists <- methods::slot(message, "codelists")
  ids <- vapply(methods::slot(lists, "codelists"), methods::slot, "", name = "id")
  list(structures, lapply(ids, function(id) as.data.frame(lists, codelistId = id)))
}

seconds <- function(f) {
  gc(FALSE)
  t0 <- Sys.time()
  value <- f()
  list(time = as.double(Sys.time()) - as.double(t0), value = value)
}

# The same question answered: the components and the number of codes.
s <- ours()
codes <- sum(vapply(s$codes, function(c) if (is.null(c)) 0L else nrow(c), 1L))
ours_times <- numeric()
theirs_times <- numeric()
invisible(ours())  # warm-up
for (run in seq_len(RUNS)) {
  ours_times <- c(ours_times, seconds(ours)$time)
  if (have_rsdmx) {
    r <- seconds(theirs)
    theirs_times <- c(theirs_times, r$time)
    if (run == 1L) {
      their_codes <- sum(vapply(r$value[[2L]], nrow, 1L))
      if (their_codes != codes) {
        cat(sprintf("bench structure: rsdmx gives %d codes, ours %d\n", their_codes, codes))
      }
    }
  }
}

put("quax_structure() against rsdmx, the largest data structure of the corpus with all its code lists")
put("(%s, %.1f MB, %d components, %d codes; median of %d runs, elapsed seconds):",
    basename(path), file.size(path) / 1e6, nrow(s), codes, RUNS)
put("")
put("| | seconds |")
put("|---|---|")
put("| ours: quax_structure(path) | %.3f |", stats::median(ours_times))
if (have_rsdmx) {
  put("| rsdmx %s: readSDMX + data structure and code list tables | %.3f |",
      as.character(utils::packageVersion("rsdmx")), stats::median(theirs_times))
  put("| rsdmx / ours | %.0f |", stats::median(theirs_times) / stats::median(ours_times))
} else {
  put("")
  put("rsdmx is not installed, or this is a quick run; not timed.")
}
bench_end()
