# A local SDMX service on 127.0.0.1 that writes down every request it gets
# (path, raw query string, decoded query parameters, Accept) and answers
# from a table: `answers` maps a part of the path (a dataflow id, or a
# folder of the entry point) to list(status =, type =, body =); the first
# name of `answers` found in the path wins. Other requests get a small XML
# document. `$requests()` gives what was asked, in order. The server drops
# the trailing dots of a path (the client sends them), so keys recorded
# here should end in a code.

recording_service <- function(answers = list(), envir = parent.frame()) {
  skip_if_no_webfakes()
  log <- tempfile("requests-")
  dir.create(log)
  withr::defer(unlink(log, recursive = TRUE), envir = envir)
  app <- webfakes::new_app()
  app$locals$log <- log
  app$locals$answers <- answers
  app$get(webfakes::new_regexp("^/"), function(req, res) {
    locals <- req$app$locals
    n <- length(list.files(locals$log)) + 1L
    saveRDS(list(path = req$path, query_string = req$query_string, query = req$query,
                 accept = req$get_header("Accept")),
            file.path(locals$log, sprintf("%05d.rds", n)))
    parts <- strsplit(req$path, "[/,]")[[1L]]
    hit <- intersect(names(locals$answers), parts)
    if (!length(hit)) {
      return(res$set_type("application/xml")$send("<Answer/>"))
    }
    answer <- locals$answers[[hit[1L]]]
    res$set_status(if (is.null(answer$status)) 200L else answer$status)
    res$set_type(if (is.null(answer$type)) "application/xml" else answer$type)
    res$send(answer$body)
  })
  url <- serve(app, envir)
  list(url = url, requests = function() {
    lapply(sort(list.files(log, full.names = TRUE)), readRDS)
  })
}

# An SDMX-ML 2.1 error message.
sdmx_error_body <- function(code, text) {
  paste0(
    '<mes:Error xmlns:mes="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" ',
    'xmlns:com="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common">',
    '<mes:ErrorMessage code="', code, '"><com:Text xml:lang="en">', text,
    '</com:Text></mes:ErrorMessage></mes:Error>')
}
