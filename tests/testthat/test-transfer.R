# Data answers on their way to the reader: written to a file as they come
# (decoded from gzip on the way), bounded by options(quax.max_bytes), kept
# in the cache beside their entry, and never left behind; a service that
# refuses an answer too large says so in a classed error.

skip_if_no_webfakes()

# A data message of one observation, padded with comments to about `bytes`
# bytes: the reader passes over the comments, so the table stays small
# whatever the size of the answer. The service makes it from the parts in
# its locals (its handlers run in a process of their own).
padded_parts <- local({
  text <- data_message("ss21", series_xml("ss21", list(data_series(c(FREQ = "M"), list(data_obs("2020-01", "1.5"))))))
  end <- regexpr("</m:StructureSpecificData>", text, fixed = TRUE)
  c(substr(text, 1L, end - 1L), substr(text, end, nchar(text)))
})
padded_frame <- frame(FREQ = "M", TIME_PERIOD = "2020-01", OBS_VALUE = 1.5)

# /data?mb=N: the padded message of N MB (N = 0 by default); /gzip?mb=N
# the same compressed in transfer, /gzip-cut cut short; /etag with an ETag
# that a revalidation matches; /broken not well-formed; /huge/<kind> a
# service's refusals of an answer too large.
transfer_app <- function() {
  app <- webfakes::new_app()
  app$locals$parts <- padded_parts
  app$locals$type <- "application/vnd.sdmx.structurespecificdata+xml;version=2.1"
  app$locals$padded <- function(parts, mb) {
    mb <- as.numeric(if (is.null(mb)) 0 else mb)
    comment <- paste0("<!--", strrep("padding ", 125L), "-->\n")
    paste0(parts[1L], strrep(comment, ceiling(mb * 1e6 / nchar(comment))), parts[2L])
  }
  environment(app$locals$padded) <- baseenv()
  app$get("/data", function(req, res) {
    locals <- req$app$locals
    res$set_type(locals$type)$send(locals$padded(locals$parts, req$query$mb))
  })
  app$get(webfakes::new_regexp("^/gzip"), function(req, res) {
    locals <- req$app$locals
    path <- tempfile()
    con <- gzfile(path, "wb")
    writeBin(charToRaw(locals$padded(locals$parts, req$query$mb)), con)
    close(con)
    body <- readBin(path, "raw", file.size(path))
    unlink(path)
    if (req$path == "/gzip-cut") body <- body[seq_len(length(body) - 30L)]
    res$set_type(locals$type)$set_header("Content-Encoding", "gzip")$send(body)
  })
  app$get("/etag", function(req, res) {
    if (identical(req$get_header("If-None-Match"), "\"d1\"")) return(res$send_status(304))
    locals <- req$app$locals
    res$set_header("ETag", "\"d1\"")$set_type(locals$type)$send(locals$padded(locals$parts, "0.02"))
  })
  app$get("/broken", function(req, res) {
    res$set_type(req$app$locals$type)$send(req$app$locals$parts[1L])
  })
  app$get("/huge/:kind", function(req, res) {
    sdmx <- function(code, text) paste0(
      '<mes:Error xmlns:mes="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
      'xmlns:com="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common">',
      '<mes:ErrorMessage code="', code, '"><com:Text xml:lang="en">', text, '</com:Text></mes:ErrorMessage></mes:Error>')
    eurostat <- paste("EXTRACTION_TOO_BIG: The requested extraction is too big, estimated 12 345 678 rows,",
                      "max authorised is 5 000 000 rows, please change your filters to reduce the extraction size")
    switch(req$params$kind,
      "eurostat" = res$set_status(413)$set_type("application/xml")$send(sdmx(413, eurostat)),
      "bare" = res$set_status(413)$send(""),
      "ok-510" = res$set_type("application/xml")$send(sdmx(510, "Response size exceeds service limit")),
      "words" = res$set_status(500)$set_type("text/plain")$send("Too many results: 3000 series at most, estimate 41,000."),
      "uri" = res$set_status(414)$set_type("text/html")$send("<html><head><title>414 Request-URI Too Large</title></head></html>")
    )
  })
  app
}

# Its error log is off: the tests that stop a read break connections on
# purpose.
base <- sub("/$", "", webfakes::local_app_process(
  transfer_app(), opts = webfakes::server_opts(remote = FALSE, error_log_file = FALSE))$url())

# The files of answers in the session's temporary directory.
answer_files <- function() list.files(tempdir(), pattern = "^quax-answer-")

