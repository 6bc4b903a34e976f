# Interrupts at every check point of the long loops. R raises its elapsed-time
# limit from R_CheckUserInterrupt() exactly as it raises a user interrupt, so
# each case sets a limit and runs one routine on a generated message that is
# large enough to reach the check point under test: the call must fail with
# R's error, return nothing and leave no file open (the valgrind run of this
# file shows that nothing leaks either).
#
# Which check raises is made deterministic rather than left to the clock. R
# looks at the clock only while a limit is set, only on every sixth
# R_ProcessEvents() call (in R 4.2), at most once in 50 ms, and reads the
# elapsed time rounded to the millisecond. So: let one limit expire in R code
# (this restarts R's call counter), wait out the 50 ms with no limit set
# (nothing counts then), and arm a limit that expires at once while the
# routine's last argument is evaluated, followed by a few milliseconds of
# parsing with a single check (so no R code runs between arming and the
# routine, and the rounded clock has moved on). The p-th check inside the
# routine is then the one that raises, p being found once per run by
# checks_until_limit(); every message below is sized so that checks p - 1 to
# p + 1 all fall in the loop under test.

# Wrapped around the routine's last argument: while run_limited() runs the
# routine, arms a limit that has expired by the routine's first check;
# otherwise passes the argument through. Compiled, and the argument forced
# first, so that no R evaluation (which may itself check) comes after arming.
limit_state <- new.env()
limit_state$armed <- FALSE
limit_state$delay <- paste0("<r>", strrep("x", 4e6), "</r>")
arm_limit <- compiler::cmpfun(function(value) {
  force(value)
  if (limit_state$armed) {
    setTimeLimit(elapsed = 1e-6)
    .Call(quax_xml_read, limit_state$delay, FALSE)
  }
  value
})

# Lets a limit expire in R code, which resets R's check counter, then waits
# out R's 50 ms between clock readings with no limit set. FALSE when R never
# raised the limit.
restart_time_checks <- function() {
  on.exit(setTimeLimit())
  start <- proc.time()[[3]]
  setTimeLimit(elapsed = 1e-6)
  raised <- tryCatch({
    while (proc.time()[[3]] - start < 2) NULL
    FALSE
  }, error = function(e) TRUE)
  setTimeLimit()
  Sys.sleep(0.06)
  raised
}

# Runs `native()`, a function whose body is one .Call with arm_limit() around
# its last argument. Returns the error it raised, with the innermost R call
# at the moment of raising as attribute "raised_in", list(value = result)
# when it returned, or NULL when R could not be brought to a known state.
run_limited <- function(native) {
  on.exit({
    limit_state$armed <- FALSE
    setTimeLimit()
  })
  if (!restart_time_checks()) return(NULL)
  limit_state$armed <- TRUE
  raised_in <- NULL
  result <- tryCatch(
    withCallingHandlers({
      value <- native()
      setTimeLimit()
      list(value = value)
    }, error = function(e) {
      calls <- sys.calls()
      raised_in <<- calls[[length(calls) - 2]] # below .handleSimpleError() and this handler
    }),
    error = function(e) {
      setTimeLimit()
      e
    }
  )
  if (inherits(result, "error")) attr(result, "raised_in") <- raised_in
  result
}

# The number of checks inside a routine after which R raises an armed limit:
# quax_xml_attr() on 8192 * (k - 1) + 1 R NULLs makes exactly k checks.
checks_until_limit <- function() {
  for (k in 1:12) {
    nodes <- vector("list", 8192 * (k - 1) + 1)
    native <- function() .Call(quax_xml_attr, nodes, "id", arm_limit(""))
    result <- run_limited(native)
    if (is.null(result)) return(NA_integer_)
    if (inherits(result, "error")) return(k)
  }
  NA_integer_
}

# Open descriptors of this process, where the system lists them.
open_fds <- function() {
  if (dir.exists("/proc/self/fd")) length(list.files("/proc/self/fd")) else NA_integer_
}

