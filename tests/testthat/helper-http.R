# A local SDMX web service for the HTTP tests: a webfakes app served on
# 127.0.0.1 by a child process. Nothing here reaches beyond the loopback
# address.

skip_if_no_webfakes <- function() {
  testthat::skip_if_not_installed("webfakes")
}

# Starts `app` for the calling test (or file, with `envir`) and gives its
# base URL without the trailing slash.
serve <- function(app, envir = parent.frame()) {
  web <- webfakes::local_app_process(app, .local_envir = envir)
  sub("/$", "", web$url())
}

message_ns21 <- "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message"

sdmx_service_app <- function() {
  app <- webfakes::new_app()
  app$locals$sample <- readBin(sample_path(), "raw", file.size(sample_path()))
  structure_type <- "application/vnd.sdmx.structure+xml;version=2.1"
  # the app runs in a process of its own: what it uses travels in locals
  app$locals$ns <- message_ns21

  # Any structure query of either generation: the sample message.
  app$get(webfakes::new_regexp("^/(rest|v2)/"), function(req, res) {
    res$set_type(structure_type)$send(req$app$locals$sample)
  })
  # What the client sent, as an XML document the client itself reads.
  app$get(webfakes::new_regexp("^/echo"), function(req, res) {
    esc <- function(x) {
      x <- if (is.null(x)) "" else x
      gsub('"', "&quot;", gsub("<", "&lt;", gsub("&", "&amp;", x, fixed = TRUE), fixed = TRUE), fixed = TRUE)
    }
    res$set_type("application/xml")$send(sprintf(
      '<Structure xmlns="%s" accept="%s" agent="%s" encoding="%s" url="%s"/>', req$app$locals$ns,
      esc(req$get_header("Accept")), esc(req$get_header("User-Agent")),
      esc(req$get_header("Accept-Encoding")),
      esc(paste0(req$path, if (nzchar(req$query_string)) "?", req$query_string))))
  })
  # The sample gzip-compressed in transfer; "-big" pads it with comments
  # so that the decoded answer is hundreds of times the size sent.
  app$get(webfakes::new_regexp("^/gzip(-big)?$"), function(req, res) {
    text <- rawToChar(req$app$locals$sample)
    if (req$path == "/gzip-big") {
      text <- paste0(text, strrep("<!-- padding -->", 1e5))
    }
    tmp <- tempfile()
    con <- gzfile(tmp, "wb")
    writeBin(charToRaw(text), con)
    close(con)
    body <- readBin(tmp, "raw", file.size(tmp))
    unlink(tmp)
    res$set_type("application/xml")$set_header("Content-Encoding", "gzip")$send(body)
  })
  # The sample sent in chunks, without an announced length.
  app$get("/chunked", function(req, res) {
    body <- req$app$locals$sample
    res$set_type("application/xml")
    half <- length(body) %/% 2L
    res$send_chunk(body[seq_len(half)])
    res$send_chunk(body[-seq_len(half)])
  })
  app$get("/redirect", function(req, res) res$redirect("/rest/dataflow/all/all/latest"))
  app$get("/redirect-file", function(req, res) {
    res$set_status(302)$set_header("Location", "file:///etc/hostname")$send("")
  })
  app$get("/no-content", function(req, res) res$send_status(204))
  app$get("/loop", function(req, res) res$redirect("/loop"))
  # 404 and 200 carry an SDMX error message, 500 an HTML page, 503 a long
  # text, 502 a text larger than what is read of an error answer.
  app$get("/status/:code", function(req, res) {
    code <- as.integer(req$params$code)
    res$set_status(code)
    if (code %in% c(200L, 404L)) {
      res$set_type("application/xml")$send(paste0(
        '<mes:Error xmlns:mes="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
        'xmlns:com="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common">',
        '<mes:ErrorMessage code="100"><com:Text xml:lang="de">Keine Ergebnisse</com:Text>',
        '<com:Text xml:lang="en">No Results Found</com:Text></mes:ErrorMessage></mes:Error>'))
    } else if (code == 500L) {
      res$set_type("text/html")$send("<html>\n<body>  <h1>Server   error</h1></body></html>")
    } else if (code == 502L) {
      res$set_type("text/plain")$send(strrep("bad gateway ", 5e5))
    } else {
      res$set_type("text/plain")$send(strrep("0123456789", 40))
    }
  })
  # Error pages as proxies and servers send them: HTML with a title, HTML
  # whose text follows styles and scripts, and bytes that are no text.
  app$get("/page/:kind", function(req, res) {
    style <- paste0("<style>body { font: 12px sans; }", strrep(" .x{}", 100), "</style>")
    res$set_status(503)
    switch(req$params$kind,
      "title" = res$set_type("text/html")$send(paste0(
        "<!DOCTYPE html><html><head>", style, "<title>503 Service  Temporarily Unavailable</title>",
        "</head><body><h1>Down</h1></body></html>")),
      "text" = res$set_type("text/html")$send(paste0(
        "<html><head>", style, "<script>var a = '<b>';</script></head>",
        "<body><p>Maintenance &amp; upgrade:</p> <p>back at 10:00</p></body></html>")),
      "binary" = res$set_type("application/octet-stream")$send(as.raw(c(0x41, 0, 0x42, 0xff, 0x43)))
    )
  })
  # An answer that announces more than it sends.
  app$get("/short", function(req, res) {
    res$set_type("application/xml")$set_header("Content-Length", "5000")$send("<Structure/>")
  })
  app$get("/type/:kind", function(req, res) {
    switch(req$params$kind,
      "sdmx-json" = res$set_type("application/vnd.sdmx.structure+json;version=1.0.0")$send("{}"),
      "json" = res$set_type("application/json")$send("{}"),
      "html" = res$set_type("text/html; charset=utf-8")$send("<!DOCTYPE html><html></html>"),
      "csv" = res$set_type("text/csv")$send("a,b\n1,2\n"),
      "text-xml" = res$set_type("text/xml")$send(sprintf('<Structure xmlns="%s"/>', req$app$locals$ns)),
      # XML, but not SDMX-ML: a feed, and an SDMX element without its namespace
      "rss" = res$set_type("application/xml")$send('<rss version="2.0"><channel/></rss>'),
      "bare" = res$set_type("application/xml")$send("<Structure/>"),
      "broken" = res$set_type("application/xml")$send(sprintf('<Structure xmlns="%s"><a></b>', req$app$locals$ns))
    )
  })
  app
}

