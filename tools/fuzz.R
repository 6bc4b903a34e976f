# Mutation fuzzer for the QUAXdata reader and every routine.
#
# Seeds: the bundled sample and, when present, the shared SDMX corpus
# (../shared/sdmx-corpus, or $QUAX_CORPUS), files up to --max-seed-bytes.
# Each input is a seed with one to four mutations (byte flips, deleted
# ranges, duplicated ranges, renamed tags, renamed xml:lang values). It is
# read (as raw bytes, text or a file); when accepted, every routine runs on
# every element. Inputs follow from --seed and their number alone, so a run
# is repeatable and any input can be made again.
#
# Inputs run in child R processes, --batch at a time, --jobs children at
# once. A child that dies (a crash, a sanitizer abort) is detected by its
# parent, which saves the input it was on, with the child's output, in the
# crash folder and goes on with the next input. Run it on the sanitizer
# build: tools/sanitize.sh tools/fuzz.R --n 100000
#
# Usage: Rscript tools/fuzz.R [--n 1000] [--seed 1] [--batch 1000] [--jobs 2]
#          [--out DIR] [--max-seed-bytes 65536] [--max-elements 3000]
#          [--timeout 1800]   (seconds a child may run: a hang counts as a crash)
# Exit status 1 when any input crashed, raised a sanitizer report, or made a
# routine fail on an accepted document.

options(warn = 1)
args <- commandArgs(trailingOnly = TRUE)
arg <- function(name, default) {
  at <- match(paste0("--", name), args)
  if (is.na(at) || at == length(args)) default else args[[at + 1]]
}
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
root <- normalizePath(file.path(dirname(script), ".."))

lib <- Sys.getenv("QUAX_LIB", "")
if (!nzchar(lib) && dir.exists(file.path(root, ".lib"))) lib <- file.path(root, ".lib")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))

# ---------------------------------------------------------------- mutations

interesting_names <- c(
  "Structure", "Structures", "Dataflows", "Dataflow", "Codelists", "Codelist", "Code", "Name",
  "Description", "Annotations", "Annotation", "AnnotationType", "AnnotationTitle", "AnnotationText",
  "Ref", "ConceptScheme", "Concept", "DataStructure", "ContentConstraint", "dataflow", "X"
)
interesting_languages <- c("en", "de", "fr", "it", "", "EN", "en-GB", " en", "\u00e9")
interesting_types <- c("UPDATE_DATA", "LAST_UPDATE", "UPDATE_STRUCTURE", "OBS_PERIOD_OVERALL_OLDEST",
                       "OBS_PERIOD_OVERALL_LATEST")

pick <- function(x) x[[sample.int(length(x), 1)]]

# Text mutations work on the bytes as a string, which needs no NUL byte.
as_text <- function(bytes) if (any(bytes == 0)) NULL else rawToChar(bytes)
as_bytes <- function(text) charToRaw(text)

