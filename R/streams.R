# Paths that can be read only once: a pipe, a FIFO, a character device
# such as /dev/stdin, or a process substitution (/dev/fd/63). The readers
# look at a file's first bytes before they read it, and the SDMX-CSV path
# reads a file twice (its scanner, then fread()), so such a path is first
# copied whole into a temporary file by the native routine, which waits
# for the writer without blocking R: Ctrl-C and setTimeLimit() stop it
# (src/read/stream.cpp). Regular files are read in place, as before.

# The temporary copy of the stream at `path`, or NULL when `path` is no
# stream (a regular file, a folder, nothing there), to be read as it is.
# The caller removes the copy. `label` names the path in messages; more
# than `limit` bytes is an error of class quax_error_too_large.
stream_copy <- function(path, label = path, limit = Inf) {
  target <- tempfile("quax-stream-")
  kept <- FALSE
  on.exit(if (!kept) unlink(target))
  copied <- native_call(.Call(quax_stream_copy, path, target, as.numeric(limit)), path = label)
  if (is.null(copied)) return(NULL)
  if (copied < 0) {
    quax_abort(sprintf("%s gives more than %.0f bytes, the most that is read (options(quax.max_bytes)).",
                       label, limit), "too_large", path = label, limit = limit)
  }
  kept <- TRUE
  target
}
