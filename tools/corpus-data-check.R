# The corpus check of quax_data(), shared by tools/corpus-data.R and the
# test that runs it. One row per data file of the inventory: the outcome
# ("read", "refused" with an expected class, "unexpected") and what was seen.

# Formats that are not data: the error class each must give.
corpus_refusals <- c(
  "SDMX-ML Error" = "quax_error_sdmx",
  "SDMX-JSON" = "quax_error_xml",
  "text (not SDMX-CSV)" = "quax_error_xml"
)
corpus_data_formats <- c("SDMX-ML CompactData", "SDMX-ML GenericData", "SDMX-ML GenericTimeSeriesData",
                         "SDMX-ML StructureSpecificData", "SDMX-ML StructureSpecificTimeSeriesData",
                         "SDMX-CSV")

# Some messages mark rows to delete: the warning that says so is no fault.
quiet_deletes <- function(expr) {
  withCallingHandlers(expr, quax_warning_delete = function(w) invokeRestart("muffleWarning"))
}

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
    expected_class <- if (entry$format %in% corpus_data_formats && !negative) NA else
      if (entry$format %in% names(corpus_refusals)) corpus_refusals[[entry$format]] else "quax_error_xml"
    got <- tryCatch(quiet_deletes(quax_data(path)), error = function(e) e)
    outcome <- if (inherits(got, "error")) {
      if (!is.na(expected_class) && inherits(got, expected_class)) "refused" else "unexpected"
    } else if (!is.na(expected_class)) {
      "unexpected"
    } else if (nzchar(entry$n_obs) && nrow(got) != as.numeric(entry$n_obs)) {
      "unexpected"
    } else {
      "read"
    }
    detail <- if (inherits(got, "error")) conditionMessage(got) else sprintf("%d rows, %d columns", nrow(got), ncol(got))
    # With the structure the inventory names: aligned, or not found.
    if (outcome == "read" && nzchar(entry$structure)) {
      aligned <- tryCatch(quiet_deletes(quax_data(path, structure = file.path(root, entry$structure))),
                          error = function(e) e)
      if (inherits(aligned, "quax_error_not_found")) {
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
