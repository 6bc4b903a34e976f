# Credentials of private services: what a local service is sent for each
# form quax_auth() takes, the token function's second chance after a 401,
# redirects, and that no secret shows in messages, conditions, progress
# lines, prints or the cache.

skip_if_no_webfakes()

auth_secrets <- c(bearer = "tok-9f8e7d6c", key = "key-5a4b3c2d", password = "pw-1q2w3e4r", query = "qk-0o9i8u7y")
# "alice:pw-1q2w3e4r" in base64, as HTTP basic authentication sends it.
auth_basic <- "Basic YWxpY2U6cHctMXEydzNlNHI="

# A service whose /private/ answers only requests with one of the secrets
# (and /private/rotating only the bearer "t2"; /private/forbidden nobody),
# whose /public/ answers anyone, and which notes what every request brought:
# path, query string, Authorization and X-Api-Key. /private/moved/<x>
# redirects to /private/<x>; /private/away to /public/ on the same port
# under the name "localhost", another host to the client.
auth_service <- function(envir = parent.frame()) {
  log <- withr::local_tempdir("auth-log-", .local_envir = envir)
  app <- webfakes::new_app()
  app$locals$log <- log
  app$locals$sample <- sample_bytes()
  app$locals$data <- readBin(quax_example("sdmx-data.xml"), "raw", 1e6)
  app$locals$secrets <- auth_secrets
  app$locals$basic <- auth_basic
  app$get(webfakes::new_regexp("^/"), function(req, res) {
    locals <- req$app$locals
    header <- function(name) { v <- req$get_header(name); if (is.null(v)) "" else v }
    note <- list(path = req$path, query = req$query_string, auth = header("Authorization"),
                 key = header("X-Api-Key"))
    saveRDS(note, file.path(locals$log, sprintf("%05d.rds", length(list.files(locals$log)) + 1L)))
    path <- req$path
    if (startsWith(path, "/private/moved/")) return(res$redirect(sub("/moved", "", path)))
    if (path == "/private/away") {
      return(res$redirect(paste0("http://localhost:", sub("^.*:", "", header("Host")), "/public/x")))
    }
    if (startsWith(path, "/private/")) {
      ok <- if (path == "/private/rotating") {
        identical(note$auth, "Bearer t2")
      } else {
        note$auth %in% c(paste("Bearer", locals$secrets[["bearer"]]), locals$basic) ||
          identical(note$key, locals$secrets[["key"]]) ||
          identical(req$query$api_key, locals$secrets[["query"]])
      }
      if (path == "/private/forbidden") return(res$set_status(403L)$set_type("text/plain")$send("no"))
      if (!ok) return(res$set_status(401L)$set_header("WWW-Authenticate", "Bearer")$set_type("text/plain")$send("who?"))
    }
    if (grepl("data", path, fixed = TRUE)) {
      return(res$set_type("application/vnd.sdmx.structurespecificdata+xml;version=2.1")$send(locals$data))
    }
    res$set_type("application/vnd.sdmx.structure+xml;version=2.1")$send(locals$sample)
  })
  url <- serve(app, envir)
  list(url = url, requests = function() {
    rows <- lapply(sort(list.files(log, full.names = TRUE)), readRDS)
    do.call(rbind, lapply(rows, as.data.frame, stringsAsFactors = FALSE))
  }, clear = function() unlink(list.files(log, full.names = TRUE)))
}

# A provider "PRIV" at the service's /private for the calling test, and
# every credential removed afterwards.
local_private_provider <- function(service, envir = parent.frame()) {
  quax_add_provider("PRIV", paste0(service$url, "/private"))
  withr::defer({
    auth_state$entries <- list()
    providers_state$added <- NULL
  }, envir = envir)
}

# `name` of the package's namespace replaced by `value` for the calling test.
local_namespace_binding <- function(name, value, envir = parent.frame()) {
  ns <- asNamespace("QUAXdata")
  old <- get(name, envir = ns)
  set <- function(v) {
    unlockBinding(name, ns)
    assign(name, v, envir = ns)
    lockBinding(name, ns)
  }
  set(value)
  withr::defer(set(old), envir = envir)
}