# Generated messages: `n` copies of `item` under one root element.
message_of <- function(n, item, root = "r") {
  paste0("<", root, ">", strrep(item, n), "</", root, ">")
}
structure_message <- function(dataflows) {
  flows <- sprintf(
    '<Dataflow agencyID="AG" id="DF%d" version="1.0"><Name xml:lang="en">Flow %d</Name><Annotations><Annotation><AnnotationType>UPDATE_DATA</AnnotationType><AnnotationTitle>2024-01-0%d</AnnotationTitle></Annotation></Annotations></Dataflow>',
    seq_len(dataflows), seq_len(dataflows), seq_len(dataflows) %% 9 + 1
  )
  paste0("<Structure><Structures><Dataflows>", paste(flows, collapse = ""), "</Dataflows></Structures></Structure>")
}

test_that("an interrupt at each check point fails the call, returns nothing and closes the input", {
  p <- checks_until_limit()
  if (is.na(p) || p < 5) skip("this R does not raise an elapsed-time limit at a predictable check")

  # A read looks once before it starts, then once every 4 MiB of input (the
  # structure index is filled by the parser, with no walk of its own): checks
  # p - 1 to p + 1 fall in the parse of (4p + 2) MiB of elements. Texts of
  # 40,000 bytes are long runs without a tag end, parsed on a worker thread
  # while R's thread looks.
  flat <- function(n) message_of(n, "<a/>")
  sized <- function(text) {
    item <- paste0("<a>", text, "</a>")
    message_of(ceiling((4 * p + 2) * 2^20 / nchar(item)), item)
  }
  parsed <- sized(strrep("x", 1000))
  parsed_on_worker <- sized(strrep("x", 40000))
  path_parsed <- tempfile(fileext = ".xml")
  path_worker <- tempfile(fileext = ".xml")
  writeLines(parsed, path_parsed)
  writeLines(parsed_on_worker, path_worker)
  on.exit(unlink(c(path_parsed, path_worker)), add = TRUE)

  # The data reader takes its input the same way and builds its columns
  # only after the parse.
  data_sized <- function(note) {
    obs <- sprintf('<Obs TIME_PERIOD="2020" OBS_VALUE="1" NOTE="%s"/>', note)
    paste0('<m:StructureSpecificData xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message">',
           '<m:DataSet><Series FREQ="M">', strrep(obs, ceiling((4 * p + 2) * 2^20 / nchar(obs))),
           "</Series></m:DataSet></m:StructureSpecificData>")
  }
  data_parsed <- data_sized(strrep("x", 1000))
  data_path_worker <- tempfile(fileext = ".xml")
  writeLines(data_sized(strrep("x", 40000)), data_path_worker)
  on.exit(unlink(data_path_worker), add = TRUE)

  walk_doc <- xml_doc(flat(16384 * (p + 1) + 8192))
  list_doc <- xml_doc(flat(4096 * (p + 1) + 2048))
  index_doc <- xml_doc(message_of(4096 * p + 2048, "<Codelist/>"))
  value_nodes <- .Call(quax_xml_find, xml_doc(flat(8192 * p + 4096)), "a", TRUE)
  annotation_doc <- xml_doc(message_of(
    4096 * (p + 1) + 2048,
    "<Annotation><AnnotationType>T</AnnotationType><AnnotationTitle>v</AnnotationTitle></Annotation>"
  ))
  code_doc <- xml_doc(message_of(4096 * (p + 1) + 2048, '<Code id="C"><Name xml:lang="en">c</Name></Code>', "Codelist"))
  catalogue_doc <- xml_doc(structure_message(256 * (p + 1) + 128))
  ref_doc <- xml_doc(paste0("<r>", strrep("<a/>", 16384 * (p + 1) + 8192), '<Ref id="R"/></r>'))

  cases <- list(
    list("parse, text", function() .Call(quax_xml_read, parsed, arm_limit(FALSE))),
    list("parse, file", function() .Call(quax_xml_read, path_parsed, arm_limit(TRUE)), path_parsed),
    list("parse on a worker, text", function() .Call(quax_xml_read, parsed_on_worker, arm_limit(FALSE))),
    list("parse on a worker, file", function() .Call(quax_xml_read, path_worker, arm_limit(TRUE)), path_worker),
    list("data parse, text", function() .Call(quax_data_read, data_parsed, FALSE, "OBS_VALUE", arm_limit(max_data_rows))),
    list("data parse on a worker, file",
         function() .Call(quax_data_read, data_path_worker, TRUE, "OBS_VALUE", arm_limit(max_data_rows)), data_path_worker),
    list("search walk", function() .Call(quax_xml_find, walk_doc, "b", arm_limit(FALSE))),
    list("search list", function() .Call(quax_xml_find, list_doc, "a", arm_limit(TRUE))),
    list("search list from the index", function() .Call(quax_xml_find, index_doc, "Codelist", arm_limit(FALSE))),
    list("XPath list", function() .Call(quax_xml_xpath, index_doc, "Codelist", arm_limit(FALSE))),
    list("attribute vector", function() .Call(quax_xml_attr, value_nodes, "id", arm_limit(""))),
    list("text vector", function() .Call(quax_xml_text, value_nodes, arm_limit(""))),
    list("annotations", function() .Call(quax_xml_annotations, annotation_doc, arm_limit("en"))),
    list("code list", function() .Call(quax_xml_codes, code_doc, arm_limit("en"))),
    list("catalogue from the index", function() .Call(quax_xml_catalogue, catalogue_doc, arm_limit("en"))),
    list("catalogue of a subtree", function() .Call(quax_xml_catalogue, root_node(catalogue_doc), arm_limit("en"))),
    list("reference walk", function() .Call(quax_xml_ref, arm_limit(ref_doc)))
  )

  for (case in cases) {
    label <- case[[1]]
    native <- case[[2]]
    path <- if (length(case) > 2) case[[3]] else NULL
    # Without a limit the same call completes: the message reaches the loop.
    expect_false(is.null(native()), label = label)

    fds <- open_fds()
    # R reads the clock for its limit only now and then; on a busy machine a
    # reading can come late, so a case that was not interrupted inside the
    # routine gets two more tries before it counts as a failure.
    result <- run_limited(native)
    for (retry in 1:2) {
      if (inherits(result, "error") && identical(attr(result, "raised_in"), quote(native()))) break
      result <- run_limited(native)
    }
    expect_true(inherits(result, "error"), label = label)
    if (!inherits(result, "error")) next
    expect_identical(conditionMessage(result), "reached elapsed time limit", label = label)
    # Raised inside the routine, not by R code before or after it.
    expect_identical(attr(result, "raised_in"), quote(native()), label = label)
    if (!is.null(path)) {
      expect_identical(open_fds(), fds, label = label)
      expect_true(file.remove(path), label = label)
    }
  }

  # Interrupted calls leave the documents they read from as they were.
  expect_identical(length(.Call(quax_xml_find, index_doc, "Codelist", FALSE)), as.integer(4096 * p + 2048))
  table <- .Call(quax_xml_catalogue, catalogue_doc, "en")
  expect_identical(length(table$Dataflow), as.integer(256 * (p + 1) + 128))
  expect_identical(table$Dataflow[[256 * (p + 1) + 128]], paste0("DF", 256 * (p + 1) + 128))
  expect_identical(
    .Call(quax_xml_ref, ref_doc),
    list(agency = "", id = "R", version = "", parent = "", parent_version = "")
  )
})

