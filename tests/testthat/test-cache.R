# The answer cache, against a local service that notes every request.

skip_if_no_webfakes()
sample_catalogue <- quax_catalogue(quax_read(sample_path()))

test_that("a second read is answered from the cache, by URL and Accept header", {
  local_cache()
  service <- local_counting_service()
  url <- paste0(service$url, "/doc/a")
  for (i in 1:2) expect_identical(quax_catalogue(quax_read(url)), sample_catalogue)
  expect_identical(nrow(service$requests()), 1L)

  info <- quax_cache_info()
  expect_identical(names(info), c("url", "accept", "bytes", "stored", "expires"))
  expect_identical(info$url, url)
  expect_identical(info$accept, accept_header(url))
  expect_identical(info$bytes, as.numeric(file.size(sample_path())))
  expect_s3_class(info$stored, "POSIXct")
  expect_equal(as.numeric(info$expires - info$stored, units = "secs"), 86400)

  # The same URL asked for with another Accept header is another entry.
  query <- structure(url, accept = "application/vnd.sdmx.structure+xml;version=3.0.0")
  quax_read(query)
  quax_read(query)
  expect_identical(nrow(service$requests()), 2L)
  expect_setequal(quax_cache_info()$accept, c(accept_header(url), accept_header(query)))
})

test_that("an entry past its age is revalidated, and a 304 makes it fresh again", {
  local_cache()
  withr::local_options(quax.cache_max_age = 0)
  service <- local_counting_service()
  url <- paste0(service$url, "/doc/a")
  quax_read(url)
  first <- quax_cache_info()$stored
  expect_identical(quax_catalogue(quax_read(url)), sample_catalogue)
  sent <- service$requests()
  expect_identical(sent$etag, c("", "\"v1\""))
  # The date goes back exactly as the service wrote it.
  expect_identical(sent$since, c("", "Mon, 07 Dec 2026 10:00:00 GMT"))
  info <- quax_cache_info()
  expect_identical(nrow(info), 1L)
  expect_true(info$stored > first)

  # Without validators an old entry is simply fetched again, and replaced.
  plain <- paste0(service$url, "/doc/b?validators=none")
  quax_read(plain)
  quax_read(plain)
  sent <- service$requests()
  expect_identical(sent$etag[sent$path == "/doc/b"], c("", ""))
  expect_identical(nrow(quax_cache_info()), 2L)

  # Within its age, not even revalidated.
  withr::local_options(quax.cache_max_age = 3600)
  quax_read(url)
  expect_identical(nrow(service$requests()), 4L)
})

test_that("an answer marked no-store is not kept", {
  local_cache()
  service <- local_counting_service()
  url <- paste0(service$url, "/no-store")
  quax_read(url)
  quax_read(url)
  expect_identical(nrow(service$requests()), 2L)
  expect_identical(nrow(quax_cache_info()), 0L)
})

test_that("a damaged entry is removed and fetched again, never read", {
  dir <- local_cache()
  service <- local_counting_service()
  url <- paste0(service$url, "/doc/a")
  damages <- list(
    "a byte of the body changed" = function(bytes) {
      bytes[length(bytes) - 10L] <- as.raw(0x20)
      bytes
    },
    "cut short" = function(bytes) bytes[seq_len(length(bytes) %/% 2L)],
    "empty" = function(bytes) raw()
  )
  quax_read(url)
  for (what in names(damages)) {
    path <- list.files(dir, full.names = TRUE)
    expect_length(path, 1L)
    writeBin(damages[[what]](readBin(path, "raw", file.size(path))), path)
    expect_identical(quax_catalogue(quax_read(url)), sample_catalogue, info = what)
    expect_false(file.exists(path))
    expect_length(list.files(dir), 1L)
  }
  expect_identical(nrow(service$requests()), 1L + length(damages))
  # Files that are not entries are left alone and not listed.
  writeLines("x", file.path(dir, "notes.txt"))
  expect_identical(nrow(quax_cache_info()), 1L)
})

test_that("offline, answers come from the cache whatever their age, and nothing is sent", {
  local_cache()
  service <- local_counting_service()
  kept <- paste0(service$url, "/doc/a")
  quax_read(kept)
  withr::local_options(quax.offline = TRUE, quax.cache_max_age = 0)
  expect_identical(quax_catalogue(quax_read(kept)), sample_catalogue)
  missing <- paste0(service$url, "/doc/b")
  err <- expect_error(quax_read(missing), class = "quax_error_offline")
  expect_identical(err$url, missing)
  expect_match(conditionMessage(err), missing, fixed = TRUE)
  # With the cache off nothing is in it.
  withr::local_options(quax.cache = FALSE)
  expect_error(quax_read(kept), class = "quax_error_offline")
  expect_identical(nrow(service$requests()), 1L)
  # A file URL is no request.
  expect_s3_class(quax_read(paste0("file://", normalizePath(sample_path()))), "QUAXxml_document")
})