test_that("each form of credential is sent, to the provider's requests only", {
  withr::local_options(quax.cache = FALSE)
  service <- auth_service()
  local_private_provider(service)
  withr::local_envvar(QUAX_TEST_TOKEN = auth_secrets[["bearer"]])
  forms <- list(
    bearer = list(args = list(bearer = Sys.getenv("QUAX_TEST_TOKEN")),
                  auth = paste("Bearer", auth_secrets[["bearer"]]), key = "", query = ""),
    bearer_function = list(args = list(bearer = function() Sys.getenv("QUAX_TEST_TOKEN")),
                           auth = paste("Bearer", auth_secrets[["bearer"]]), key = "", query = ""),
    header = list(args = list(header = c("X-Api-Key" = auth_secrets[["key"]])),
                  auth = "", key = auth_secrets[["key"]], query = ""),
    query = list(args = list(query = c(api_key = auth_secrets[["query"]])),
                 auth = "", key = "", query = paste0("api_key=", auth_secrets[["query"]])),
    basic = list(args = list(basic = c("alice", auth_secrets[["password"]])), auth = auth_basic, key = "", query = ""),
    basic_function = list(args = list(basic = function() c("alice", auth_secrets[["password"]])),
                          auth = auth_basic, key = "", query = "")
  )
  for (form in names(forms)) {
    case <- forms[[form]]
    service$clear()
    do.call(quax_auth, c(list("PRIV"), case$args))
    expect_s3_class(quax_read(quax_query("PRIV", "dataflow")), "QUAXxml_document")
    # Reading data and a URL written out use them too; another path of the
    # same server does not get them.
    expect_identical(nrow(quax_data(paste0(service$url, "/private/data?x=1"))), 8L)
    quax_read(paste0(service$url, "/public/doc"))
    sent <- service$requests()
    expect_identical(sent$auth, c(case$auth, case$auth, ""), info = form)
    expect_identical(sent$key, c(case$key, case$key, ""), info = form)
    expected_query <- c(case$query, if (nzchar(case$query)) paste0("x=1&", case$query) else "x=1", "")
    expect_identical(sent$query, expected_query, info = form)
  }
  # quax_auth(provider) alone removes them; an entry point URL names a
  # provider as well as its id.
  quax_auth("PRIV")
  service$clear()
  err <- expect_error(quax_read(paste0(service$url, "/private/doc")), class = "quax_error_http_401")
  expect_match(conditionMessage(err), "needs credentials for this: register them for the session with quax_auth(\"PRIV\", ...).",
               fixed = TRUE)
  quax_auth(paste0(service$url, "/private/"), header = c("X-Api-Key" = auth_secrets[["key"]]))
  expect_s3_class(quax_read(paste0(service$url, "/private/doc")), "QUAXxml_document")
  expect_identical(service$requests()$key, c("", auth_secrets[["key"]]))
})

test_that("a token function is asked again once after a 401, then the 401 is the error", {
  withr::local_options(quax.cache = FALSE)
  service <- auth_service()
  local_private_provider(service)
  calls <- 0L
  quax_auth("PRIV", bearer = function() {
    calls <<- calls + 1L
    paste0("t", calls)
  })
  url <- paste0(service$url, "/private/rotating")
  # t1 is refused, t2 taken.
  expect_s3_class(quax_read(url), "QUAXxml_document")
  expect_identical(calls, 2L)
  expect_identical(service$requests()$auth, c("Bearer t1", "Bearer t2"))
  # The token is kept for the session.
  quax_read(url)
  expect_identical(calls, 2L)

  # Refused again after the new token: the 401, naming the provider.
  service$clear()
  err <- expect_error(quax_read(paste0(service$url, "/private/doc")), class = "quax_error_http_401")
  expect_identical(calls, 3L)
  expect_identical(service$requests()$auth, c("Bearer t2", "Bearer t3"))
  expect_match(conditionMessage(err), "The credentials registered with quax_auth() for PRIV were not accepted.",
               fixed = TRUE)
  # A token given as a string is not sent twice; a 403 is its own class.
  quax_auth("PRIV", bearer = "wrong")
  service$clear()
  expect_error(quax_read(paste0(service$url, "/private/doc")), class = "quax_error_http_401")
  expect_identical(nrow(service$requests()), 1L)
  err <- expect_error(quax_read(paste0(service$url, "/private/forbidden")), class = "quax_error_http_403")
  expect_match(conditionMessage(err), "quax_auth() for PRIV", fixed = TRUE)
})