flip_bytes <- function(bytes) {
  if (length(bytes) == 0) return(as.raw(sample(0:255, 1)))
  at <- sample.int(length(bytes), min(length(bytes), sample(1:8, 1)))
  bytes[at] <- if (runif(1) < 0.5) xor(bytes[at], as.raw(2^sample(0:7, length(at), TRUE)))
               else as.raw(sample(c(0:255, rep(c(0x3c, 0x3e, 0x26, 0x22, 0x2f, 0x00), 20)), length(at), TRUE))
  bytes
}
random_range <- function(n, longest) {
  start <- sample.int(n, 1)
  len <- min(n - start + 1, sample.int(max(1, longest), 1))
  c(start, start + len - 1)
}
delete_range <- function(bytes) {
  if (length(bytes) < 2) return(bytes)
  r <- random_range(length(bytes), if (runif(1) < 0.8) 64 else length(bytes) %/% 4)
  bytes[-(r[1]:r[2])]
}
duplicate_range <- function(bytes) {
  if (length(bytes) < 2) return(bytes)
  r <- random_range(length(bytes), if (runif(1) < 0.8) 256 else length(bytes) %/% 2)
  at <- sample.int(length(bytes) + 1, 1) - 1
  c(bytes[seq_len(at)], bytes[r[1]:r[2]], bytes[-seq_len(at)])
}
rename_tags <- function(bytes) {
  text <- as_text(bytes)
  if (is.null(text)) return(flip_bytes(bytes))
  names <- unique(regmatches(text, gregexpr("</?([A-Za-z_][A-Za-z0-9_.-]*:)?[A-Za-z_][A-Za-z0-9_.-]*", text, useBytes = TRUE))[[1]])
  names <- unique(sub("^</?([A-Za-z_][A-Za-z0-9_.-]*:)?", "", names))
  if (length(names) == 0) return(bytes)
  old <- pick(names)
  new <- if (runif(1) < 0.9) pick(interesting_names) else paste0(old, pick(c("x", "_", "1")))
  pattern <- paste0("(</?([A-Za-z_][A-Za-z0-9_.-]*:)?)", old, "([[:space:]/>])")
  # Renaming every start and end tag keeps the document well formed; one
  # tag alone usually does not.
  text <- if (runif(1) < 0.7) gsub(pattern, paste0("\\1", new, "\\3"), text, useBytes = TRUE)
          else sub(pattern, paste0("\\1", new, "\\3"), text, useBytes = TRUE)
  as_bytes(text)
}
rename_languages <- function(bytes) {
  text <- as_text(bytes)
  if (is.null(text)) return(flip_bytes(bytes))
  pattern <- "((xml:)?lang=\")[^\"]*\""
  replacement <- paste0("\\1", enc2utf8(pick(interesting_languages)), "\"")
  if (runif(1) < 0.3) {
    # Or the annotation types the catalogue looks for.
    pattern <- "(<([A-Za-z_]+:)?AnnotationType>)[^<]*<"
    replacement <- paste0("\\1", pick(interesting_types), "<")
  }
  text <- if (runif(1) < 0.5) gsub(pattern, replacement, text, useBytes = TRUE)
          else sub(pattern, replacement, text, useBytes = TRUE)
  as_bytes(text)
}
# Drops namespace declarations, which leaves prefixes undeclared (such a
# document must be refused).
drop_namespaces <- function(bytes) {
  text <- as_text(bytes)
  if (is.null(text)) return(flip_bytes(bytes))
  pattern <- "[[:space:]]xmlns(:[A-Za-z_][A-Za-z0-9_.-]*)?=\"[^\"]*\""
  text <- if (runif(1) < 0.5) gsub(pattern, "", text, useBytes = TRUE) else sub(pattern, "", text, useBytes = TRUE)
  as_bytes(text)
}
# Gives one start tag hundreds to thousands of attributes, plain and
# prefixed, some repeated: libxml2 before 2.12 takes them in batches here.
add_attributes <- function(bytes) {
  text <- as_text(bytes)
  if (is.null(text)) return(flip_bytes(bytes))
  tags <- gregexpr("<[A-Za-z_][A-Za-z0-9_.:-]*", text, useBytes = TRUE)[[1]]
  if (tags[1] < 0) return(bytes)
  at <- sample(length(tags), 1)
  end <- tags[at] + attr(tags, "match.length")[at] - 1
  n <- sample(c(300, 1000, 5000), 1)
  names <- paste0(sample(c("a", "xml:a", "p:a", "id"), n, TRUE, prob = c(0.85, 0.05, 0.05, 0.05)), seq_len(n))
  if (runif(1) < 0.2) names[n] <- names[1]
  extra <- paste0(" xmlns:p=\"urn:p\" ", paste0(names, "=\"", seq_len(n), "\"", collapse = " "))
  # Spliced as bytes: the text need not be valid in any encoding.
  c(bytes[seq_len(end)], charToRaw(extra), bytes[-seq_len(end)])
}
mutators <- list(flip_bytes, delete_range, duplicate_range, rename_tags, rename_languages, drop_namespaces,
                 add_attributes)

# Input number i of a run: a seed file and one to four mutations, from the
# run's seed and i alone.
make_input <- function(run_seed, i, seeds, seed_bytes) {
  set.seed(run_seed * 7919 + i)
  s <- sample.int(length(seeds), 1)
  if (is.null(seed_bytes[[s]])) seed_bytes[[s]] <- readBin(seeds[[s]], "raw", file.size(seeds[[s]]))
  bytes <- seed_bytes[[s]]
  for (k in seq_len(sample(1:4, 1, prob = c(0.4, 0.3, 0.2, 0.1)))) {
    bytes <- pick(mutators)(bytes)
  }
  list(bytes = bytes, seed = seeds[[s]], mode = sample(c("raw", "text", "file"), 1, prob = c(0.6, 0.25, 0.15)),
       language = pick(c("en", "de", "fr", "")), seed_bytes = seed_bytes)
}

# --------------------------------------------------------------- child side