# A child R process that runs `code` (lines of R) with this library. It writes
# its process id, then a "started" file right before the long call; the
# parent sends SIGINT `delay` seconds later. The child writes its outcome to
# "result". Returns the outcome's lines and the seconds from the signal to
# the outcome, or NULL where processes cannot be signalled.
run_interrupted_child <- function(code, delay = 1, wait = 60) {
  if (.Platform$OS.type != "unix") return(NULL)
  dir <- tempfile("quax-child-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file <- function(name) file.path(dir, name)
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(QUAXdata))",
    sprintf("started <- %s; result <- %s", deparse(file("started")), deparse(file("result"))),
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(file("pid"))),
    code
  ), file("child.R"))
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(file("child.R"))),
          stdout = file("out"), stderr = file("out"), wait = FALSE)
  until <- function(name, seconds) {
    limit <- proc.time()[[3]] + seconds
    while (!file.exists(name) && proc.time()[[3]] < limit) Sys.sleep(0.05)
    file.exists(name)
  }
  if (!until(file("started"), wait)) stop("the child did not start: ", paste(readLines(file("out")), collapse = "\n"))
  Sys.sleep(delay)
  pid <- as.integer(readLines(file("pid")))
  signalled <- proc.time()[[3]]
  tools::pskill(pid, tools::SIGINT)
  done <- until(file("result"), wait)
  seconds <- proc.time()[[3]] - signalled
  if (!done) tools::pskill(pid, tools::SIGKILL)
  Sys.sleep(0.2) # the result file is written whole before the child goes on
  list(result = if (done) readLines(file("result")) else character(), seconds = seconds)
}

