# Queries split into parts: quax_data(query, split = "DIM") sends the query
# once per code of the dimension DIM, so that each answer stays under the
# size a service is willing to send, and binds the answers in order into
# one data frame. The plan (which parts, as queries) is made apart from
# reading them, so that anything that reads data part by part can walk
# the same plan.

# quax_data() with `split`: `args` are the arguments of the call, `x` the
# query of quax_data_query().
data_split <- function(query, split, args) {
  arguments <- attr(query, "arguments", exact = TRUE)
  if (!inherits(query, "quax_data_query") || is.null(arguments)) {
    stop_argument("split", "`split` splits a data query: `x` must be a query of quax_data_query().")
  }
  # The structure is read once, not once a part.
  if (!is.null(args$structure)) args$structure <- structure_components(args$structure)$doc
  parts <- split_plan(arguments, split, args$structure)
  args$split <- NULL
  read_parts(parts, function(part) {
    args$x <- part
    do.call(quax_data, args)
  })
}

# ---- the plan ---------------------------------------------------------------------

# The parts of a split: list of list(query, codes), `codes` the codes of the
# split dimensions that the part asks for (named by dimension), in the
# order given, the first dimension the slowest to change. `arguments`:
# those of the query (quax_data_query() keeps them).
split_plan <- function(arguments, split, structure = NULL) {
  wanted <- check_split(split)
  dims <- split_dimensions(arguments, structure)
  unknown <- setdiff(names(wanted), dims)
  if (length(unknown)) {
    stop_argument("split", sprintf("`split` names %s, which is no dimension of dataflow %s; its dimensions are %s.",
                                   paste0("\"", unknown, "\"", collapse = ", "), arguments$dataflow,
                                   paste(dims, collapse = ", ")))
  }
  key <- key_codes_by_dimension(arguments$key, dims, arguments$api)
  for (id in names(wanted)) {
    if (is.null(wanted[[id]])) {
      wanted[[id]] <- if (length(key[[id]])) key[[id]] else split_available(arguments, id)
    }
  }
  if (any(lengths(wanted) == 0L)) {
    empty <- names(wanted)[lengths(wanted) == 0L][1L]
    query <- do.call(quax_data_query, arguments)
    quax_abort(sprintf("The service has data for no code of %s for this query (it says so in its availability): %s",
                       empty, display_url(query)), "no_data", url = display_url(query))
  }
  grid <- expand.grid(rev(wanted), KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)[names(wanted)]
  lapply(seq_len(nrow(grid)), function(i) {
    codes <- vapply(grid, `[`, "", i)
    part <- key
    for (id in names(codes)) part[[id]] <- codes[[id]]
    class(part) <- "quax_key"
    arguments$key <- part
    list(query = do.call(quax_data_query, arguments), codes = codes)
  })
}

# `split` as a named list: a code vector for each dimension whose codes the
# user gave, NULL for each whose codes are still to be found (a dimension
# named alone, or given NULL in a list).
check_split <- function(split) {
  if (is.character(split) && length(split) && !anyNA(split) && all(nzchar(split)) &&
      !anyDuplicated(split)) {
    return(stats::setNames(vector("list", length(split)), split))
  }
  if (is.list(split) && length(split) && !is.null(names(split)) && !anyNA(names(split)) &&
      all(nzchar(names(split))) && !anyDuplicated(names(split))) {
    for (id in names(split)) {
      codes <- split[[id]]
      if (is.null(codes)) next
      if (!is.character(codes) || !length(codes) || anyNA(codes) || !all(nzchar(codes)) ||
          any(grepl("[.+,*]", codes))) {
        stop_argument("split", sprintf(paste0("`split$%s` must be a character vector of codes, ",
                                              "none holding \".\", \"+\", \",\" or \"*\"."), id))
      }
      split[[id]] <- unique(codes)
    }
    return(split)
  }
  stop_argument("split", paste0("`split` must be NULL, the ids of the dimensions to split by ",
                                "(such as \"REF_AREA\"), or a named list of their codes."))
}

# The dimension ids of the query's dataflow, in order: the key's own names
# when it is a quax_key, else from `structure` (a document) or, without
# one, from the service's data structure of the dataflow.
split_dimensions <- function(arguments, structure) {
  if (inherits(arguments$key, "quax_key")) return(names(arguments$key))
  if (is.null(structure)) {
    flow <- parse_dataflow(arguments$dataflow)
    structure <- quax_read(quax_query(
      arguments$service, "dataflow", agency = if (nzchar(flow$agency)) flow$agency else "all",
      id = flow$id, version = if (nzchar(flow$version)) flow$version else "latest",
      references = "children", api = arguments$api))
  }
  table <- quax_structure(structure, arguments$dataflow)
  table$id[table$role == "dimension"]
}

