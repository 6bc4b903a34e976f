# SDMX-ML 2.0: every code list of a message, read and tabled, by ours, by
# the xml2 script and by rsdmx (which make bench installs), on a generated
# message of 20 lists x 20,000 codes, one of 20 lists x 500 codes, and the
# largest 2.0 message of the corpus. rsdmx's time grows faster than the
# number of codes (20 x 500 codes: ~36 s, 20 x 1,000: ~2 min on the
# reference machine), so it is timed on the corpus message and on 20 lists
# of 500 codes, not on the 400,000 codes the other two read.
#
#   Rscript bench/codes20.R [options]   (options: see bench/helpers.R)

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
bench_begin("codes20", needs = "xml2")

quax_codes_20 <- function(path, language = "en") {
  lapply(quax_find(quax_read(path), "CodeList"), quax_codes, language = language)
}

n20 <- scaled(c(20000, 500))
files20 <- data.frame(
  key = c("codes20", "codes20s"),
  label = sprintf("2.0: 20 code lists x %s codes", prettyNum(n20, big.mark = ",")),
  path = file.path(opt$out, sprintf("codes-2.0-20x%d.xml", n20)),
  stringsAsFactors = FALSE)
for (i in seq_len(nrow(files20))) {
  generate_once(files20$path[i], function(tmp) {
    generate_codelists_20(tmp, codelists = 20L, codes = n20[i])
  })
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

rsdmx <- has_rsdmx()
say("SDMX-ML 2.0 code lists%s", if (rsdmx) "" else " (rsdmx is not installed: not timed)")
agreement <- character()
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
  if (rsdmx && key != "codes20" && (key != "corpus20" || RSDMX_ON_CORPUS)) {
    d <- rsdmx_diff(ours, suppressWarnings(rsdmx_codes(path)), LANG)
    agreement[[sprintf("rsdmx, all code lists, %s, %s", key, LANG)]] <-
      if (nzchar(d)) d else "identical codes, labels and parents"
    record_group(key, list(
      "2.0: all code lists, rsdmx readSDMX + as.data.frame" = function()
        suppressWarnings(rsdmx_codes(path))), runs = RSDMX_RUNS, warm = FALSE)
  }
  rm(ours, theirs)
}

# ---------------------------------------------------------------------------
# Report

Q20 <- "2.0: all code lists, quax_read + quax_codes"
X20 <- "2.0: all code lists, xml2 script"
R20 <- "2.0: all code lists, rsdmx readSDMX + as.data.frame"
put_messages(files20)
put_time_tables()
put_targets(list(
  ratio_of("2.0: xml2 script / ours, all code lists, 20 x 20,000 codes >= 5",
           X20, "codes20", Q20, "codes20", ">=", 5),
  ratio_of("2.0: xml2 script / ours, all code lists, largest corpus message >= 5",
           X20, "corpus20", Q20, "corpus20", ">=", 5),
  ratio_of("2.0: rsdmx / ours, all code lists, 20 x 500 codes >= 20",
           R20, "codes20s", Q20, "codes20s", ">=", 20),
  ratio_of("2.0: rsdmx / ours, all code lists, largest corpus message >= 20",
           R20, "corpus20", Q20, "corpus20", ">=", 20)))
put("")
put("Our tables against the xml2 script's and rsdmx's:")
put("")
for (k in names(agreement)) put("- %s: %s", k, agreement[[k]])
bench_end()
