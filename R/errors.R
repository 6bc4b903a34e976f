# Conditions. Every error a QUAXdata function raises is built here, so that
# callers can tell failures apart by class (and read their fields) instead of
# matching wording:
#   c("quax_error_<class>"..., "quax_error", "error", "condition")
# `class` names the subclasses without the prefix, most specific first:
# quax_abort(msg, c("http_404", "http"), url = u, status = 404L).

quax_abort <- function(message, class = NULL, ..., call = NULL) {
  fields <- list(...)
  classes <- c(if (length(class)) paste0("quax_error_", class), "quax_error", "error", "condition")
  stop(structure(class = classes, c(list(message = message, call = call), fields)))
}

# Warnings are classed the same way: c("quax_warning_<class>"...,
# "quax_warning", "warning", "condition").
quax_warn <- function(message, class = NULL, ..., call = NULL) {
  classes <- c(if (length(class)) paste0("quax_warning_", class), "quax_warning", "warning", "condition")
  warning(structure(class = classes, c(list(message = message, call = call), list(...))))
}

# The native routines raise plain R errors with fixed messages; this maps
# them to classes by their fixed beginnings. The message stays as it is.
native_classes <- list(
  list(prefix = "Cannot open XML file: ", class = "file"),
  list(prefix = "Invalid XML: ", class = "xml"),
  list(prefix = "Invalid JSON: ", class = "xml"),
  list(prefix = "Invalid SDMX-JSON: ", class = "xml"),
  list(prefix = "Invalid SDMX-ML: ", class = "xml"),
  list(prefix = "Too many rows: ", class = "too_large"),
  list(prefix = "Cannot read file: ", class = "file"),
  list(prefix = "Cannot read JSON file: ", class = "file"),
  list(prefix = "JSON input exceeds", class = "too_large"),
  list(prefix = "DTD declarations are not supported", class = "xml"),
  list(prefix = "XML document has no root element", class = "xml"),
  list(prefix = "XML input exceeds", class = "too_large"),
  list(prefix = "XML string exceeds", class = "too_large"),
  list(prefix = "XML index exceeds", class = "too_large"),
  list(prefix = "Too many XML structure definitions", class = "too_large"),
  list(prefix = "Invalid node-selection XPath expression", class = "xpath"),
  list(prefix = "XPath expression is too costly", class = "xpath"),
  list(prefix = "Only element nodes are supported", class = "xpath"),
  list(prefix = "Expected a native QUAX XML document or node", class = "argument"),
  list(prefix = "Invalid native QUAX XML", class = "argument"),
  list(prefix = "`", class = "argument"),
  # Failures of the machine, not of the input: NA, no subclass to act on.
  list(prefix = "Cannot allocate ", class = NA_character_),
  list(prefix = "Cannot convert the XML file name", class = NA_character_),
  list(prefix = "Cannot write the temporary copy", class = NA_character_),
  list(prefix = "Cannot start a thread", class = NA_character_),
  list(prefix = "Cannot watch the XML parser", class = NA_character_),
  list(prefix = "Cannot read the XML file again", class = NA_character_),
  list(prefix = "Cannot open the XML file again", class = NA_character_),
  list(prefix = "Unknown native XML operation", class = NA_character_)
)

# Runs a routine's call, written out by the caller as `.Call(routine, ...)`
# (so that R's check can see which routine each call names) and forced here,
# and re-raises its error as a classed condition. `arg` names the user's
# argument for argument errors the routine raises about a handle; `path` is
# the file named by the user, for file errors.
native_call <- function(call, arg = NULL, path = NULL) {
  tryCatch(call, error = function(e) native_error(e, arg = arg, path = path))
}

native_error <- function(e, arg = NULL, path = NULL) {
  if (inherits(e, "quax_error")) stop(e)
  message <- conditionMessage(e)
  for (entry in native_classes) {
    if (!startsWith(message, entry$prefix)) next
    class <- entry$class
    fields <- if (is.na(class)) list() else switch(class,
      file = list(path = if (is.null(path)) substring(message, nchar(entry$prefix) + 1L) else path),
      argument = list(arg = if (startsWith(message, "`")) sub("^`([^`]*)`.*$", "\\1", message) else arg),
      list()
    )
    # The routine names the path it was given (expanded); the message names
    # the one the user wrote.
    if (identical(class, "file") && !is.null(path)) message <- paste0(entry$prefix, path)
    do.call(quax_abort, c(list(message, if (!is.na(class)) class), fields))
  }
  # The routine's "interrupted" and time-limit errors stay R's own.
  stop(e)
}

# ---- Argument checks --------------------------------------------------------
# Each names the user's argument (`arg`) in the message and in the
# condition's `arg` field.

stop_argument <- function(arg, message) {
  quax_abort(message, "argument", arg = arg)
}

is_string <- function(x) is.character(x) && length(x) == 1L && !is.na(x)

check_string <- function(x, arg = deparse(substitute(x)), allow_null = FALSE, allow_empty = TRUE) {
  if (allow_null && is.null(x)) return(invisible(x))
  if (is_string(x) && (allow_empty || nzchar(x))) return(invisible(x))
  stop_argument(arg, sprintf("`%s` must be one non-missing%s string%s.", arg,
                             if (allow_empty) "" else " non-empty",
                             if (allow_null) " or NULL" else ""))
}

check_flag <- function(x, arg = deparse(substitute(x))) {
  if (is.logical(x) && length(x) == 1L && !is.na(x)) return(invisible(x))
  stop_argument(arg, sprintf("`%s` must be TRUE or FALSE.", arg))
}

check_number <- function(x, arg = deparse(substitute(x)), min = -Inf, whole = FALSE,
                         allow_null = FALSE) {
  if (allow_null && is.null(x)) return(invisible(x))
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && x >= min &&
    (!whole || (is.finite(x) && x == round(x)))
  if (ok) return(invisible(x))
  stop_argument(arg, sprintf("`%s` must be one %snumber%s.", arg,
                             if (whole) "whole " else "",
                             if (is.finite(min)) sprintf(" of at least %s", format(min)) else ""))
}

# Text in UTF-8: a string marked latin1 (or unmarked in a Latin-1 locale)
# is converted, one marked UTF-8 or unmarked elsewhere must hold UTF-8
# bytes. Anything else is refused, rather than failing inside R's regular
# expressions or being sent as the text "<ff>" (which is what enc2utf8()
# makes of an invalid string). Gives the strings in UTF-8.
check_utf8 <- function(x, arg = deparse(substitute(x))) {
  enc <- Encoding(x)
  as_is <- enc == "UTF-8" | (enc == "unknown" & !isTRUE(l10n_info()[["Latin-1"]]))
  ok <- enc != "bytes" & (!as_is | validUTF8(x))
  if (!all(ok)) {
    stop_argument(arg, sprintf("`%s` must be text in UTF-8 (or marked in its encoding).", arg))
  }
  x[!as_is] <- enc2utf8(x[!as_is])
  Encoding(x[as_is]) <- "UTF-8"
  x
}

check_choice <- function(x, choices, arg = deparse(substitute(x))) {
  if (is_string(x) && x %in% choices) return(invisible(x))
  stop_argument(arg, sprintf("`%s` must be one of %s.", arg,
                             paste0("\"", choices, "\"", collapse = ", ")))
}

# The routines' own check of a language argument, for the functions that
# use the language in R before any routine sees it.
check_language <- function(language) check_string(language, "language")
