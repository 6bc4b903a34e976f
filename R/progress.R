# Progress of a download and of reading what came, shown through cli's
# progress bars in interactive sessions and never under
# options(quax.progress = FALSE). cli decides when the line appears (after
# a couple of seconds: getOption("cli.progress_show_after", 2)), redraws it
# in place and clears it at the end; the line itself is made here, by
# progress_line(), so that it always fits one row of the console: a line
# wider than the console wraps, and "\r" then rewinds only its last row,
# which floods narrow terminals with copies of the line.

# Above this size the parse is announced even when the download was too
# quick to show: reading a message this large takes a noticeable while.
reading_announced_bytes <- 20e6

# Seconds between two makings of the download line.
progress_interval <- 0.1

# `url` is shown as display_url() gives it. `update(size, total)`: bytes
# received so far, and the size the answer announced (NA when it did not,
# or when it is compressed in transfer, as then it is not the size of what
# is read). `reading(size)`: the download is over, the parse begins.
# `done()`: clears the line. While a split query reads its parts
# (split.R), the line is the split's, each figure led by the part
# ("Part 3 of 41: "), and the split clears it.
new_progress <- function(url, enabled = progress_wanted()) {
  url <- display_url(url)
  own <- is.null(progress_parts$line)
  line <- if (own) new_progress_line() else progress_parts$line
  prefix <- if (own || is.null(progress_parts$prefix)) "" else progress_parts$prefix
  start <- Sys.time()
  shown_after <- getOption("cli.progress_show_after", 2)
  elapsed <- function() as.numeric(Sys.time() - start, units = "secs")
  width <- function() max(20L, progress_width() - nchar(prefix))
  last <- -Inf
  update <- function(size, total = NA_real_) {
    if (!enabled) return(invisible())
    # a download calls this for every chunk; the line is made a few times
    # a second at most, which is as often as cli redraws it
    now <- elapsed()
    if (now - last < progress_interval) return(invisible())
    last <<- now
    line$show(paste0(prefix, progress_line(url, size, total, now, width())))
    invisible()
  }
  reading <- function(size) {
    if (!enabled) return(invisible())
    if (elapsed() >= shown_after || size >= reading_announced_bytes) {
      line$show(paste0(prefix, reading_line(url, size, width())), force = TRUE)
    }
    invisible()
  }
  done <- function() {
    if (own) line$done()
    invisible()
  }
  list(update = update, reading = reading, done = done)
}

# The line of a split query while it reads its parts (`line`, of
# new_progress_line()) and the words that lead the part's figures.
progress_parts <- new.env(parent = emptyenv())

# One line on the console, through cli: `show(text, force)` draws it once
# cli decides it is time (after a couple of seconds, or at once with
# `force`) and redraws it in place; `done()` clears it.
new_progress_line <- function() {
  id <- NULL
  env <- environment()
  show <- function(text, force = FALSE) {
    if (is.null(id)) {
      id <<- cli::cli_progress_bar(type = "custom", format = "{cli::pb_extra$line}",
                                   extra = list(line = text), total = NA,
                                   .auto_close = FALSE, .envir = env)
    }
    cli::cli_progress_update(extra = list(line = text), id = id, force = force, .envir = env)
  }
  done <- function() {
    if (!is.null(id)) cli::cli_progress_done(id = id, .envir = env)
    id <<- NULL
    invisible()
  }
  list(show = show, done = done)
}

progress_wanted <- function(is_interactive = interactive()) {
  is_interactive && !isFALSE(getOption("quax.progress"))
}

# One column less than the console: a line exactly as wide as the console
# makes some terminals wrap.
progress_width <- function() max(20L, cli::console_width() - 1L)

# "Downloading URL  12.3 MB of 60.0 MB (20%)  3.1 MB/s  15s left", the
# size, share and time left only where the total is known. The figures
# always show; the URL is cut to what the width leaves them.
progress_line <- function(url, size, total, elapsed, width) {
  rate <- if (elapsed > 0) size / elapsed else NA_real_
  known <- is.finite(total) && total > 0
  figures <- c(
    if (known) sprintf("%s of %s (%.0f%%)", format_bytes(size), format_bytes(total),
                       100 * min(1, size / total)) else format_bytes(size),
    if (is.finite(rate) && rate > 0) paste0(format_bytes(rate), "/s"),
    if (known && is.finite(rate) && rate > 0) paste(format_seconds(max(0, total - size) / rate), "left")
  )
  fit_line("Downloading ", url, paste0("  ", paste(figures, collapse = "  ")), width)
}

# "Reading URL (60.0 MB) ...": shown while the parser works.
reading_line <- function(url, size, width) {
  fit_line("Reading ", url, sprintf(" (%s) ...", format_bytes(size)), width)
}

# `before`, `middle` and `after` in at most `width` characters: `middle`
# (the URL) is cut at its end, marked by "...", to leave room for the rest;
# where even ten characters of it do not fit it goes, and the rest is cut.
fit_line <- function(before, middle, after, width) {
  room <- width - nchar(before) - nchar(after)
  line <- if (nchar(middle) <= room) {
    paste0(before, middle, after)
  } else if (room >= 10L) {
    paste0(before, substr(middle, 1L, room - 3L), "...", after)
  } else {
    paste0(trimws(before), after)
  }
  trimws(substr(line, 1L, width), "right")
}

format_bytes <- function(n) {
  units <- c("B", "kB", "MB", "GB")
  i <- max(1L, min(length(units), floor(log(max(n, 1), 1000)) + 1L))
  if (i == 1L) sprintf("%.0f B", n) else sprintf("%.1f %s", n / 1000^(i - 1L), units[i])
}

# "42s", "3m 05s", "2h 10m".
format_seconds <- function(s) {
  s <- round(s)
  if (s < 60) return(sprintf("%.0fs", s))
  if (s < 3600) return(sprintf("%.0fm %02.0fs", s %/% 60, s %% 60))
  sprintf("%.0fh %02.0fm", s %/% 3600, (s %% 3600) %/% 60)
}