# The child's part: the long call, with what it leaves open.
interrupted_call <- function(call) {
  c(
    "fds <- function() length(list.files('/proc/self/fd'))",
    "before <- fds()",
    "file.create(started)",
    sprintf("outcome <- tryCatch({ %s; 'finished' }, interrupt = function(e) 'interrupted', error = conditionMessage)", call),
    "writeLines(c(outcome, fds() - before), paste0(result, '.part'))",
    "file.rename(paste0(result, '.part'), result)"
  )
}

test_that("SIGINT stops a long read, a long data read, a FIFO that never ends and a long catalogue within a second or so", {
  skip_on_os("windows")
  # About 2e9 bytes once decompressed (just below the input limit) in a 12 MB
  # file: read whole, the parse takes 20 s or more.
  body <- gzip_member(strrep(paste0(strrep(" ", 1000), "<a/>"), 2500))
  big <- tempfile(fileext = ".xml.gz")
  writeBin(c(gzip_member("<r>"), rep(body, 790), gzip_member("</r>")), big)
  on.exit(unlink(big), add = TRUE)
  # Dataflows nested 250 deep, each with 2000 annotations: every row's
  # annotation walk covers what is nested below it (over 20 s in all).
  nested <- tempfile(fileext = ".xml")
  on.exit(unlink(nested), add = TRUE)
  writeLines(paste0(
    "<Structure>",
    strrep(paste0('<Dataflow agencyID="A" id="D">',
                  strrep("<Annotation><AnnotationType>T</AnnotationType></Annotation>", 2000)), 250),
    strrep("</Dataflow>", 250), "</Structure>"
  ), nested)

  # One start tag of 320,000 attributes, then the same long body: before
  # 2.12 libxml2 checks the tag's attributes pair by pair without asking for
  # input (over 30 s), later releases go on to the body.
  attributes <- 320000L
  tag <- paste0("<r ", paste0("a", seq_len(attributes), '="v"', collapse = " "), ">")
  wide <- tempfile(fileext = ".xml.gz")
  writeBin(c(gzip_member(tag), rep(body, 790), gzip_member("</r>")), wide)
  on.exit(unlink(wide), add = TRUE)

  # The same tag on a data message's root: the data reader's state stays
  # with the parse that a worker may go on with after the call returned.
  data_tag <- sub("<r ", '<m:StructureSpecificData xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
                  tag, fixed = TRUE)
  wide_data <- tempfile(fileext = ".xml.gz")
  writeBin(c(gzip_member(data_tag), rep(body, 790), gzip_member("</m:StructureSpecificData>")), wide_data)
  on.exit(unlink(wide_data), add = TRUE)

  # FIFOs whose writer sends the start of a message, then a blank now and
  # then, for ever: the read waits without blocking R.
  writer <- tempfile(fileext = ".sh")
  writeLines("{ printf '%s' \"$2\"; while :; do sleep 0.2; printf ' '; done; } > \"$1\"", writer)
  on.exit(unlink(writer), add = TRUE)
  fifo_read <- function(start) c(
    "fifo <- tempfile()",
    "stopifnot(system2('mkfifo', fifo) == 0L)",
    sprintf("system2('timeout', c('60', 'sh', %s, fifo, %s), wait = FALSE)", deparse(writer), deparse(shQuote(start))),
    interrupted_call("quax_data(fifo)")
  )
  fifo_cases <- if (nzchar(Sys.which("mkfifo")) && nzchar(Sys.which("timeout"))) list(
    list("data read of a FIFO of XML", fifo_read("<m:StructureSpecificData>")),
    list("data read of a FIFO of SDMX-CSV", fifo_read("DATAFLOW,FREQ")),
    list("data read of a FIFO of SDMX-JSON", fifo_read('{"data":'))
  )
  cases <- c(fifo_cases, list(
    list("data read of a start tag of many attributes",
         interrupted_call(sprintf("quax_data(%s)", deparse(wide_data)))),
    list("read of a compressed file", interrupted_call(sprintf("quax_read(%s)", deparse(big)))),
    list("read of a start tag of many attributes", interrupted_call(sprintf("quax_read(%s)", deparse(wide)))),
    list("catalogue of nested dataflows", c(
      sprintf("doc <- quax_read(%s)", deparse(nested)),
      interrupted_call("quax_catalogue(doc)")
    ))
  ))
  for (case in cases) {
    outcome <- run_interrupted_child(case[[2]])
    if (is.null(outcome)) skip("processes cannot be signalled here")
    # Interrupted, not finished or failed; no file left open; and over long
    # before the uninterrupted call would be.
    expect_identical(outcome$result, c("interrupted", "0"), label = case[[1]])
    expect_lt(outcome$seconds, 3, label = case[[1]])
  }
})

