# What changed, and when: the action and validity of the rows of a data
# message. A message that answers updatedAfter or includeHistory holds
# several data sets, each saying what to do with its rows (Replace, Append,
# Delete or Information) and from or until when they were valid; SDMX 3
# messages may say it of single series and observations too. Rows stay in
# message order, so the history of an observation reads top to bottom.
#
# The values come from the data sets' own XML attributes (facts of kind 2,
# data.R), then from the message header (kind 8, said of every data set
# that does not say otherwise); an SDMX 3 series' or observation's
# `action` is an ordinary XML attribute column, and SDMX-CSV 2.0 gives it
# in its ACTION column, as one letter.

# The columns of quax_data(history = TRUE): the names a data set (2.x and
# 3.x) and the header give each value. The last two are added only when
# the message gives them.
history_fields <- list(
  ACTION = list(set = "action", header = "DataSetAction"),
  VALID_FROM = list(set = c("validFromDate", "validFrom"), header = character()),
  VALID_TO = list(set = c("validToDate", "validTo"), header = character()),
  REPORTING_BEGIN = list(set = "reportingBeginDate", header = "ReportingBegin"),
  REPORTING_END = list(set = "reportingEndDate", header = "ReportingEnd")
)
history_optional <- c("REPORTING_BEGIN", "REPORTING_END")

# SDMX-CSV 2.0 actions, by letter.
csv_actions <- c(I = "Information", A = "Append", R = "Replace", D = "Delete")

# Fact kinds (src/data/data.h).
fact_dataset_ref <- 2L
fact_header_field <- 8L

# `out` with the history columns after the others (history TRUE), or as it
# is with a warning when rows to delete are among its rows (history FALSE).
data_history <- function(out, parts, history) {
  n <- nrow(out)
  sizes <- diff(c(0, as.numeric(parts$set_ends)))
  set_values <- lapply(history_fields, set_field, facts = parts$facts, sets = length(sizes))
  # SDMX-CSV letters are written out only for the column: is_delete()
  # knows them.
  row_action <- if (!is.null(parts$action)) parts$action else if ("action" %in% names(out)) out[["action"]]
  if (!history) {
    deleting <- any(is_delete(set_values$ACTION) & sizes > 0) ||
      (!is.null(row_action) && any(is_delete(row_action)))
    if (deleting) {
      quax_warn(paste("The message marks rows to delete (action Delete); they are in the table",
                      "with the others. history = TRUE adds the column ACTION that tells them apart."),
                "delete")
    }
    return(out)
  }
  columns <- lapply(set_values, function(values) rep.int(values, sizes))
  if (!is.null(row_action)) {
    if (!is.null(parts$action)) row_action <- csv_action(row_action)
    given <- !is.na(row_action)
    columns$ACTION[given] <- row_action[given]
    # The SDMX 3 attribute is now the ACTION column.
    if (is.null(parts$action)) out[["action"]] <- NULL
  }
  for (name in history_optional) {
    if (all(is.na(set_values[[name]]))) columns[[name]] <- NULL
  }
  for (name in names(columns)) {
    column <- columns[[name]]
    out[[name]] <- if (length(column) == n) column else column[seq_len(n)]
  }
  out
}

# One value of `field` per data set: the data set's own, else the header's,
# else NA.
set_field <- function(field, facts, sets) {
  values <- rep(NA_character_, sets)
  header <- facts$value[facts$kind == fact_header_field & facts$id %in% field$header]
  if (length(header)) values[] <- header[1L]
  own <- facts$kind == fact_dataset_ref & facts$id %in% field$set & facts$set %in% seq_len(sets)
  # The first name that a data set gives wins: set by set, in reverse, so
  # that the first one written is assigned last.
  for (i in rev(which(own))) values[facts$set[i]] <- facts$value[i]
  values
}

# SDMX-CSV's action letters as words; anything else as written.
csv_action <- function(values) {
  words <- unname(csv_actions[toupper(values)])
  ifelse(is.na(words), values, words)
}

is_delete <- function(action) !is.na(action) & tolower(action) %in% c("delete", "d")
