# Series keys: the codes wanted for each dimension of a dataflow, checked
# against its data structure before a query is sent, so that a mistyped
# dimension or code is an error here rather than a bare 400 or 404 (or an
# empty answer) from the service.

# Per generation: the key that asks for everything, and the word for every
# code of one dimension. Codes are joined by the generation's separator
# (rest_api), dimensions by ".".
key_syntax <- list(
  "1" = list(all = "all", every = ""),
  "2" = list(all = "*", every = "*")
)

quax_key <- function(structure, dataflow = NULL, ...) {
  wanted <- list(...)
  ids <- names(wanted)
  if (is.null(ids)) ids <- rep("", length(wanted))
  if (!all(nzchar(ids))) {
    stop_argument("...", paste0("Every code argument of quax_key() is named by its dimension, ",
                                "as in quax_key(x, FREQ = \"M\")."))
  }
  twice <- unique(ids[duplicated(ids)])
  if (length(twice)) {
    stop_argument(twice[1L], sprintf("`%s` is given more than once.", twice[1L]))
  }
  table <- quax_structure(structure, dataflow)
  dims <- table[table$role == "dimension", , drop = FALSE]
  time <- table$id[table$role == "time"]
  of <- if (is.null(dataflow)) "the data structure" else paste0("dataflow ", dataflow)
  key <- rep(list(character()), nrow(dims))
  names(key) <- dims$id
  for (id in ids) {
    if (id %in% time) {
      stop_argument(id, sprintf(paste0("`%s` is the time dimension of %s: give the periods ",
                                       "with `start` and `end` of quax_data_query()."), id, of))
    }
    row <- match(id, dims$id)
    if (is.na(row)) {
      stop_argument(id, sprintf("`%s` is no dimension of %s; its dimensions are %s.", id, of,
                                paste(dims$id, collapse = ", ")))
    }
    key[[id]] <- key_codes(wanted[[id]], id, dims$codes[[row]], dims$codelist[row], of)
  }
  attr(key, "dataflow") <- dataflow
  class(key) <- "quax_key"
  key
}

# The codes given for one dimension, checked: character codes that do not
# break the key syntax and, where the message carries the dimension's code
# list, codes that the list (narrowed by the constraints) allows. A
# dimension without a code list in the message is not checked.
key_codes <- function(codes, id, allowed, codelist, of) {
  if (is.null(codes) || (is.character(codes) && !length(codes))) return(character())
  if (!is.character(codes) || anyNA(codes) || !all(nzchar(codes))) {
    stop_argument(id, sprintf(paste0("`%s` must be a character vector of codes ",
                                     "(NULL or character(0) for all codes)."), id))
  }
  codes <- unique(codes)
  # ".", "+" and "," separate dimensions and codes in a key, "*" stands for
  # every code: a code holding one would silently ask for something else.
  broken <- codes[grepl("[.+,*]", codes)]
  if (length(broken)) {
    stop_argument(id, sprintf("`%s`: %s cannot be part of a key (\".\", \"+\", \",\" and \"*\" are key syntax).",
                              id, paste0("\"", broken, "\"", collapse = ", ")))
  }
  if (is.null(allowed)) return(codes)
  unknown <- setdiff(codes, allowed$code)
  if (length(unknown)) {
    stop_argument(id, sprintf("%s %s not allowed for `%s` in %s (code list %s, after its constraints).",
                              paste0("\"", unknown, "\"", collapse = ", "),
                              if (length(unknown) == 1L) "is" else "are", id, of, codelist))
  }
  codes
}

# api "1": codes joined by "+", dimensions by ".", every code "";
# api "2": codes joined by ",", every code "*".
format.quax_key <- function(x, api = "1", ...) {
  api <- check_api(api)
  gen <- rest_api[[api]]
  parts <- vapply(unclass(x), function(codes) {
    if (length(codes)) paste(codes, collapse = gen$separator) else key_syntax[[api]]$every
  }, "", USE.NAMES = FALSE)
  paste(parts, collapse = ".")
}

print.quax_key <- function(x, ...) {
  cat("<quax_key> ", paste(names(x), collapse = "."), "\n", format(x, api = "1"), "\n", sep = "")
  invisible(x)
}

# The key path part of a query: everything for NULL, a quax_key in the
# generation's syntax, or a string taken as written, escaped but for the
# key syntax.
key_part <- function(key, api) {
  all <- key_syntax[[api]]$all
  if (is.null(key)) return(all)
  text <- if (inherits(key, "quax_key")) {
    format(key, api = api)
  } else {
    check_string(key, "key", allow_empty = FALSE)
  }
  # A key of one dimension that asks for every code is empty.
  if (!nzchar(text)) return(all)
  path_escape(text)
}