test_that("credentials follow redirects within the provider, never to another host", {
  withr::local_options(quax.cache = FALSE)
  service <- auth_service()
  local_private_provider(service)
  quax_auth("PRIV", header = c("X-Api-Key" = auth_secrets[["key"]]), query = c(api_key = auth_secrets[["query"]]))
  expect_s3_class(quax_read(paste0(service$url, "/private/moved/doc")), "QUAXxml_document")
  quax_read(paste0(service$url, "/private/away"))
  sent <- service$requests()
  expect_identical(sent$path, c("/private/moved/doc", "/private/doc", "/private/away", "/public/x"))
  expect_identical(sent$key, c(rep(auth_secrets[["key"]], 3L), ""))
  expect_identical(sent$query == paste0("api_key=", auth_secrets[["query"]]), c(TRUE, TRUE, TRUE, FALSE))
})

test_that("no secret shows in messages, conditions, progress lines, prints or the cache", {
  dir <- local_cache()
  withr::local_options(quax.retries = 0)
  service <- auth_service()
  local_private_provider(service)
  secrets <- c(auth_secrets, user_pw = "pw-in-url-77", url_key = "urlkey-66")
  quax_auth("PRIV", bearer = auth_secrets[["bearer"]], header = c("X-Api-Key" = auth_secrets[["key"]]),
            query = c(api_key = auth_secrets[["query"]]))
  # Progress lines shown at once, as in an interactive session.
  local_namespace_binding("progress_wanted", function(...) TRUE)
  withr::local_options(cli.progress_show_after = 0)
  # Written into URLs as well: a password and an API key parameter.
  with_user <- sub("://", paste0("://alice:", secrets[["user_pw"]], "@"), service$url, fixed = TRUE)
  texts <- character()
  keep <- function(expr) {
    cond <- withCallingHandlers(tryCatch({ expr; NULL }, error = function(e) e), message = function(m) {
      texts <<- c(texts, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    if (!is.null(cond)) texts <<- c(texts, conditionMessage(cond), utils::capture.output(str(unclass(cond))))
  }
  keep(quax_read(paste0(service$url, "/private/doc")))
  keep(quax_read(paste0(with_user, "/public/doc?api_key=", secrets[["url_key"]])))
  keep(quax_read(paste0(with_user, "/private/doc?api_key=", secrets[["url_key"]])))
  keep(quax_read(paste0(service$url, "/private/forbidden")))
  keep(quax_data(paste0(with_user, "/private/none.html?apikey=", secrets[["url_key"]])))
  keep(quax_read(paste0("http://127.0.0.1:9/private?token=", secrets[["url_key"]])))
  withr::with_options(list(quax.offline = TRUE),
                      keep(quax_read(paste0(with_user, "/private/gone?api_key=", secrets[["url_key"]]))))
  expect_true(any(startsWith(texts, "Reading ")))
  texts <- c(texts, utils::capture.output(
    print(quax_data_query(paste0(with_user, "/private"), "DF")),
    print(quax_query(paste0(with_user, "/private"), "dataflow")),
    print(quax_cache_info())))
  expect_gt(length(texts), 10L)
  for (secret in secrets) expect_false(any(grepl(secret, texts, fixed = TRUE)), info = secret)
  expect_true(any(grepl("alice:***@", texts, fixed = TRUE)))

  # Every file of the cache, hidden ones too.
  files <- list.files(dir, all.files = TRUE, no.. = TRUE, full.names = TRUE, recursive = TRUE)
  expect_gte(length(files), 2L)
  for (file in files) {
    bytes <- readBin(file, "raw", file.size(file))
    for (secret in secrets) {
      expect_length(grepRaw(secret, bytes, fixed = TRUE), 0L)
    }
  }
  # Entries of private answers are the user's alone.
  if (.Platform$OS.type == "unix") {
    modes <- format(file.mode(list.files(dir, full.names = TRUE)))
    expect_true(all(modes == "600"))
  }
})

test_that("answers are cached apart by credential, or not at all with quax.cache_private = FALSE", {
  local_cache()
  service <- auth_service()
  local_private_provider(service)
  url <- paste0(service$url, "/private/doc")
  read_with <- function(...) {
    quax_auth("PRIV", ...)
    quax_read(url)
  }
  read_with(bearer = auth_secrets[["bearer"]])
  read_with(header = c("X-Api-Key" = auth_secrets[["key"]]))
  read_with(bearer = auth_secrets[["bearer"]])
  expect_identical(nrow(service$requests()), 2L)
  expect_identical(nrow(quax_cache_info()), 2L)
  # Without credentials the kept answers are not given.
  quax_auth("PRIV")
  expect_error(quax_read(url), class = "quax_error_http_401")
  expect_identical(nrow(service$requests()), 3L)
  # A token from a function: the answer is kept under the token that got it.
  calls <- 0L
  quax_auth("PRIV", bearer = function() { calls <<- calls + 1L; paste0("t", calls) })
  quax_read(paste0(service$url, "/private/rotating"))
  quax_read(paste0(service$url, "/private/rotating"))
  expect_identical(nrow(service$requests()), 5L)

  withr::local_options(quax.cache_private = FALSE)
  before <- nrow(quax_cache_info())
  read_with(basic = c("alice", auth_secrets[["password"]]))
  read_with(basic = c("alice", auth_secrets[["password"]]))
  quax_read(paste0(service$url, "/public/doc"))
  expect_identical(nrow(service$requests()), 8L)
  expect_identical(nrow(quax_cache_info()), before + 1L)
  withr::local_options(quax.cache_private = "no")
  expect_error(read_with(bearer = "x"), class = "quax_error_argument")
})

test_that("quax_auth() refuses bad arguments, naming them and never their values", {
  local_private_provider(list(url = "https://x.org"))
  cases <- list(
    list(list("NOPE", bearer = "a"), "provider"),
    list(list("https://x.org/q?a=1", bearer = "a"), "provider"),
    list(list("PRIV", bearer = c("secret-a", "secret-b")), "bearer"),
    list(list("PRIV", bearer = ""), "bearer"),
    list(list("PRIV", bearer = "secret-a\nX: y"), "bearer"),
    list(list("PRIV", basic = "secret-a"), "basic"),
    list(list("PRIV", basic = c("al:ice", "secret-a")), "basic"),
    list(list("PRIV", bearer = "secret-a", basic = c("alice", "secret-b")), "basic"),
    list(list("PRIV", header = "secret-a"), "header"),
    list(list("PRIV", header = c("Bad Name" = "secret-a")), "header"),
    list(list("PRIV", header = c("X-Key" = "secret-a\r\nX: y")), "header"),
    list(list("PRIV", header = c("x-key" = "secret-a", "X-Key" = "secret-b")), "header"),
    list(list("PRIV", bearer = "secret-a", header = c(Authorization = "secret-b")), "header"),
    list(list("PRIV", query = c("secret-a")), "query")
  )
  for (case in cases) {
    err <- expect_error(do.call(quax_auth, case[[1]]), class = "quax_error_argument")
    expect_identical(err$arg, case[[2]])
    expect_no_match(conditionMessage(err), "secret-", fixed = TRUE)
  }
  expect_match(error_message(quax_auth("PRIV", bearer = Sys.getenv("QUAX_SURELY_UNSET_VARIABLE"))),
               "Sys.getenv()", fixed = TRUE)
  # What a function returns is checked when it is called.
  quax_auth("PRIV", bearer = function() c("secret-a", "secret-b"))
  err <- expect_error(http_request("https://x.org/private/doc", "application/xml"), class = "quax_error_argument")
  expect_match(conditionMessage(err), "The function given as `bearer` to quax_auth() for PRIV must return one string.",
               fixed = TRUE)
  expect_no_match(conditionMessage(err), "secret-", fixed = TRUE)
})