# Every routine on the document and on every element (up to max_elements).
exercise <- function(doc, language, max_elements) {
  nodes <- .Call(quax_xml_xpath, doc, "//*", FALSE)
  if (length(nodes) > max_elements) nodes <- nodes[seq_len(max_elements)]
  .Call(quax_xml_attr, nodes, "id", "")
  .Call(quax_xml_text, nodes, "")
  for (kind in c("Dataflow", "Codelist", "ConceptScheme", "DataStructure", "ContentConstraint")) {
    .Call(quax_xml_find, doc, kind, FALSE)
  }
  for (node in c(list(doc), nodes)) {
    name <- .Call(quax_xml_name, node)
    .Call(quax_xml_attr, node, "agencyID", "-")
    .Call(quax_xml_text, node, "-")
    .Call(quax_xml_find, node, name, FALSE)
    .Call(quax_xml_find, node, "Code", TRUE)
    .Call(quax_xml_xpath, node, "*", FALSE)
    .Call(quax_xml_xpath, node, "following-sibling::*[1]", TRUE)
    .Call(quax_xml_localized, node, "Name", language, "-")
    .Call(quax_xml_annotations, node, language)
    .Call(quax_xml_ref, node)
    .Call(quax_xml_codes, node, language)
    .Call(quax_xml_catalogue, node, language)
  }
  # Expressions whose cost grows faster than the document: a result or the
  # fixed refusal, never anything else.
  for (path in c("//*/following-sibling::*", "//*[count(//*) > 0]", "//namespace::*/..")) {
    tryCatch(.Call(quax_xml_xpath, doc, path, FALSE), error = function(e) {
      if (!conditionMessage(e) %in% c("XPath expression is too costly for this document.",
                                      "Only element nodes are supported by the native XML XPath interface."))
        stop(e)
    })
  }
  length(nodes)
}

run_child <- function() {
  work <- arg("work", NA)
  from <- as.integer(arg("from", NA))
  to <- as.integer(arg("to", NA))
  run_seed <- as.integer(arg("seed", "1"))
  max_elements <- as.integer(arg("max-elements", "3000"))
  worker <- arg("worker", "0")
  ns <- asNamespace("QUAXdata")
  for (routine in ls(ns, pattern = "^quax_xml_")) assign(routine, get(routine, ns), envir = globalenv())
  seeds <- readLines(file.path(work, "seeds.txt"))
  seed_bytes <- vector("list", length(seeds))
  current <- file.path(work, paste0("current-", worker, ".bin"))
  progress <- file.path(work, paste0("progress-", worker, ".txt"))
  accepted <- 0
  unexpected <- 0
  for (i in from:to) {
    input <- make_input(run_seed, i, seeds, seed_bytes)
    seed_bytes <- input$seed_bytes
    writeBin(input$bytes, current)
    writeLines(c(as.character(i), input$seed, input$mode), progress)
    source <- switch(input$mode,
      raw = input$bytes,
      text = { text <- as_text(input$bytes); if (is.null(text)) input$bytes else text },
      file = current
    )
    doc <- tryCatch(.Call(quax_xml_read, source, identical(input$mode, "file")), error = function(e) NULL)
    if (is.null(doc)) next
    accepted <- accepted + 1
    problem <- tryCatch({ exercise(doc, input$language, max_elements); NULL }, error = function(e) conditionMessage(e))
    if (!is.null(problem)) {
      unexpected <- unexpected + 1
      file.copy(current, file.path(arg("out", work), sprintf("unexpected-%d.bin", i)), overwrite = TRUE)
      cat(sprintf("UNEXPECTED %d %s: %s\n", i, input$seed, problem))
    }
  }
  cat(sprintf("DONE %d %d %d %d\n", from, to, accepted, unexpected))
}

# -------------------------------------------------------------- parent side

sanitizer_pattern <- "ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer"

# Runs inputs from:to in children, restarting after the input a child died
# on. Returns counts for the range.
run_range <- function(from, to, worker, settings) {
  counts <- c(inputs = 0, accepted = 0, crashes = 0, reports = 0, unexpected = 0)
  next_input <- from
  while (next_input <= to) {
    log <- file.path(settings$work, sprintf("child-%s.log", worker))
    unlink(file.path(settings$work, paste0("progress-", worker, ".txt")))
    status <- system2(
      file.path(R.home("bin"), "Rscript"),
      c("--vanilla", shQuote(script), "--child", "--work", shQuote(settings$work), "--from", next_input,
        "--to", to, "--seed", settings$seed, "--max-elements", settings$max_elements, "--worker", worker,
        "--out", shQuote(settings$out)),
      stdout = log, stderr = log, timeout = settings$timeout
    )
    output <- readLines(log, warn = FALSE)
    reports <- sum(grepl(sanitizer_pattern, output))
    counts["unexpected"] <- counts["unexpected"] + sum(grepl("^UNEXPECTED ", output))
    if (any(grepl("^UNEXPECTED ", output))) cat(grep("^UNEXPECTED ", output, value = TRUE), sep = "\n")
    done <- grep("^DONE ", output, value = TRUE)
    if (status == 0 && length(done) == 1 && reports == 0) {
      fields <- as.numeric(strsplit(done, " ")[[1]][-1])
      counts["inputs"] <- counts["inputs"] + (to - next_input + 1)
      counts["accepted"] <- counts["accepted"] + fields[3]
      cat(sprintf("fuzz: inputs %d to %d done\n", from, to))
      break
    }
    # The child died (or reported) on the input named in its progress file.
    progress_file <- file.path(settings$work, paste0("progress-", worker, ".txt"))
    if (!file.exists(progress_file)) {
      file.copy(log, file.path(settings$out, sprintf("child-%s.log", worker)), overwrite = TRUE)
      stop("a child failed before its first input; its output is in ", settings$out)
    }
    progress <- readLines(progress_file, warn = FALSE)
    failed <- as.integer(progress[1])
    crash <- file.path(settings$out, sprintf("crash-%d", failed))
    file.copy(file.path(settings$work, paste0("current-", worker, ".bin")), paste0(crash, ".bin"), overwrite = TRUE)
    writeLines(c(sprintf("input %d of seed %d, from %s, read as %s; exit status %d", failed, settings$seed,
                         progress[2], progress[3], status), output), paste0(crash, ".log"))
    cat(sprintf("fuzz: input %d crashed or hung its child (status %d, %d sanitizer report(s)); saved as %s.bin\n",
                failed, status, reports, crash))
    counts["crashes"] <- counts["crashes"] + 1
    counts["reports"] <- counts["reports"] + reports
    counts["inputs"] <- counts["inputs"] + (failed - next_input + 1)
    next_input <- failed + 1
  }
  counts
}

