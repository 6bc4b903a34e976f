# Internal helpers shared by the exported functions.

# Accepts what the routines take as a node (NULL, a document or node handle,
# or a list of them for quax_attr() and quax_text()) and passes it on as is;
# character strings and raw vectors are read as a document first. Anything
# else also goes through unchanged, so the routine raises its own message.
as_quax_input <- function(x) {
  if (is.character(x) || is.raw(x)) quax_read(check_source(x, sys.call(sys.parent()))) else x
}

# Stops unless `x` is one string or a raw vector, naming the argument as the
# user wrote it in the call given (the exported function's, not the native
# routine's own name for it).
check_source <- function(x, call = sys.call(sys.parent())) {
  if (is.raw(x) || (is.character(x) && length(x) == 1L && !is.na(x))) return(invisible(x))
  stop(simpleError("`x` must be one non-missing string or a raw vector.", call))
}

# Turns the named list of equal-length columns a routine returns into a data
# frame in place: no column is copied and the names are kept as they are.
new_data_frame <- function(cols) {
  attr(cols, "row.names") <- .set_row_names(length(cols[[1L]]))
  class(cols) <- "data.frame"
  cols
}

# The routines' own check of a language argument, for the functions that
# use the language in R before any routine sees it.
check_language <- function(language) {
  if (!is.character(language) || length(language) != 1L || is.na(language)) {
    stop("`language` must be one non-missing string.", call. = FALSE)
  }
}
