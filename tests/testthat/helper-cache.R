# The suite never uses the user's own cache directory (the default of
# options(quax.cache = TRUE) is tools::R_user_dir("QUAXdata", "cache")): every
# answer the tests fetch is kept under the session's temporary directory.
options(quax.cache = file.path(tempdir(), "quax-cache"))

# A cache directory of its own for the calling test, removed afterwards.
local_cache <- function(envir = parent.frame()) {
  dir <- withr::local_tempdir("quax-cache-", .local_envir = envir)
  withr::local_options(quax.cache = dir, .local_envir = envir)
  dir
}

# Retries pause 1, 2, 4 ... seconds unless a test says otherwise: short
# pauses keep the suite quick.
options(quax.retry_max_wait = 0.1)

# A service that notes every request it gets in `log` (one line each: the
# time, the path, If-None-Match and If-Modified-Since, tab-separated), for
# the tests of the cache and of retries.
#   /doc/<name>        the sample, with an ETag and a Last-Modified date;
#                      "?validators=none" leaves them out. A request that
#                      names the current ETag or date gets 304.
#   /no-store          the sample, not to be stored.
#   /flaky/<n>/<code>  answers <code> to the first <n> requests of its path,
#                      then the sample; "?retry_after=" adds that header to
#                      the failures.
#   /status/<code>     always <code>.
counting_app <- function(log) {
  app <- webfakes::new_app()
  app$locals$sample <- readBin(sample_path(), "raw", file.size(sample_path()))
  app$locals$log <- log
  app$locals$modified <- "Mon, 07 Dec 2026 10:00:00 GMT"
  note <- function(req) {
    header <- function(name) { v <- req$get_header(name); if (is.null(v)) "" else v }
    cat(sprintf("%.3f\t%s\t%s\t%s\n", as.numeric(Sys.time()), req$path,
                header("If-None-Match"), header("If-Modified-Since")),
        file = req$app$locals$log, append = TRUE)
  }
  seen <- function(req) {
    lines <- readLines(req$app$locals$log)
    sum(vapply(strsplit(lines, "\t", fixed = TRUE), `[`, "", 2L) == req$path)
  }
  send_sample <- function(req, res) {
    res$set_type("application/vnd.sdmx.structure+xml;version=2.1")$send(req$app$locals$sample)
  }
  app$get("/doc/:name", function(req, res) {
    note(req)
    if (identical(req$query$validators, "none")) return(send_sample(req, res))
    if (identical(req$get_header("If-None-Match"), "\"v1\"") ||
        identical(req$get_header("If-Modified-Since"), req$app$locals$modified)) {
      return(res$send_status(304))
    }
    res$set_header("ETag", "\"v1\"")$set_header("Last-Modified", req$app$locals$modified)
    send_sample(req, res)
  })
  app$get("/no-store", function(req, res) {
    note(req)
    res$set_header("Cache-Control", "private, no-store")
    send_sample(req, res)
  })
  app$get("/flaky/:n/:code", function(req, res) {
    note(req)
    if (seen(req) > as.integer(req$params$n)) return(send_sample(req, res))
    if (!is.null(req$query$retry_after)) res$set_header("Retry-After", req$query$retry_after)
    res$set_status(as.integer(req$params$code))$set_type("text/plain")$send("busy")
  })
  app$get("/status/:code", function(req, res) {
    note(req)
    res$set_status(as.integer(req$params$code))$set_type("text/plain")$send("no")
  })
  app
}

# Starts a counting service for the calling test: list(url, requests =
# function() a data frame of the requests so far: time, path, etag, since).
local_counting_service <- function(envir = parent.frame()) {
  log <- withr::local_tempfile(.local_envir = envir)
  file.create(log)
  url <- serve(counting_app(log), envir = envir)
  requests <- function() {
    lines <- readLines(log)
    parts <- strsplit(lines, "\t", fixed = TRUE)
    field <- function(i) vapply(parts, function(p) if (length(p) >= i) p[[i]] else "", "")
    data.frame(time = as.numeric(field(1L)), path = field(2L), etag = field(3L),
               since = field(4L), stringsAsFactors = FALSE)
  }
  list(url = url, requests = requests)
}