test_that("a data answer goes to a file that is read as a stream and removed, whatever happens", {
  local_cache()
  before <- answer_files()
  expect_identical(plain_frame(quax_data(paste0(base, "/data?mb=3"))), padded_frame)
  expect_identical(plain_frame(quax_data(paste0(base, "/gzip?mb=3"))), padded_frame)
  # A malformed answer, one cut short in its compression, and one larger
  # than options(quax.max_bytes) fail, and leave no file either.
  expect_quax_error(quax_data(paste0(base, "/broken")), "quax_error_xml")
  err <- expect_quax_error(quax_data(paste0(base, "/gzip-cut?mb=1")), "quax_error_http")
  expect_match(conditionMessage(err), "damaged or incomplete", fixed = TRUE)
  withr::with_options(list(quax.max_bytes = 1e6), {
    for (path in c("/data?mb=2", "/gzip?mb=2")) {
      url <- paste0(base, path)
      err <- expect_quax_error(quax_data(url), c("quax_error_too_large", "quax_error_http"), url = url)
      expect_match(conditionMessage(err), "larger than 1000000 bytes, the limit that options(quax.max_bytes) sets",
                   fixed = TRUE)
    }
    # The limit is on the answer as decoded, and exact.
    expect_identical(plain_frame(quax_data(paste0(base, "/gzip?mb=0.9"))), padded_frame)
    # Structure answers are held to it as well.
    expect_quax_error(read_url(paste0(base, "/data?mb=2")), "quax_error_too_large")
  })
  # Stopped by a time limit while the answer comes or while it is read
  # (where it strikes decides the error: at least one read is stopped).
  stops <- vapply(c(0.1, 0.3, 0.6), function(limit) {
    tryCatch({
      setTimeLimit(elapsed = limit)
      quax_data(paste0(base, "/data?mb=60"))
      ""
    }, error = function(e) conditionMessage(e), finally = setTimeLimit())
  }, "")
  expect_true(any(nzchar(stops)))
  expect_identical(answer_files(), before)
  for (value in list(0, -1, NA, "1e6", c(1, 2))) {
    withr::local_options(quax.max_bytes = value)
    expect_quax_error(quax_data(paste0(base, "/data")), "quax_error_argument", arg = "quax.max_bytes")
  }
})

test_that("a kept data answer is a body file beside its entry, checked and linked for each read", {
  dir <- local_cache()
  withr::local_options(quax.cache_data = TRUE)
  url <- paste0(base, "/etag")
  expect_identical(plain_frame(quax_data(url)), padded_frame)
  files <- list.files(dir, all.files = TRUE, no.. = TRUE)
  entry <- files[grepl(cache_entry_pattern, files)]
  expect_identical(sort(files), sort(c(entry, paste0(entry, ".body"))))
  body <- file.path(dir, paste0(entry, ".body"))
  expect_identical(quax_cache_info()$bytes, as.numeric(file.size(body)))
  # Read from the cache: the same table, and nothing left but the entry.
  expect_identical(plain_frame(quax_data(url)), padded_frame)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), files)
  # Revalidated with the ETag: a 304 keeps the body under a new entry.
  withr::with_options(list(quax.cache_max_age = 0), expect_identical(plain_frame(quax_data(url)), padded_frame))
  renewed <- list.files(dir, all.files = TRUE, no.. = TRUE)
  expect_length(renewed, 2L)
  expect_false(identical(renewed, files))
  # A body changed on disk is damaged: entry and body go, the answer is
  # fetched again.
  body <- file.path(dir, renewed[endsWith(renewed, ".body")])
  bytes <- readBin(body, "raw", file.size(body))
  bytes[100] <- as.raw(0x20)
  writeBin(bytes, body)
  expect_identical(plain_frame(quax_data(url)), padded_frame)
  expect_length(setdiff(list.files(dir, all.files = TRUE, no.. = TRUE), renewed), 2L)
  # quax_cache_clear() takes the bodies with their entries.
  expect_identical(quax_cache_clear(), 1L)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character())
  # An answer to a request with a credential, its body and entry are the
  # user's alone, decoded from gzip or not.
  if (.Platform$OS.type == "unix") {
    for (path in c("/gzip?api_key=k-1", "/data?api_key=k-1")) {
      expect_identical(plain_frame(quax_data(paste0(base, path))), padded_frame)
    }
    files <- list.files(dir, full.names = TRUE, all.files = TRUE, no.. = TRUE)
    expect_length(files, 4L)
    expect_identical(unique(format(file.mode(files))), "600")
    quax_cache_clear()
  }
  # A data answer that an earlier version kept inside its entry is read too.
  meta <- list(url = url, accept = quality_header(data_media_types), kind = "data", type = "application/xml",
               etag = "", "last-modified" = "")
  cache_write(dir, cache_key(url, meta$accept), meta, charToRaw(paste(padded_parts, collapse = "")))
  withr::with_options(list(quax.offline = TRUE), expect_identical(plain_frame(quax_data(url)), padded_frame))
})