# ---- a hostile server -------------------------------------------------------------
# What webfakes cannot send (a control byte in the status line, trailers
# after a chunked body, a body in zstd) comes from a raw HTTP server: a
# background R process on a 127.0.0.1 socket that answers each path with
# fixed bytes. It serves at most `max_requests` connections and stops by
# itself after `lifetime` seconds; the test that starts it also stops it.

hostile_routes <- function() {
  head <- function(status, ...) paste0(paste0(c(status, ..., "Connection: close"), "\r\n", collapse = ""), "\r\n")
  # A zstd frame of `blocks` blocks that each repeat one byte 128 KiB times:
  # 4 bytes on the wire per 128 KiB decoded.
  zstd_bomb <- function(blocks) {
    c(as.raw(c(0x28, 0xb5, 0x2f, 0xfd, 0x00, 0x38)),
      rep(as.raw(c(0x02, 0x00, 0x10, 0x20)), blocks - 1L), as.raw(c(0x03, 0x00, 0x10, 0x20)))
  }
  gzip <- function(text) {
    path <- tempfile()
    con <- gzfile(path, "wb")
    writeBin(charToRaw(text), con)
    close(con)
    on.exit(unlink(path))
    readBin(path, "raw", file.size(path))
  }
  doc <- gzip(paste0("<Structure>", strrep("<x/>", 5000), "</Structure>"))
  damaged <- doc
  damaged[40:60] <- as.raw(0xff)
  utf16 <- function(text) c(as.raw(c(0xff, 0xfe)), iconv(text, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]])
  list(
    "/zstd" = list(head("HTTP/1.1 200 OK", "Content-Type: application/xml", "Content-Encoding: zstd"),
                   zstd_bomb(2000L)),
    "/zstd-500" = list(head("HTTP/1.1 500 Internal Server Error", "Content-Type: text/plain",
                            "Content-Encoding: zstd"), zstd_bomb(2000L)),
    "/gzip-damaged" = list(head("HTTP/1.1 200 OK", "Content-Type: application/xml", "Content-Encoding: gzip"),
                           damaged),
    "/gzip-cut" = list(head("HTTP/1.1 200 OK", "Content-Type: application/xml", "Content-Encoding: gzip"),
                       doc[seq_len(length(doc) - 30L)]),
    "/gzip-500" = list(head("HTTP/1.1 500 Internal Server Error", "Content-Type: text/plain",
                            "Content-Encoding: gzip"), gzip("overloaded\n\033[2Jtry later")),
    # 3 MB of trailer lines after a short chunked body
    "/trailers" = list(paste0(head("HTTP/1.1 200 OK", "Content-Type: application/xml",
                                   "Transfer-Encoding: chunked"), "4\r\n<a/>\r\n0\r\n"),
                       list(paste0("X-Trailer: ", strrep("t", 1000), "\r\n"), 3000L), "\r\n"),
    "/headers" = list(paste0("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n"),
                      list(paste0("X-Header: ", strrep("h", 1000), "\r\n"), 3000L),
                      "Content-Length: 4\r\n\r\n<a/>"),
    "/escape" = list(head("HTTP/1.1 503 \033[2J\033]0;owned\007Busy", "Content-Type: text/plain"),
                     paste0("\033[2J\033[31mPWNED\033]0;title\007 ", strrep("x", 2000))),
    "/utf16-200" = list(head("HTTP/1.1 200 OK"), utf16('<?xml version="1.0" encoding="UTF-16"?><Structure xmlns="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" a="\u00e9"/>')),
    "/utf16-500" = list(head("HTTP/1.1 500 Internal Server Error", "Content-Type: text/plain"),
                        utf16("database \u00e9rror")),
    "/png-503" = list(head("HTTP/1.1 503 Service Unavailable", "Content-Type: image/png"),
                      as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52)))
  )
}

