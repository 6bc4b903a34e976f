# The corpus check of quax_data(), shared by tools/corpus-data.R and the
# test that runs it. One row per data file of the inventory: the outcome
# ("read", "refused" with an expected class, "unexpected") and what was seen.

# Formats that are not data: the error class each must give.
corpus_refusals <- c(
  "SDMX-ML Error" = "quax_error_sdmx",
  "SDMX-JSON structure" = "quax_error_xml",
  "text (not SDMX-CSV)" = "quax_error_xml"
)
corpus_data_formats <- c("SDMX-ML CompactData", "SDMX-ML GenericData", "SDMX-ML GenericTimeSeriesData",
                         "SDMX-ML StructureSpecificData", "SDMX-ML StructureSpecificTimeSeriesData",
                         "SDMX-CSV", "SDMX-JSON data")
# Files whose outcome the inventory does not give: NA, read (an SDMX-JSON
# 1.0 message the inventory lists as refused from before JSON was read),
# or the error class of a documented refusal (keys that do not fit their
# dimensions). Index faults that are read with a warning are in the
# warning's text.
corpus_documented <- c(
  "sdmx-test-data/flat.json" = NA,
  "json/pysdmx-one_line_jsondata.json" = "quax_error_xml",
  "json/json20-generated-sample.json" = "quax_error_xml"
)

# Series without observations give a row each (a keys-only answer, or a
# series whose observations were left out), which the inventory's n_obs
# does not count: the number of such series in each file that has them.
corpus_keys_only <- c(
  "pysdmx/data_integrity_test.xml" = 1, "pysdmx/gen_ser_no_obs.xml" = 1, "pysdmx/str_ser_no_obs.xml" = 1,
  "dlstats/destatis-data-compact-2.0.xml" = 7, "sdmx-sax/8nrpver5-data.xml" = 1,
  "sdmx-dl/EcbDataKeys.xml" = 119, "sdmx-tck/DataXMLNoData.xml" = 3633,
  "rsdmx/SDMXCompactDataExample_2.0.xml" = 2, "rsdmx/SDMXGenericDataExample_2.0.xml" = 1,
  "readsdmx/compact_nullobs_2.0.xml" = 1
)

# Errors that say the paired structure does not fit the message: it lacks
# what the message names, or does not describe its series keys.
corpus_structure_refusals <- c("quax_error_not_found", "quax_error_mismatch")

check_data_corpus <- function(root, verbose = FALSE, rows = NULL) {
  inventory <- utils::read.delim(file.path(root, "INVENTORY.tsv"), colClasses = "character",
                                 quote = "", na.strings = character())
  inventory <- inventory[inventory$format != "SDMX-ML Structure", , drop = FALSE]
  if (!is.null(rows)) inventory <- inventory[rows, , drop = FALSE]
  out <- data.frame(file = inventory$file, outcome = "", detail = "", stringsAsFactors = FALSE)
  for (i in seq_len(nrow(inventory))) {
    entry <- inventory[i, ]
    path <- file.path(root, entry$file)
    negative <- startsWith(entry$notes, "negative")
    expected_class <- if (entry$file %in% names(corpus_documented)) corpus_documented[[entry$file]] else
      if (entry$format %in% corpus_data_formats && !negative) NA else
      if (entry$format %in% names(corpus_refusals)) corpus_refusals[[entry$format]] else "quax_error_xml"
    warned <- character()
    keep_warning <- function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
    got <- tryCatch(withCallingHandlers(quax_data(path), warning = keep_warning), error = function(e) e)
    outcome <- if (inherits(got, "error")) {
      if (!is.na(expected_class) && inherits(got, expected_class)) "refused" else "unexpected"
    } else if (!is.na(expected_class)) {
      "unexpected"
    } else if (nzchar(entry$n_obs) &&
               nrow(got) != as.numeric(entry$n_obs) + sum(corpus_keys_only[names(corpus_keys_only) == entry$file])) {
      "unexpected"
    } else {
      "read"
    }
    detail <- if (inherits(got, "error")) conditionMessage(got) else sprintf("%d rows, %d columns", nrow(got), ncol(got))
    if (length(warned)) detail <- paste0(detail, "; warning: ", paste(unique(warned), collapse = " "))
    # With the structure the inventory names: aligned, or not found.
    if (outcome == "read" && nzchar(entry$structure)) {
      aligned <- tryCatch(withCallingHandlers(quax_data(path, structure = file.path(root, entry$structure)),
                                              warning = keep_warning), error = function(e) e)
      if (inherits(aligned, corpus_structure_refusals)) {
        detail <- paste0(detail, "; structure: ", conditionMessage(aligned))
      } else if (inherits(aligned, "error")) {
        outcome <- "unexpected"
        detail <- paste0(detail, "; with structure: ", conditionMessage(aligned))
      } else if (nrow(aligned) != nrow(got)) {
        outcome <- "unexpected"
        detail <- paste0(detail, "; with structure: ", nrow(aligned), " rows")
      } else {
        detail <- paste0(detail, "; aligned: ", ncol(aligned), " columns")
      }
    }
    out$outcome[i] <- outcome
    out$detail[i] <- gsub("[\r\n]+", " ", detail)
    if (verbose) cat(sprintf("%-10s %s: %s\n", outcome, entry$file, out$detail[i]))
  }
  out
}
