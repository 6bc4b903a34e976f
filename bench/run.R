# Benchmarks of QUAXdata against libxml2's parse (through xml2) and against
# the same tables scripted with xml2.
#
#   make bench                 (installs the package into .lib, then runs this)
#   Rscript bench/run.R [options]
#
# Options:
#   --runs N         timed runs per figure, after a warm-up (default 5)
#   --language L     language of names and descriptions (default fr: the last
#                    of the three languages in the generated messages)
#   --out DIR        where the generated messages and results.md go
#                    (default bench/out, git-ignored)
#   --corpus DIR     folder of real structure messages, read recursively
#                    (default ../shared/sdmx-corpus from the project root)
#   --small          one tenth of every size, to try the script quickly
#   --skip WHAT      comma-separated: 100k, memory, corpus, 2.1 (the 2.1
#                    messages and everything timed on them), 2.0 (the
#                    SDMX-ML 2.0 code lists)
#   --rsdmx-runs N   timed runs of rsdmx, without warm-up (default 1: a run
#                    takes from half a minute to two)
#
# Every figure is the median of the timed runs, in one R process, in seconds of
# elapsed time and of processor time (user + system; the machine may be
# shared). Operations under 1 ms are repeated inside a run until the run
# takes at least 0.05 s, and the time is divided by the number of repetitions.
# Peak memory is measured in separate processes with /usr/bin/time -v.
# The messages are made by bench/generate.R (deterministic) and kept in the
# output folder between runs.

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", grep("^--file=", args, value = TRUE)[1L])
bench_dir <- normalizePath(dirname(if (is.na(script)) "bench/run.R" else script))
root_dir <- dirname(bench_dir)

opt <- list(runs = "5", language = "fr", out = file.path(bench_dir, "out"),
            corpus = file.path(dirname(root_dir), "shared", "sdmx-corpus"),
            small = FALSE, skip = "", "rsdmx-runs" = "1")
local({
  a <- commandArgs(trailingOnly = TRUE)
  i <- 1L
  while (i <= length(a)) {
    key <- sub("^--", "", a[i])
    if (key == "small") {
      opt$small <<- TRUE
      i <- i + 1L
    } else if (startsWith(a[i], "--") && key %in% names(opt) &&
               i < length(a)) {
      opt[[key]] <<- a[i + 1L]
      i <- i + 2L
    } else {
      stop("usage: Rscript bench/run.R [--runs N] [--language L] [--out DIR] ",
           "[--corpus DIR] [--small] [--skip 100k,memory,corpus,2.1,2.0] ",
           "[--rsdmx-runs N]",
           call. = FALSE)
    }
  }
})
RUNS <- as.integer(opt$runs)
stopifnot(!is.na(RUNS), RUNS >= 1L)
LANG <- opt$language
SKIP <- strsplit(opt$skip, ",", fixed = TRUE)[[1L]]
SCALE <- if (opt$small) 0.1 else 1
RSDMX_RUNS <- as.integer(opt[["rsdmx-runs"]])
stopifnot(!is.na(RSDMX_RUNS), RSDMX_RUNS >= 1L)

suppressPackageStartupMessages(library(QUAXdata))
if (!requireNamespace("xml2", quietly = TRUE)) {
  stop("bench/run.R needs the R package xml2 (make bench installs it)",
       call. = FALSE)
}
source(file.path(bench_dir, "generate.R"), local = TRUE)

dir.create(opt$out, showWarnings = FALSE, recursive = TRUE)
started <- Sys.time()
say <- function(...) cat(sprintf(...), "\n", sep = "")

# ---------------------------------------------------------------------------
# Messages

n_df <- function(n) as.integer(round(n * SCALE))
files <- data.frame(
  key = c("df1k", "df10k", "df100k", "codes", "mixed"),
  dataflows = c(n_df(1000), n_df(10000), n_df(100000), 0L, n_df(10000)),
  codelists = c(0L, 0L, 0L, 20L, 20L),
  codes = c(0L, 0L, 0L, n_df(20000), n_df(20000)),
  stringsAsFactors = FALSE)
files$label <- c(
  sprintf("%s dataflows", format(files$dataflows[1:3], big.mark = ",")),
  sprintf("20 code lists x %s codes", format(files$codes[4], big.mark = ",")),
  sprintf("%s dataflows + 20 x %s codes",
          format(files$dataflows[5], big.mark = ","),
          format(files$codes[5], big.mark = ",")))
files$path <- file.path(opt$out, sprintf("%s-%dx%dx%d.xml", files$key,
                                         files$dataflows, files$codelists,
                                         files$codes))