# The codes a key asks for, one vector per dimension of `dims` (empty for
# every code): a quax_key as it is, a key string split at its dots and
# the generation's code separator.
key_codes_by_dimension <- function(key, dims, api) {
  codes <- stats::setNames(rep(list(character()), length(dims)), dims)
  if (is.null(key)) return(codes)
  if (inherits(key, "quax_key")) {
    codes[names(key)] <- unclass(key)
    return(codes)
  }
  text <- check_string(key, "key")
  if (text %in% c("all", "*")) return(codes)
  positions <- strsplit(text, ".", fixed = TRUE)[[1L]]
  # A key that ends in dots leaves its last dimensions open.
  if (length(positions) < length(dims) && endsWith(text, ".")) {
    positions <- c(positions, rep("", length(dims) - length(positions)))
  }
  if (length(positions) != length(dims)) {
    stop_argument("split", sprintf("The query's key \"%s\" has %d positions, but the dataflow has %d dimensions (%s).",
                                   text, length(positions), length(dims), paste(dims, collapse = ", ")))
  }
  separator <- rest_api[[api]]$separator
  for (i in seq_along(dims)) {
    wanted <- strsplit(positions[i], separator, fixed = TRUE)[[1L]]
    codes[[i]] <- wanted[nzchar(wanted) & wanted != "*"]
  }
  codes
}

# The codes of dimension `id` that the service has data for, for the
# query's key and periods.
split_available <- function(arguments, id) {
  available <- quax_available(arguments$service, arguments$dataflow, key = arguments$key,
                              component = id, start = arguments$start, end = arguments$end,
                              api = arguments$api)
  codes <- available[[id]]
  if (is.null(codes)) character() else codes
}

# ---- reading the parts ------------------------------------------------------------

# Reads each part with `read(query)`, in order, on one progress line ("Part
# 3 of 41: ..."); requests keep the provider's minimum interval as any
# other (retry.R). A part that has no data adds no rows; any other failure
# stops the call, naming the part, with the parts read before it. `line`:
# the progress line (new_progress_line()), NULL for none.
read_parts <- function(parts, read, line = if (progress_wanted()) new_progress_line()) {
  n <- length(parts)
  frames <- vector("list", n)
  if (!is.null(line)) {
    progress_parts$line <- line
    on.exit({
      progress_parts$line <- NULL
      progress_parts$prefix <- NULL
      line$done()
    })
  }
  for (i in seq_len(n)) {
    label <- part_label(parts[[i]]$codes)
    if (!is.null(line)) {
      progress_parts$prefix <- sprintf("Part %d of %d: ", i, n)
      line$show(sprintf("Part %d of %d: %s", i, n, label))
    }
    frames[i] <- list(tryCatch(
      read(parts[[i]]$query),
      quax_error_no_data = function(e) NULL,
      error = function(e) split_abort(e, i, n, parts[[i]]$codes, bind_parts(frames[seq_len(i - 1L)]))
    ))
  }
  if (all(vapply(frames, is.null, NA))) {
    quax_abort(sprintf("The service found nothing for any of the %d parts of the query.", n), "no_data",
               url = display_url(parts[[1L]]$query))
  }
  bind_parts(frames)
}

# "REF_AREA = DE", one pair per dimension split by.
part_label <- function(codes) paste(names(codes), "=", codes, collapse = ", ")

# The failure of part `i` of `n`: its own condition, its message led by the
# part, with the fields `part` (the codes) and `partial` (the parts read
# before it, bound; NULL for none), and the class quax_error_split.
split_abort <- function(e, i, n, codes, partial) {
  message <- sprintf("Part %d of %d (%s) failed; the parts before it are in the error's `partial` field.\n%s",
                     i, n, part_label(codes), conditionMessage(e))
  if (!inherits(e, "quax_error")) quax_abort(message, "split", part = codes, partial = partial)
  e$message <- message
  e$part <- codes
  e$partial <- partial
  class(e) <- c("quax_error_split", class(e))
  stop(e)
}

# The data frames of the parts (NULL for those without data) as one: the
# columns of all of them in the order they first come, NA (of the column's
# own class, so dates stay dates) in the rows of a part that lacks one;
# NULL when there is none. What the first part knows of its series (the
# attributes quax_wide() reads) stays.
bind_parts <- function(frames) {
  frames <- frames[!vapply(frames, is.null, NA)]
  if (length(frames) <= 1L) return(if (length(frames)) frames[[1L]])
  rows <- vapply(frames, nrow, 0L)
  ids <- unique(unlist(lapply(frames, names)))
  cols <- lapply(ids, function(id) {
    proto <- NULL
    for (f in frames) if (!is.null(f[[id]])) { proto <- f[[id]]; break }
    pieces <- lapply(seq_along(frames), function(i) {
      column <- frames[[i]][[id]]
      if (is.null(column)) proto[rep(NA_integer_, rows[i])] else column
    })
    do.call(c, unname(pieces))
  })
  names(cols) <- ids
  out <- data_frame_of(cols, sum(rows))
  for (name in series_attributes) attr(out, name) <- attr(frames[[1L]], name, exact = TRUE)
  out
}