test_that("a time limit stops an XPath evaluation on a large document", {
  # Large enough for the evaluation to run beside R's thread, which looks for
  # an interrupt or a time limit; uninterrupted, the expression runs to its
  # cost bound, several times longer than the limit.
  doc <- xml_doc(message_of(1500000, "<a/>"))
  started <- proc.time()[[3]]
  full <- tryCatch(.Call(quax_xml_xpath, doc, "//a[count(//a) > 0]", FALSE), error = conditionMessage)
  full_time <- proc.time()[[3]] - started
  expect_identical(full, "XPath expression is too costly for this document.")
  if (full_time < 1.5) skip("the evaluation is too quick here to be cut short by a time limit")
  result <- tryCatch({
    setTimeLimit(elapsed = 0.3)
    .Call(quax_xml_xpath, doc, "//a[count(//a) > 0]", FALSE)
  }, error = conditionMessage, finally = setTimeLimit())
  expect_identical(result, "reached elapsed time limit")
  # The document is unharmed.
  expect_length(.Call(quax_xml_xpath, doc, "a", FALSE), 1500000L)
})

test_that("a handle that outlives its unloaded library does not crash R", {
  skip_on_os("windows")
  dir <- tempfile("quax-unload-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- file.path(dir, "unload.R")
  out <- file.path(dir, "unload.out")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "doc <- QUAXdata::quax_read(QUAXdata::quax_example())",
    "node <- QUAXdata::quax_find(doc, 'Dataflow')[[1]]",
    "dyn.unload(getLoadedDLLs()[['QUAXdata']][['path']])",
    "rm(doc, node); invisible(gc()); invisible(gc())",
    "cat('survived\\n')"
  ), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = out, stderr = out, timeout = 120)
  expect_identical(status, 0L)
  expect_identical(readLines(out), "survived")
})
