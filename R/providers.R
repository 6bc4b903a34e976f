# Known SDMX web services. The shipped table, inst/providers.tsv, says
# where its entries came from; entries added with quax_add_provider() last
# for the session and take the place of a shipped entry of the same id.
# Ids are matched ignoring case everywhere, so "ecb" added replaces "ECB"
# and is found as "Ecb".

providers_state <- new.env(parent = emptyenv())
providers_state$added <- NULL

quax_providers <- function() {
  table <- shipped_providers()
  added <- providers_state$added
  for (i in seq_len(if (is.null(added)) 0L else nrow(added))) {
    row <- match(tolower(added$id[i]), tolower(table$id))
    if (is.na(row)) row <- nrow(table) + 1L
    table[row, ] <- added[i, ]
  }
  rownames(table) <- NULL
  table
}

quax_add_provider <- function(id, url, name = id, api = "1", min_interval = 0) {
  if (!is.character(id) || length(id) != 1L || is.na(id) ||
      !grepl("^[A-Za-z0-9_.-]+$", id)) {
    quax_abort("`id` must be one string of letters, digits, \"_\", \".\" or \"-\".",
               "argument", arg = "id")
  }
  url <- check_entry_url(url, "url")
  check_string(name, "name")
  check_number(min_interval, "min_interval", min = 0)
  if (!is.finite(min_interval)) {
    stop_argument("min_interval", "`min_interval` must be a finite number of seconds.")
  }
  entry <- data.frame(id = id, name = name, url = url, api = check_api(api),
                      min_interval = as.numeric(min_interval), stringsAsFactors = FALSE)
  added <- providers_state$added
  if (!is.null(added)) added <- added[tolower(added$id) != tolower(id), , drop = FALSE]
  providers_state$added <- rbind(added, entry)
  invisible(quax_providers())
}

shipped_providers <- function() {
  path <- system.file("providers.tsv", package = "QUAXdata", mustWork = TRUE)
  table <- utils::read.delim(path, comment.char = "#", quote = "", colClasses = "character",
                             encoding = "UTF-8", na.strings = character())
  table <- table[c("id", "name", "url", "api", "min_interval")]
  table$min_interval <- as.numeric(table$min_interval)
  table
}
