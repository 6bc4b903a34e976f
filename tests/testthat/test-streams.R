# Paths that can be read only once (a FIFO, /dev/stdin, a process
# substitution) are read once, in every format, and a writer that never
# ends cannot hold R: Ctrl-C (test-interrupts.R) and the time limit stop
# the read. A wrong read could hang, so every read of such a path runs in a
# child R process that is stopped after a minute.

skip_unless_streams <- function() {
  skip_on_os("windows")
  skip_if(Sys.which("mkfifo") == "" || Sys.which("bash") == "" || Sys.which("timeout") == "",
          "mkfifo, bash or timeout is missing")
}

# Runs `code` (lines of R, with QUAXdata attached) in Rscript under bash's
# `command` ("Rscript child.R" stands for the script), stopped after
# `seconds`. Gives what the code saved as `result` (saveRDS), or the
# child's output when it saved nothing.
run_stream_child <- function(code, command = "%s", seconds = 60) {
  dir <- withr::local_tempdir("quax-stream-child-")
  script <- file.path(dir, "child.R")
  result <- file.path(dir, "result.rds")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(QUAXdata))",
    sprintf("result_file <- %s", deparse(result)),
    code
  ), script)
  rscript <- paste(shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla", shQuote(script))
  out <- suppressWarnings(system2("timeout", c(seconds, "bash", "-c", shQuote(sprintf(command, rscript))),
                                  stdout = TRUE, stderr = TRUE))
  if (!file.exists(result)) return(paste(c("no result:", out), collapse = "\n"))
  readRDS(result)
}

# A writer into the FIFO `fifo`, in the background for at most a minute:
# the shell command `writer` with its output into the FIFO (the open waits
# for the reader).
start_fifo_writer <- function(fifo, writer) {
  system2("timeout", c("60", "sh", "-c", shQuote(sprintf("%s > %s", writer, shQuote(fifo)))), wait = FALSE)
}

test_that("a FIFO, /dev/stdin and a process substitution are read once, in every format", {
  skip_unless_streams()
  dir <- withr::local_tempdir("quax-streams-")
  xml <- quax_example("sdmx-data.xml")
  json <- quax_example("sdmx-data.json")
  csv <- file.path(dir, "data.csv")
  writeLines(c("DATAFLOW,FREQ,TIME_PERIOD,OBS_VALUE,OBS_STATUS", "QX:DF(1.0),M,2020-01,1.5,A",
               "QX:DF(1.0),M,2020-02,2.25,"), csv)
  gz <- file.path(dir, "data.xml.gz")
  con <- gzfile(gz, "wb")
  writeLines(readLines(xml), con)
  close(con)
  sources <- c(xml = xml, gz = gz, structure = quax_example())
  fifos <- stats::setNames(file.path(dir, paste0(names(sources), ".fifo")), names(sources))
  expect_identical(system2("mkfifo", shQuote(fifos)), 0L)
  for (kind in names(sources)) start_fifo_writer(fifos[[kind]], paste("cat", shQuote(sources[[kind]])))
  # JSON on standard input, CSV through a process substitution.
  code <- c(
    sprintf("fifos <- %s", paste(deparse(as.list(fifos)), collapse = "")),
    "args <- commandArgs(TRUE)",
    "read <- function(f) tryCatch(f(), error = function(e) conditionMessage(e))",
    "saveRDS(list(xml = read(function() quax_data(fifos$xml)), gz = read(function() quax_data(fifos$gz)),",
    "             structure = read(function() quax_catalogue(quax_read(fifos$structure))),",
    "             json = read(function() quax_data('/dev/stdin')), csv = read(function() quax_data(args[1])),",
    "             left = list.files(tempdir(), 'quax-stream')), result_file)"
  )
  got <- run_stream_child(code, sprintf("cat %s | %%s <(cat %s)", shQuote(json), shQuote(csv)))
  expect_identical(got, list(xml = quax_data(xml), gz = quax_data(xml), structure = quax_catalogue(quax_read(quax_example())),
                             json = quax_data(json), csv = quax_data(csv), left = character()))
})

test_that("a character device is read as a stream", {
  skip_on_os("windows")
  # /dev/null: a stream that ends at once, so an empty input.
  expect_error(quax_data("/dev/null"), "an empty input", class = "quax_error_xml")
  expect_error(quax_read("/dev/null"), class = "quax_error_xml")
})

test_that("a time limit stops the read of a FIFO whose writer never ends, in every format", {
  skip_unless_streams()
  dir <- withr::local_tempdir("quax-streams-")
  # One writer never sends anything (it is read first, and then again);
  # the others send the start of a message, then a blank now and then (the
  # copy waits for more between the blanks).
  starts <- c(xml = "<m:StructureSpecificData>", csv = "DATAFLOW,FREQ", json = "{\"data\":")
  fifos <- stats::setNames(file.path(dir, c("silent", names(starts))), c("silent", names(starts)))
  expect_identical(system2("mkfifo", shQuote(fifos)), 0L)
  start_fifo_writer(fifos[["silent"]], "sleep 30")
  for (kind in names(starts)) {
    start_fifo_writer(fifos[[kind]], sprintf("{ printf '%%s' %s; while :; do sleep 0.2; printf ' '; done; }",
                                             shQuote(starts[[kind]])))
  }
  code <- c(
    sprintf("fifos <- %s", paste(deparse(as.list(fifos)), collapse = "")),
    "fds <- function() length(list.files('/proc/self/fd'))",
    "before <- fds()",
    "limited <- function(read) {",
    "  started <- proc.time()[[3]]",
    "  message <- tryCatch({ setTimeLimit(elapsed = 1); read(); 'finished' }, error = conditionMessage,",
    "                      finally = setTimeLimit())",
    "  list(message = message, quick = proc.time()[[3]] - started < 10)",
    "}",
    "out <- lapply(fifos, function(f) limited(function() quax_data(f)))",
    "out$structure <- limited(function() quax_read(fifos$silent))",
    "saveRDS(list(out = out, fds = fds() - before, left = list.files(tempdir(), 'quax-stream')), result_file)"
  )
  got <- run_stream_child(code)
  stopped <- list(message = "reached elapsed time limit", quick = TRUE)
  expect_identical(got, list(out = list(silent = stopped, xml = stopped, csv = stopped, json = stopped,
                                        structure = stopped), fds = 0L, left = character()))
})

test_that("a stream longer than the limit of its read is an error, and no copy is left", {
  skip_on_os("windows")
  skip_if(Sys.which("mkfifo") == "" || Sys.which("timeout") == "", "mkfifo or timeout is missing")
  fifo <- withr::local_tempfile()
  expect_identical(system2("mkfifo", shQuote(fifo)), 0L)
  start_fifo_writer(fifo, paste("cat", shQuote(quax_example("sdmx-data.xml"))))
  withr::local_options(quax.max_bytes = 100)
  expect_quax_error(quax_data(fifo), "quax_error_too_large", path = fifo, limit = 100)
  expect_identical(list.files(tempdir(), "quax-stream"), character())
})