# Starts the hostile server for the calling test file and gives its base URL.
serve_hostile <- function(envir = parent.frame(), lifetime = 300, max_requests = 200L) {
  dir <- tempfile("hostile")
  dir.create(dir)
  routes <- file.path(dir, "routes.rds")
  saveRDS(hostile_routes(), routes)
  ready <- file.path(dir, "ready")
  script <- file.path(dir, "server.R")
  writeLines(deparse(bquote({
    routes <- readRDS(.(routes))
    server <- NULL
    for (port in sample(20000:60000, 50L)) {
      server <- tryCatch(serverSocket(port), error = function(e) NULL)
      if (!is.null(server)) break
    }
    writeLines(c(as.character(port), as.character(Sys.getpid())), .(paste0(ready, ".tmp")))
    file.rename(.(paste0(ready, ".tmp")), .(ready))
    deadline <- Sys.time() + .(lifetime)
    served <- 0L
    while (Sys.time() < deadline && served < .(max_requests)) {
      con <- tryCatch(socketAccept(server, blocking = TRUE, open = "r+b", timeout = 1),
                      error = function(e) NULL, warning = function(w) NULL)
      if (is.null(con)) next
      served <- served + 1L
      tryCatch({
        request <- readLines(con, 1L)
        repeat {
          line <- readLines(con, 1L)
          if (!length(line) || !nzchar(sub("\r$", "", line))) break
        }
        path <- sub("[?].*$", "", strsplit(request, " ", fixed = TRUE)[[1L]][2L])
        for (part in routes[[path]]) {
          if (is.list(part)) {
            line <- charToRaw(part[[1L]])
            for (i in seq_len(part[[2L]])) writeBin(line, con)
          } else {
            writeBin(if (is.raw(part)) part else charToRaw(part), con)
          }
        }
      }, error = function(e) NULL, warning = function(w) NULL)
      close(con)
    }
  })), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  system2(rscript, c("--vanilla", shQuote(script)), wait = FALSE, stdout = FALSE, stderr = FALSE)
  for (i in 1:600) {
    if (file.exists(ready)) break
    Sys.sleep(0.05)
  }
  if (!file.exists(ready)) stop("The hostile test server did not start within 30 seconds.")
  info <- readLines(ready)
  withr::defer({
    tools::pskill(as.integer(info[2L]))
    unlink(dir, recursive = TRUE)
  }, envir = envir)
  sprintf("http://127.0.0.1:%s", info[1L])
}
