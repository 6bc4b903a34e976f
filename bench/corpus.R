# Real messages: reads and catalogues every *.xml file of the corpus
# (../shared/sdmx-corpus, or --corpus DIR) with ours and with the xml2 script,
# compares the two catalogues file by file, and times reading and cataloguing
# them all against libxml2's parse alone. A quick run takes the first 20
# files.
#
#   Rscript bench/corpus.R [options]    (options: see bench/helpers.R)

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
bench_begin("corpus", needs = "xml2")
if (!dir.exists(opt$corpus)) {
  say("bench corpus: skipped, the corpus is absent (%s)", opt$corpus)
  quit(save = "no", status = 0)
}

paths <- sort(list.files(opt$corpus, pattern = "\\.xml$", recursive = TRUE,
                         full.names = TRUE))
if (QUICK) paths <- utils::head(paths, 20L)
say("Corpus: %d files in %s", length(paths), opt$corpus)
ok_q <- ok_x <- logical(length(paths))
diffs <- character(length(paths))
rows <- integer(length(paths))
for (i in seq_along(paths)) {
  q <- tryCatch(quax_catalogue(quax_read(paths[i]), "en"),
                error = function(e) NULL)
  x <- tryCatch(suppressWarnings(x2_catalogue(paths[i], "en")),
                error = function(e) NULL)
  ok_q[i] <- !is.null(q)
  ok_x[i] <- !is.null(x)
  if (ok_q[i] && ok_x[i]) {
    diffs[i] <- table_diff(q, x)
    rows[i] <- nrow(q)
  }
}
both <- paths[ok_q & ok_x]
say("  refused by quax_read: %d, by xml2: %d; read by both: %d",
    sum(!ok_q), sum(!ok_x), length(both))
record_group("corpus", list(
  "corpus: parse floor (xml2::read_xml)" = function()
    for (p in both) suppressWarnings(parse_floor(p)),
  "corpus: quax_catalogue(quax_read(path))" = function()
    for (p in both) quax_catalogue(quax_read(p), "en"),
  "corpus: xml2 script read + catalogue" = function()
    for (p in both) suppressWarnings(x2_catalogue(p, "en"))))

relative <- function(p) sub(paste0(opt$corpus, "/"), "", p, fixed = TRUE)
differ <- stats::setNames(diffs[nzchar(diffs)], relative(paths[nzchar(diffs)]))
put("Corpus: %d files (%.1f MB); refused by quax_read: %d; by xml2: %d; read by both: %d (%.1f MB, %d catalogue rows).",
    length(paths), sum(file.size(paths)) / 1e6, sum(!ok_q), sum(!ok_x),
    length(both), sum(file.size(both)) / 1e6, sum(rows))
put("Refused by quax_read: %s", paste(relative(paths[!ok_q]), collapse = ", "))
put("Refused by xml2: %s", paste(relative(paths[!ok_x]), collapse = ", "))
put("Catalogues that differ between the xml2 script and ours: %d", length(differ))
for (k in names(differ)) put("- %s: %s", k, differ[[k]])
put("")
put("Median elapsed and processor time of reading and cataloguing them all:")
put("")
put_lines(md_table(data.frame(
  measure = timings$measure, elapsed = fmt_s(timings$seconds),
  processor = fmt_s(timings$cpu), stringsAsFactors = FALSE)))
bench_end()