test_that("a service's refusal of an answer too large is quax_error_too_large with its text and estimate", {
  hint <- "split the query into parts with quax_data(query, split = \"DIMENSION\")"
  cases <- list(
    list("eurostat", c("quax_error_http_413", "quax_error_too_large", "quax_error_sdmx"), 413L, 12345678),
    list("bare", c("quax_error_http_413", "quax_error_too_large"), 413L, NA_real_),
    list("ok-510", c("quax_error_http_200", "quax_error_too_large", "quax_error_sdmx"), 200L, NA_real_),
    list("words", c("quax_error_http_500", "quax_error_too_large"), 500L, 41000)
  )
  for (case in cases) {
    url <- paste0(base, "/huge/", case[[1]])
    err <- expect_error(quax_data(url), class = "quax_error_http")
    expect_identical(class(err), c(case[[2]], "quax_error_http", "quax_error", "error", "condition"),
                     info = case[[1]])
    expect_identical(err$status, case[[3]], info = case[[1]])
    expect_identical(err$estimate, case[[4]], info = case[[1]])
    expect_true(endsWith(conditionMessage(err), paste0(hint, ".")), info = case[[1]])
  }
  err <- expect_error(quax_data(paste0(base, "/huge/eurostat")), class = "quax_error_too_large")
  expect_match(err$text, "^EXTRACTION_TOO_BIG: The requested extraction is too big, estimated 12 345 678 rows")
  expect_identical(expect_error(quax_data(paste0(base, "/huge/words")))$text,
                   "Too many results: 3000 series at most, estimate 41,000.")
  # Without a body, the reason phrase is the service's text.
  expect_match(expect_error(quax_data(paste0(base, "/huge/bare")))$text, "Too Large$")
  # A URL too long is the request's fault, not the answer's size.
  err <- expect_error(quax_data(paste0(base, "/huge/uri")), class = "quax_error_http_414")
  expect_false(inherits(err, "quax_error_too_large"))
})

test_that("an answer far larger than the memory a process may take is read from its file", {
  skip_if(!file.exists("/proc/self/status") || !nzchar(Sys.which("timeout")),
          "needs Linux's /proc and the timeout command")
  rscript <- file.path(R.home("bin"), "Rscript")
  # A child R process reads `urls` after a small read has loaded what a
  # read needs, under a limit on its address space when `limit_kb` is
  # given, and prints its peak address space (kB) and the rows read.
  child <- function(urls, limit_kb = NULL) {
    code <- sprintf(paste0(
      ".libPaths(%s); suppressPackageStartupMessages(library(QUAXdata)); options(quax.cache = FALSE); ",
      "invisible(quax_data(%s)); ",
      "rows <- sum(vapply(%s, function(u) nrow(quax_data(u)), 0L)); ",
      "peak <- grep('^VmPeak', readLines('/proc/self/status'), value = TRUE); ",
      "cat(sub('[^0-9]*([0-9]+).*', '\\\\1', peak), rows, '\\n')"),
      deparse1(.libPaths()), deparse1(paste0(base, "/data")), deparse1(urls))
    script <- withr::local_tempfile(fileext = ".R")
    writeLines(code, script)
    shell <- paste(if (!is.null(limit_kb)) sprintf("ulimit -v %.0f &&", limit_kb),
                   "exec", shQuote(rscript), "--vanilla", shQuote(script))
    out <- suppressWarnings(system2("timeout", c("120", "sh", "-c", shQuote(shell)),
                                    stdout = TRUE, stderr = TRUE))
    list(status = attr(out, "status"), out = out,
         figures = suppressWarnings(as.numeric(strsplit(trimws(out[length(out)]), " ")[[1L]])))
  }
  baseline <- child(paste0(base, "/data"))
  expect_null(baseline$status)
  # 64 MB above what a small read takes (the reads take about 12); the
  # answers are 160 MB as they come or as they are decoded: held in
  # memory, either would fail.
  margin_kb <- 64 * 1024
  urls <- paste0(base, c("/data?mb=160", "/gzip?mb=160"))
  limited <- child(urls, limit_kb = baseline$figures[1L] + margin_kb)
  expect_null(limited$status)
  expect_identical(limited$figures[2L], 2, info = paste(limited$out, collapse = "\n"))
  expect_lt(limited$figures[1L] - baseline$figures[1L], margin_kb)
})