run_parent <- function() {
  n <- as.integer(arg("n", "1000"))
  settings <- list(
    seed = as.integer(arg("seed", "1")),
    max_elements = as.integer(arg("max-elements", "3000")),
    timeout = as.numeric(arg("timeout", "1800")),
    work = file.path(tempdir(), "fuzz")
  )
  batch <- as.integer(arg("batch", "1000"))
  jobs <- as.integer(arg("jobs", "2"))
  max_seed_bytes <- as.numeric(arg("max-seed-bytes", "65536"))
  settings$out <- arg("out", file.path(Sys.getenv("TMPDIR", "/tmp"), "QUAXdata-fuzz"))
  dir.create(settings$work, recursive = TRUE, showWarnings = FALSE)
  dir.create(settings$out, recursive = TRUE, showWarnings = FALSE)
  settings$out <- normalizePath(settings$out)

  if (!requireNamespace("QUAXdata", quietly = TRUE)) stop("QUAXdata is not installed (set QUAX_LIB or run make install)")
  sample_file <- system.file("extdata", "sdmx-structure.xml", package = "QUAXdata", mustWork = TRUE)
  corpus <- Sys.getenv("QUAX_CORPUS", file.path(root, "..", "shared", "sdmx-corpus"))
  corpus_files <- if (dir.exists(corpus)) list.files(corpus, pattern = "\\.xml$", recursive = TRUE, full.names = TRUE) else character()
  small <- corpus_files[file.size(corpus_files) <= max_seed_bytes]
  seeds <- c(sample_file, sort(normalizePath(small)))
  writeLines(seeds, file.path(settings$work, "seeds.txt"))
  cat(sprintf("fuzz: %d inputs from %d seeds (the sample and %d of %d corpus files up to %d bytes), run seed %d, %d job(s)\n",
              n, length(seeds), length(small), length(corpus_files), max_seed_bytes, settings$seed, jobs))
  cat(sprintf("fuzz: library %s; crashing inputs go to %s\n",
              dirname(system.file(package = "QUAXdata")), settings$out))

  starts <- seq(1, n, by = batch)
  ranges <- lapply(seq_along(starts), function(k) c(starts[k], min(n, starts[k] + batch - 1), k))
  started <- proc.time()[[3]]
  run_one <- function(r) run_range(r[1], r[2], r[3], settings)
  results <- if (jobs > 1 && .Platform$OS.type == "unix") {
    parallel::mclapply(ranges, run_one, mc.cores = jobs, mc.preschedule = FALSE)
  } else {
    lapply(ranges, run_one)
  }
  failed_jobs <- vapply(results, function(x) inherits(x, "try-error"), logical(1))
  if (any(failed_jobs)) stop("a batch failed: ", paste(unlist(results[failed_jobs]), collapse = "\n"))
  total <- Reduce(`+`, results)
  elapsed <- proc.time()[[3]] - started
  cat(sprintf("fuzz: %d inputs in %.0f s (%.1f per second): %d accepted, %d refused; %d crash(es), %d sanitizer report(s), %d unexpected error(s)\n",
              total[["inputs"]], elapsed, total[["inputs"]] / elapsed, total[["accepted"]],
              total[["inputs"]] - total[["accepted"]], total[["crashes"]], total[["reports"]], total[["unexpected"]]))
  quit(save = "no", status = if (total[["crashes"]] + total[["reports"]] + total[["unexpected"]] > 0) 1 else 0)
}

if ("--child" %in% args) run_child() else run_parent()