test_that("data answers are kept only when asked for", {
  local_cache()
  service <- local_counting_service()
  url <- paste0(service$url, "/doc/data")
  read_url(url, kind = "data")
  read_url(url, kind = "data")
  expect_identical(nrow(service$requests()), 2L)
  withr::local_options(quax.cache_data = TRUE)
  read_url(url, kind = "data")
  read_url(url, kind = "data")
  expect_identical(nrow(service$requests()), 3L)
  expect_identical(nrow(quax_cache_info()), 1L)
})

test_that("secrets written into a URL are kept masked, and the key still tells them apart", {
  dir <- local_cache()
  service <- local_counting_service()
  host <- sub("^http://", "", service$url)
  urls <- c(sprintf("http://ann:pw-one-111@%s/doc/a?api_key=key-one-222", host),
            sprintf("http://ann:pw-two-333@%s/doc/a?api_key=key-two-444", host))
  for (url in c(urls, urls)) quax_read(url)
  # One request per credential: neither is answered with the other's.
  expect_identical(nrow(service$requests()), 2L)
  info <- quax_cache_info()
  expect_identical(info$url, rep(sprintf("http://ann:***@%s/doc/a?api_key=***", host), 2L))
  for (file in list.files(dir, full.names = TRUE)) {
    bytes <- readBin(file, "raw", file.size(file))
    for (secret in c("pw-one-111", "key-one-222", "pw-two-333", "key-two-444")) {
      expect_length(grepRaw(secret, bytes, fixed = TRUE), 0L)
    }
  }
  # An entry written by an earlier version, URL unmasked, is listed masked.
  entry <- read_entry(list.files(dir, full.names = TRUE)[1L])
  cache_write(dir, cache_key("x", "y"), utils::modifyList(entry$meta, list(url = urls[1L])), entry$body)
  expect_false(any(grepl("pw-one-111", quax_cache_info()$url, fixed = TRUE)))
  # Without a credential of either, no kept answer is given.
  quax_read(paste0(service$url, "/doc/a"))
  expect_identical(nrow(service$requests()), 3L)
})

test_that("quax_cache_clear() removes all entries or the older ones, and counts them", {
  dir <- local_cache()
  service <- local_counting_service()
  for (name in c("a", "b", "c")) quax_read(paste0(service$url, "/doc/", name))
  # One entry made to look two hours old.
  old <- list.files(dir, full.names = TRUE)[1L]
  parts <- strsplit(basename(old), ".", fixed = TRUE)[[1L]]
  parts[2L] <- sprintf("%017.0f", as.numeric(parts[2L]) - 7200e6)
  file.rename(old, file.path(dir, paste(parts, collapse = ".")))

  expect_identical(quax_cache_clear(older_than = as.difftime(3, units = "hours")), 0L)
  expect_invisible(quax_cache_clear(older_than = 3600))
  expect_identical(nrow(quax_cache_info()), 2L)
  expect_identical(quax_cache_clear(), 2L)
  expect_identical(nrow(quax_cache_info()), 0L)

  for (bad in list(-1, "1 day", c(1, 2), NA)) {
    expect_error(quax_cache_clear(bad), class = "quax_error_argument")
  }
  # A cache that is off or not made yet is empty.
  withr::local_options(quax.cache = file.path(dir, "none"))
  expect_identical(quax_cache_clear(), 0L)
  withr::local_options(quax.cache = FALSE)
  expect_identical(nrow(quax_cache_info()), 0L)
  expect_identical(names(quax_cache_info()), c("url", "accept", "bytes", "stored", "expires"))
  withr::local_options(quax.cache = 1)
  expect_error(quax_cache_info(), class = "quax_error_argument")
  # The default: the user's cache directory for the package.
  withr::local_options(quax.cache = NULL)
  expect_identical(cache_dir(), tools::R_user_dir("QUAXdata", "cache"))
})

test_that("two R processes writing one cache at once leave one valid entry", {
  skip_on_os("windows")
  dir <- local_cache()
  # Every read revalidates and so writes a new entry: the writes overlap.
  withr::local_options(quax.cache_max_age = 0)
  service <- local_counting_service()
  url <- paste0(service$url, "/doc/a")
  jobs <- lapply(1:2, function(i) parallel::mcparallel({
    for (j in 1:15) quax_read(url)
    TRUE
  }))
  results <- parallel::mccollect(jobs)
  expect_identical(unname(unlist(results)), c(TRUE, TRUE))
  expect_identical(nrow(service$requests()), 30L)
  expect_length(list.files(dir, all.files = TRUE, no.. = TRUE), 1L)
  withr::local_options(quax.offline = TRUE)
  expect_identical(quax_catalogue(quax_read(url)), sample_catalogue)
})
