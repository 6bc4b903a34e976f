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