if ("100k" %in% SKIP) files <- files[files$key != "df100k", ]
if ("2.1" %in% SKIP) files <- files[0L, ]

for (i in seq_len(nrow(files))) {
  if (!file.exists(files$path[i])) {
    say("generating %s", basename(files$path[i]))
    tmp <- paste0(files$path[i], ".part")
    generate_structure(tmp, dataflows = files$dataflows[i],
                       codelists = files$codelists[i], codes = files$codes[i])
    file.rename(tmp, files$path[i])
  }
}
files$mb <- file.size(files$path) / 1e6
path_of <- function(key) files$path[files$key == key]
has_file <- function(key) key %in% files$key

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
# rounds. Calls too slow to repeat (rsdmx) run once per round, `runs` rounds,
# without the warm-up (`warm = FALSE`).
timings <- data.frame(measure = character(), file = character(),
                      seconds = numeric(), cpu = numeric(),
                      spread = character(), reps = integer(),
                      stringsAsFactors = FALSE)
record_group <- function(key, fs, runs = RUNS, warm = TRUE) {
  reps <- if (warm) vapply(fs, calibrate, integer(1)) else rep(1L, length(fs))
  t <- array(NA_real_, c(2L, length(fs), runs))
  for (r in seq_len(runs)) {
    for (i in seq_along(fs)) {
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
# The same tables with xml2, as a competent user would script them:
# vectorised xml_find_all()/xml_find_first() over node sets, namespaces
# ignored with local-name() (xml_ns_strip() only removes default namespaces,
# and SDMX-ML uses prefixes), no namespace lookup per call (ns = character()).

X2_NS <- character()
x2_el <- function(name) sprintf("*[local-name()='%s']", name)

# Trimmed text of the child `name` in `language`, else in "en", else the
# first one; NA where there is no such child.
x2_pick_lang <- function(nodes, name, language) {
  out <- rep(NA_character_, length(nodes))
  todo <- seq_along(nodes)
  for (xp in c(sprintf("%s[@xml:lang='%s']", x2_el(name), language),
               sprintf("%s[@xml:lang='en']", x2_el(name)),
               sprintf("%s[1]", x2_el(name)))) {
    if (!length(todo)) break
    found <- xml2::xml_text(xml2::xml_find_first(nodes[todo], xp, ns = X2_NS),
                            trim = TRUE)
    out[todo] <- found
    todo <- todo[is.na(found)]
  }
  out
}

# Value of each annotation (title, else text by language, else ""); NA where
# the annotation is missing.
x2_annotation_value <- function(ann, language) {
  out <- rep(NA_character_, length(ann))
  present <- which(!is.na(ann))
  if (!length(present)) return(out)
  a <- ann[present]
  val <- xml2::xml_text(xml2::xml_find_first(a, x2_el("AnnotationTitle"),
                                             ns = X2_NS), trim = TRUE)
  need <- which(is.na(val) | !nzchar(val))
  if (length(need)) {
    txt <- x2_pick_lang(a[need], "AnnotationText", language)
    txt[is.na(txt)] <- ""
    val[need] <- txt
  }
  out[present] <- val
  out
}

x2_annotation <- function(nodes, type, language) {
  xp <- sprintf(".//%s[normalize-space(%s)='%s']", x2_el("Annotation"),
                x2_el("AnnotationType"), type)
  x2_annotation_value(xml2::xml_find_first(nodes, xp, ns = X2_NS), language)
}

x2_catalogue_doc <- function(doc, language = "en") {
  dfs <- xml2::xml_find_all(
    doc, sprintf("//%s[@agencyID != '' and @id != '']", x2_el("Dataflow")),
    ns = X2_NS)
  id <- xml2::xml_attr(dfs, "id")
  name <- x2_pick_lang(dfs, "Name", language)
  name[is.na(name)] <- id[is.na(name)]
  desc <- x2_pick_lang(dfs, "Description", language)
  desc[is.na(desc)] <- ""
  upd <- x2_annotation(dfs, "UPDATE_DATA", language)
  miss <- which(is.na(upd))
  if (length(miss)) upd[miss] <- x2_annotation(dfs[miss], "LAST_UPDATE", language)
  data.frame(
    "Dataset name" = name,
    "Agency" = xml2::xml_attr(dfs, "agencyID"),
    "Dataflow" = id,
    "Version" = xml2::xml_attr(dfs, "version", default = ""),
    "Description" = desc,
    "Last update of data" = upd,
    "Last table structure change" = x2_annotation(dfs, "UPDATE_STRUCTURE", language),
    "Data start" = x2_annotation(dfs, "OBS_PERIOD_OVERALL_OLDEST", language),
    "Data end" = x2_annotation(dfs, "OBS_PERIOD_OVERALL_LATEST", language),
    check.names = FALSE, stringsAsFactors = FALSE)
}

x2_catalogue <- function(path, language = "en") {
  x2_catalogue_doc(xml2::read_xml(path), language)
}

x2_codes <- function(codelist, language = "en") {
  codes <- xml2::xml_find_all(codelist, x2_el("Code"), ns = X2_NS)
  label <- x2_pick_lang(codes, "Name", language)
  label[is.na(label)] <- ""
  parent <- xml2::xml_attr(xml2::xml_find_first(
    codes, sprintf("%s/%s", x2_el("Parent"), x2_el("Ref")), ns = X2_NS), "id")
  parent[is.na(parent)] <- ""
  data.frame(code = xml2::xml_attr(codes, "id", default = ""), label = label,
             parent = parent, stringsAsFactors = FALSE)
}

# Every code list of an SDMX-ML 2.0 message: Code value=, Description
# labels, parentCode.
x2_codes_20 <- function(path, language = "en") {
  doc <- xml2::read_xml(path)
  lists <- xml2::xml_find_all(doc, sprintf("//%s", x2_el("CodeList")), ns = X2_NS)
  lapply(lists, function(list) {
    codes <- xml2::xml_find_all(list, x2_el("Code"), ns = X2_NS)
    label <- x2_pick_lang(codes, "Description", language)
    label[is.na(label)] <- ""
    data.frame(code = xml2::xml_attr(codes, "value", default = ""),
               label = label,
               parent = xml2::xml_attr(codes, "parentCode", default = ""),
               stringsAsFactors = FALSE)
  })
}

parse_floor <- function(path) {
  xml2::read_xml(path, options = c("NOBLANKS", "NONET"))
}

# Differences between two tables, as text (empty when identical).
table_diff <- function(ours, theirs) {
  ours <- as.list(ours)
  theirs <- as.list(theirs)
  if (!identical(names(ours), names(theirs))) {
    return(sprintf("columns differ: [%s] vs [%s]",
                   paste(names(ours), collapse = ", "),
                   paste(names(theirs), collapse = ", ")))
  }
  if (length(ours[[1L]]) != length(theirs[[1L]])) {
    return(sprintf("rows differ: %d vs %d", length(ours[[1L]]),
                   length(theirs[[1L]])))
  }
  out <- character()
  for (col in names(ours)) {
    a <- enc2utf8(ours[[col]])
    b <- enc2utf8(theirs[[col]])
    bad <- which(!(a == b | (is.na(a) & is.na(b))) | is.na(a) != is.na(b))
    if (length(bad)) {
      out <- c(out, sprintf("%s: %d cells, first row %d: %s vs %s", col,
                            length(bad), bad[1L], encodeString(a[bad[1L]], quote = '"'),
                            encodeString(b[bad[1L]], quote = '"')))
    }
  }
  paste(out, collapse = "; ")
}

# ---------------------------------------------------------------------------
# 1. Agreement of the xml2 script with ours on the 1,000-dataflow message.

say("Checking the xml2 script against quax_catalogue() and quax_codes()")
agreement <- character()
if (has_file("df1k")) local({
  doc <- quax_read(path_of("df1k"))
  for (lang in c("en", "de", "fr", "it")) {
    d <- table_diff(quax_catalogue(doc, lang), x2_catalogue(path_of("df1k"), lang))
    agreement[[sprintf("catalogue, 1k dataflows, %s", lang)]] <<-
      if (nzchar(d)) d else "identical"
  }
  qdoc <- quax_read(path_of("codes"))
  xdoc <- xml2::read_xml(path_of("codes"))
  qcl <- quax_find(qdoc, "Codelist")[[1L]]
  xcl <- xml2::xml_find_first(xdoc, sprintf("//%s", x2_el("Codelist")), ns = X2_NS)
  for (lang in c("en", "de", "fr", "it")) {
    d <- table_diff(quax_codes(qcl, lang), x2_codes(xcl, lang))
    agreement[[sprintf("code table, first list, %s", lang)]] <<-
      if (nzchar(d)) d else "identical"
  }
})
for (k in names(agreement)) say("  %-34s %s", k, agreement[[k]])

# ---------------------------------------------------------------------------
# 2. Times

say("Timing (median of %d runs, language \"%s\")", RUNS, LANG)
for (key in files$key) {
  path <- path_of(key)
  big <- key == "df100k"
  has_df <- files$dataflows[files$key == key] > 0L
  has_cl <- files$codelists[files$key == key] > 0L
  say("%s (%.1f MB)", files$label[files$key == key], files$mb[files$key == key])
  bytes <- readBin(path, "raw", file.size(path))
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  doc <- quax_read(path)
  fs <- list(
    "parse floor: xml2::read_xml" = function() parse_floor(path),
    "quax_read(path)" = function() quax_read(path),
    "quax_read(raw)" = function() quax_read(bytes),
    "quax_read(string)" = function() quax_read(text))
  if (has_df) {
    fs[["quax_catalogue(quax_read(path))"]] <-
      function() quax_catalogue(quax_read(path), LANG)
    fs[["quax_catalogue(doc)"]] <- function() quax_catalogue(doc, LANG)
  }
  # The xml2 script is not run on the largest message (over a minute a run).
  xdoc <- if (has_df && !big) xml2::read_xml(path)
  if (!is.null(xdoc)) {
    fs[["xml2 script: read + catalogue"]] <- function() x2_catalogue(path, LANG)
    fs[["xml2 script: catalogue of a read doc"]] <-
      function() x2_catalogue_doc(xdoc, LANG)
  }
  record_group(key, fs)
  rm(bytes, text, fs, xdoc)
  if (has_cl) {
    cl <- quax_find(doc, "Codelist")[[1L]]
    top <- quax_xpath(doc, "/*", first = TRUE)
    xdoc <- xml2::read_xml(path)
    xcl <- xml2::xml_find_first(xdoc, sprintf("//%s", x2_el("Codelist")),
                                ns = X2_NS)
    record_group(key, list(
      "quax_codes(one list)" = function() quax_codes(cl, LANG),
      "xml2 script: code table of one list" = function() x2_codes(xcl, LANG),
      "quax_find(doc, \"Codelist\"): index" = function() quax_find(doc, "Codelist"),
      "quax_find(root node, \"Codelist\"): walk" = function() quax_find(top, "Codelist"),
      "xml2: xml_find_all(//Codelist)" = function()
        xml2::xml_find_all(xdoc, sprintf("//%s", x2_el("Codelist")), ns = X2_NS)))
    rm(cl, top, xdoc, xcl)
  }
  rm(doc)
}

# The pairs that two targets compare across messages, timed in turn as well.
say("Pairs across messages")
if (has_file("mixed")) {
  doc_a <- quax_read(path_of("df10k"))
  doc_b <- quax_read(path_of("mixed"))
  record_group("pair", list(
    "pair: quax_catalogue(doc), 10k dataflows" = function() quax_catalogue(doc_a, LANG),
    "pair: quax_catalogue(doc), 10k dataflows + codes" = function() quax_catalogue(doc_b, LANG)))
  rm(doc_a, doc_b)
}
if (has_file("df100k")) {
  record_group("pair", list(
    "pair: read + catalogue, 10k dataflows" = function()
      quax_catalogue(quax_read(path_of("df10k")), LANG),
    "pair: read + catalogue, 100k dataflows" = function()
      quax_catalogue(quax_read(path_of("df100k")), LANG),
    "pair: parse floor, 10k dataflows" = function() parse_floor(path_of("df10k")),
    "pair: parse floor, 100k dataflows" = function() parse_floor(path_of("df100k"))))
}

# ---------------------------------------------------------------------------
# SDMX-ML 2.0: every code list of a message, read and tabled, by ours, by
# the xml2 script and by rsdmx (which make bench installs). rsdmx's time grows
# faster than the number of codes (20 x 500 codes: ~36 s, 20 x 1,000: ~2 min
# on the reference machine), so it is timed on the corpus message and on 20
# lists of 500 codes, not on the 400,000 codes the other two read.

quax_codes_20 <- function(path, language = "en") {
  lapply(quax_find(quax_read(path), "CodeList"), quax_codes, language = language)
}
rsdmx_codes <- function(path) {
  msg <- rsdmx::readSDMX(file = path, isURL = FALSE)
  lists <- if (methods::is(msg, "SDMXCodelists")) msg else msg@codelists
  lapply(lists@codelists, function(cl) as.data.frame(lists, codelistId = cl@id))
}
# Differences between our tables and rsdmx's: codes, parents and labels in
# `language` (rsdmx names the label columns label.<language>).
rsdmx_diff <- function(ours, theirs, language) {
  if (length(ours) != length(theirs)) {
    return(sprintf("%d code lists vs %d", length(ours), length(theirs)))
  }
  out <- character()
  for (i in seq_along(ours)) {
    t <- theirs[[i]]
    col <- function(name) {
      v <- if (name %in% names(t)) as.character(t[[name]]) else rep(NA_character_, nrow(t))
      v[is.na(v)] <- ""
      v
    }
    # rsdmx has no fallback: where no code has a label in `language`, ours
    # are the English ones
    label <- paste0("label.", language)
    if (!label %in% names(t)) label <- "label.en"
    d <- table_diff(ours[[i]], data.frame(code = col("id"),
                                         label = col(label),
                                         parent = col("parentCode"),
                                         stringsAsFactors = FALSE))
    if (nzchar(d)) out <- c(out, sprintf("list %d: %s", i, d))
  }
  paste(out, collapse = "; ")
}

files20 <- NULL
if (!"2.0" %in% SKIP) {
  n20 <- as.integer(round(c(20000, 500) * SCALE))
  files20 <- data.frame(
    key = c("codes20", "codes20s"),
    label = sprintf("2.0: 20 code lists x %s codes", format(n20, big.mark = ",")),
    path = file.path(opt$out, sprintf("codes-2.0-20x%d.xml", n20)),
    stringsAsFactors = FALSE)
  for (i in seq_len(nrow(files20))) {
    if (!file.exists(files20$path[i])) {
      say("generating %s", basename(files20$path[i]))
      tmp <- paste0(files20$path[i], ".part")
      generate_codelists_20(tmp, codelists = 20L, codes = n20[i])
      file.rename(tmp, files20$path[i])
    }
  }
  inventory <- file.path(opt$corpus, "INVENTORY.tsv")
  if (file.exists(inventory)) {
    inv <- utils::read.delim(inventory, check.names = FALSE, quote = "",
                             stringsAsFactors = FALSE,
                             colClasses = c(sdmx_version = "character"))
    inv <- inv[inv$sdmx_version == "2.0", , drop = FALSE]
    largest <- inv$path[which.max(inv$bytes)]
    files20 <- rbind(files20, data.frame(
      key = "corpus20", label = sprintf("2.0: largest corpus message, %s", largest),
      path = file.path(opt$corpus, largest), stringsAsFactors = FALSE))
  }
  files20$mb <- file.size(files20$path) / 1e6
  has_rsdmx <- requireNamespace("rsdmx", quietly = TRUE)
  say("SDMX-ML 2.0 code lists%s", if (has_rsdmx) "" else " (rsdmx is not installed: not timed)")
  for (i in seq_len(nrow(files20))) {
    key <- files20$key[i]
    path <- files20$path[i]
    say("%s (%.1f MB)", files20$label[i], files20$mb[i])
    ours <- quax_codes_20(path, LANG)
    theirs <- x2_codes_20(path, LANG)
    d <- if (length(ours) != length(theirs)) {
      sprintf("%d code lists vs %d", length(ours), length(theirs))
    } else {
      paste(unlist(Map(table_diff, ours, theirs)), collapse = "")
    }
    agreement[[sprintf("all code lists, %s, %s", key, LANG)]] <-
      if (nzchar(d)) d else sprintf("identical (%d lists, %d codes)", length(ours),
                                   sum(vapply(ours, nrow, 0L)))
    record_group(key, list(
      "2.0: all code lists, quax_read + quax_codes" = function() quax_codes_20(path, LANG),
      "2.0: all code lists, xml2 script" = function() x2_codes_20(path, LANG)))
    if (has_rsdmx && key != "codes20") {
      d <- rsdmx_diff(ours, suppressWarnings(rsdmx_codes(path)), LANG)
      agreement[[sprintf("rsdmx, all code lists, %s, %s", key, LANG)]] <-
        if (nzchar(d)) d else "identical codes, labels and parents"
      record_group(key, list(
        "2.0: all code lists, rsdmx readSDMX + as.data.frame" = function()
          suppressWarnings(rsdmx_codes(path))), runs = RSDMX_RUNS, warm = FALSE)
    }
    rm(ours, theirs)
  }
}

# Optional: an SDMX package on a generic XML binding, if one is installed.
sdmx_pkg <- NA_character_
if (requireNamespace("rsdmx", quietly = TRUE) && has_file("df10k")) {
  sdmx_pkg <- "rsdmx"
  say("rsdmx is installed: timing it on %s", files$label[files$key == "df10k"])
  path <- path_of("df10k")
  record_group("df10k", list(
    "rsdmx: readSDMX + as.data.frame" = function()
      as.data.frame(rsdmx::readSDMX(file = path, isURL = FALSE))),
    runs = RSDMX_RUNS, warm = FALSE)
}

# ---------------------------------------------------------------------------
# 3. Peak memory of reading, each in its own process.

rscript <- file.path(R.home("bin"), "Rscript")
libs <- paste(deparse(.libPaths(), width.cutoff = 500L), collapse = "")
max_rss_kb <- function(expr) {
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
max_rss_median <- function(expr, n = 3L) {
  stats::median(vapply(seq_len(n), function(i) max_rss_kb(expr), numeric(1)))
}

memory <- NULL
if (!"memory" %in% SKIP && nrow(files) && file.exists("/usr/bin/time")) {
  say("Peak memory (maximum resident set size, median of 3 processes)")
  base_q <- max_rss_median("suppressPackageStartupMessages(library(QUAXdata))")
  base_x <- max_rss_median("suppressPackageStartupMessages(library(xml2))")
  say("  baseline: QUAXdata loaded %.1f MB, xml2 loaded %.1f MB",
      base_q / 1024, base_x / 1024)
  memory <- do.call(rbind, lapply(files$key, function(key) {
    p <- deparse(path_of(key))
    q <- max_rss_median(sprintf(
      "suppressPackageStartupMessages(library(QUAXdata)); d <- quax_read(%s)", p))
    x <- max_rss_median(sprintf(
      "suppressPackageStartupMessages(library(xml2)); d <- read_xml(%s)", p))
    say("  %-7s quax_read %.1f MB, xml2::read_xml %.1f MB", key, q / 1024,
        x / 1024)
    data.frame(file = key, quax = q, xml2 = x, quax_net = q - base_q,
               xml2_net = x - base_x, stringsAsFactors = FALSE)
  }))
  attr(memory, "baseline") <- c(quax = base_q, xml2 = base_x)
}

# ---------------------------------------------------------------------------
# 4. Real messages: read and catalogue them all.

corpus <- NULL
if (!"corpus" %in% SKIP && dir.exists(opt$corpus)) {
  paths <- sort(list.files(opt$corpus, pattern = "\\.xml$", recursive = TRUE,
                           full.names = TRUE))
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
  corpus <- list(
    n = length(paths), mb = sum(file.size(paths)) / 1e6,
    both_mb = sum(file.size(both)) / 1e6,
    refused_q = sub(paste0(opt$corpus, "/"), "", paths[!ok_q], fixed = TRUE),
    refused_x = sub(paste0(opt$corpus, "/"), "", paths[!ok_x], fixed = TRUE),
    both = length(both), rows = sum(rows),
    differ = setNames(diffs[nzchar(diffs)],
                      sub(paste0(opt$corpus, "/"), "", paths[nzchar(diffs)],
                          fixed = TRUE)))
}

# ---------------------------------------------------------------------------
# 5. Report

lines <- character()
put <- function(...) lines <<- c(lines, sprintf(...))
md_table <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(df, 1L, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}

put("Run %s, %d timed runs after a warm-up, language \"%s\"%s.",
    format(started, "%Y-%m-%d %H:%M"), RUNS, LANG,
    if (opt$small) ", SMALL sizes (--small)" else "")
put("")
put("Messages (bench/generate.R, and the corpus):")
put("")
lines <- c(lines, md_table(data.frame(
  file = c(files$key, files20$key), content = c(files$label, files20$label),
  size = sprintf("%.1f MB", c(files$mb, files20$mb)), check.names = FALSE)))
put("")
time_table <- function(what) {
  keys <- setdiff(unique(timings$file), "pair")
  measures <- unique(timings$measure[timings$file != "pair"])
  tab <- data.frame(measure = measures, stringsAsFactors = FALSE)
  for (k in keys) {
    tab[[k]] <- vapply(measures, function(m) fmt_s(t_of(m, k, what)), "")
  }
  md_table(tab)
}
put("Median elapsed time:")
put("")
lines <- c(lines, time_table("seconds"))
put("")
put("Median processor time (user + system) of the same runs:")
put("")
lines <- c(lines, time_table("cpu"))
pairs <- timings[timings$file == "pair", ]
if (nrow(pairs)) {
  put("")
  put("Pairs timed in turn for the cross-message targets (median elapsed, processor):")
  put("")
  lines <- c(lines, md_table(data.frame(
    measure = pairs$measure, elapsed = fmt_s(pairs$seconds),
    processor = fmt_s(pairs$cpu), stringsAsFactors = FALSE)))
}

# A ratio of two timed figures, on elapsed and on processor time.
ratio_of <- function(label, m1, k1, m2, k2, op = NA, lim = NA) {
  list(label = label,
       elapsed = t_of(m1, k1) / t_of(m2, k2),
       cpu = t_of(m1, k1, "cpu") / t_of(m2, k2, "cpu"),
       op = op, lim = lim)
}
RC <- "quax_catalogue(quax_read(path))"
Q20 <- "2.0: all code lists, quax_read + quax_codes"
X20 <- "2.0: all code lists, xml2 script"
R20 <- "2.0: all code lists, rsdmx readSDMX + as.data.frame"
FLOOR <- "parse floor: xml2::read_xml"
targets <- list(
  ratio_of("read + catalogue of 10k dataflows <= 1.10 x parse floor",
           RC, "df10k", FLOOR, "df10k", "<=", 1.10),
  ratio_of("xml2 script / ours, read + catalogue of 10k dataflows >= 8",
           "xml2 script: read + catalogue", "df10k", RC, "df10k", ">=", 8),
  ratio_of("xml2 script / ours, code table of 20,000 codes >= 10",
           "xml2 script: code table of one list", "codes",
           "quax_codes(one list)", "codes", ">=", 10),
  ratio_of("catalogue of 10k dataflows, with / without 400,000 codes <= 1.2",
           "pair: quax_catalogue(doc), 10k dataflows + codes", "pair",
           "pair: quax_catalogue(doc), 10k dataflows", "pair", "<=", 1.2),
  ratio_of("read + catalogue, 100k / 10k dataflows <= 11",
           "pair: read + catalogue, 100k dataflows", "pair",
           "pair: read + catalogue, 10k dataflows", "pair", "<=", 11),
  ratio_of("2.0: xml2 script / ours, all code lists, 20 x 20,000 codes >= 5",
           X20, "codes20", Q20, "codes20", ">=", 5),
  ratio_of("2.0: xml2 script / ours, all code lists, largest corpus message >= 5",
           X20, "corpus20", Q20, "corpus20", ">=", 5),
  ratio_of("2.0: rsdmx / ours, all code lists, 20 x 500 codes >= 20",
           R20, "codes20s", Q20, "codes20s", ">=", 20),
  ratio_of("2.0: rsdmx / ours, all code lists, largest corpus message >= 20",
           R20, "corpus20", Q20, "corpus20", ">=", 20))
other <- list(
  ratio_of("quax_read(path) / parse floor, 10k dataflows",
           "quax_read(path)", "df10k", FLOOR, "df10k"),
  ratio_of("quax_read(path) / parse floor, 100k dataflows",
           "quax_read(path)", "df100k", FLOOR, "df100k"),
  ratio_of("quax_read(path) / parse floor, 20 x 20,000 codes",
           "quax_read(path)", "codes", FLOOR, "codes"),
  ratio_of("quax_read(path) / parse floor, 10k + codes",
           "quax_read(path)", "mixed", FLOOR, "mixed"),
  ratio_of("read + catalogue / parse floor, 100k dataflows",
           RC, "df100k", FLOOR, "df100k"),
  ratio_of("read + catalogue / parse floor, 10k + codes",
           RC, "mixed", FLOOR, "mixed"),
  ratio_of("quax_read(raw) / quax_read(path), 10k dataflows",
           "quax_read(raw)", "df10k", "quax_read(path)", "df10k"),
  ratio_of("quax_read(string) / quax_read(path), 10k dataflows",
           "quax_read(string)", "df10k", "quax_read(path)", "df10k"),
  ratio_of("xml2 script / ours, catalogue of a read document, 10k",
           "xml2 script: catalogue of a read doc", "df10k",
           "quax_catalogue(doc)", "df10k"),
  ratio_of("xml2 script / ours, read + catalogue, 10k + codes",
           "xml2 script: read + catalogue", "mixed", RC, "mixed"),
  ratio_of("quax_find Codelist: walk / index, 10k + codes",
           "quax_find(root node, \"Codelist\"): walk", "mixed",
           "quax_find(doc, \"Codelist\"): index", "mixed"),
  ratio_of("catalogue of a read document, 100k / 10k dataflows",
           "quax_catalogue(doc)", "df100k", "quax_catalogue(doc)", "df10k"),
  ratio_of("parse floor, 100k / 10k dataflows (timed in turn)",
           "pair: parse floor, 100k dataflows", "pair",
           "pair: parse floor, 10k dataflows", "pair"),
  ratio_of("catalogue of 10k dataflows, with / without codes (separate groups)",
           "quax_catalogue(doc)", "mixed", "quax_catalogue(doc)", "df10k"),
  ratio_of("read + catalogue, 100k / 10k dataflows (separate groups)",
           RC, "df100k", RC, "df10k"))
if ("rsdmx: readSDMX + as.data.frame" %in% timings$measure) {
  other[[length(other) + 1L]] <- ratio_of(
    "rsdmx / ours, read + catalogue, 10k dataflows",
    "rsdmx: readSDMX + as.data.frame", "df10k", RC, "df10k")
}
if (!is.null(memory)) {
  for (i in seq_len(nrow(memory))) {
    targets[[length(targets) + 1L]] <- list(
      label = sprintf("peak memory of reading %s, quax / xml2, net of baseline <= 1.05",
                      memory$file[i]),
      elapsed = memory$quax_net[i] / memory$xml2_net[i], cpu = NA_real_,
      op = "<=", lim = 1.05)
  }
}
pass <- function(v, op, lim) {
  if (is.na(v)) "-" else if (match.fun(op)(v, lim)) "pass" else "FAIL"
}
f2 <- function(v) ifelse(is.na(v), "-", sprintf("%.2f", v))
put("")
put("Targets (ratios of medians; on elapsed time, and on processor time):")
put("")
lines <- c(lines, md_table(data.frame(
  target = vapply(targets, `[[`, "", "label"),
  elapsed = vapply(targets, function(t) f2(t$elapsed), ""),
  result = vapply(targets, function(t) pass(t$elapsed, t$op, t$lim), ""),
  cpu = vapply(targets, function(t) f2(t$cpu), ""),
  "result (cpu)" = vapply(targets, function(t) pass(t$cpu, t$op, t$lim), ""),
  check.names = FALSE, stringsAsFactors = FALSE)))
put("")
put("Other ratios:")
put("")
lines <- c(lines, md_table(data.frame(
  ratio = vapply(other, `[[`, "", "label"),
  elapsed = vapply(other, function(t) f2(t$elapsed), ""),
  cpu = vapply(other, function(t) f2(t$cpu), ""),
  stringsAsFactors = FALSE)))

if (!is.null(memory)) {
  b <- attr(memory, "baseline")
  put("")
  put("Peak memory of reading (maximum resident set size, median of 3 processes;")
  put("baseline: an Rscript that only loads the package: QUAXdata %.1f MB, xml2 %.1f MB):",
      b[["quax"]] / 1024, b[["xml2"]] / 1024)
  put("")
  lines <- c(lines, md_table(data.frame(
    file = memory$file,
    "quax_read" = sprintf("%.1f MB", memory$quax / 1024),
    "xml2::read_xml" = sprintf("%.1f MB", memory$xml2 / 1024),
    "quax_read - baseline" = sprintf("%.1f MB", memory$quax_net / 1024),
    "read_xml - baseline" = sprintf("%.1f MB", memory$xml2_net / 1024),
    "ratio raw" = sprintf("%.3f", memory$quax / memory$xml2),
    "ratio net" = sprintf("%.3f", memory$quax_net / memory$xml2_net),
    check.names = FALSE)))
}

put("")
put("xml2 script against quax_catalogue()/quax_codes():")
put("")
for (k in names(agreement)) put("- %s: %s", k, agreement[[k]])

if (!is.null(corpus)) {
  put("")
  put("Corpus: %d files (%.1f MB); refused by quax_read: %d; by xml2: %d; read by both: %d (%.1f MB, %d catalogue rows).",
      corpus$n, corpus$mb, length(corpus$refused_q), length(corpus$refused_x),
      corpus$both, corpus$both_mb, corpus$rows)
  put("Refused by quax_read: %s", paste(corpus$refused_q, collapse = ", "))
  put("Refused by xml2: %s", paste(corpus$refused_x, collapse = ", "))
  put("Catalogues that differ between the xml2 script and ours: %d", length(corpus$differ))
  for (k in names(corpus$differ)) put("- %s: %s", k, corpus$differ[[k]])
}
if (is.na(sdmx_pkg)) {
  put("")
  put("No SDMX package on a generic XML binding is installed; not timed.")
}

put("")
put("Machine: %d cores, %s; %s; libxml2 %s (xml2 %s, QUAXdata %s).",
    parallel::detectCores(),
    sub(".*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1L]),
    R.version.string, as.character(xml2:::libxml2_version()),
    as.character(utils::packageVersion("xml2")),
    as.character(utils::packageVersion("QUAXdata")))
put("Total time of this run: %.0f s.", as.numeric(difftime(Sys.time(), started, units = "secs")))

writeLines(lines, file.path(opt$out, "results.md"))
cat("\n", paste(lines, collapse = "\n"), "\n", sep = "")
cat("\nWritten to ", file.path(opt$out, "results.md"), "\n", sep = "")
