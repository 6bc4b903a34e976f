# A small forwarding server on 127.0.0.1, run by a separate R process: it
# reads one HTTP request per connection, notes its request line in a log
# file, and passes it on to `upstream` (a base URL on 127.0.0.1) or, for a
# request in absolute form as a client sends it to a proxy, to the host and
# port it names; the answer goes back unchanged. The first `drop`
# connections are closed without an answer, as a service that resets
# connections does. It stops by itself after `max_connections` connections
# or `lifetime` seconds.

forward_server_code <- '
args <- commandArgs(trailingOnly = TRUE)
info_file <- args[[1]]; log_file <- args[[2]]; upstream <- args[[3]]
drop <- as.integer(args[[4]]); max_connections <- 50L; lifetime <- 120
server <- NULL
for (i in 1:50) {
  port <- sample(20000:60000, 1)
  server <- tryCatch(serverSocket(port), error = function(e) NULL)
  if (!is.null(server)) break
}
writeLines(c(as.character(port), as.character(Sys.getpid())), paste0(info_file, ".tmp"))
file.rename(paste0(info_file, ".tmp"), info_file)
end <- Sys.time() + lifetime
seen <- 0L
while (seen < max_connections && Sys.time() < end) {
  client <- tryCatch(socketAccept(server, blocking = TRUE, open = "r+b", timeout = 5),
                     error = function(e) NULL)
  if (is.null(client)) next
  seen <- seen + 1L
  head <- character()
  repeat {
    line <- readLines(client, n = 1L, warn = FALSE)
    if (!length(line) || !nzchar(sub("\\r$", "", line))) break
    head <- c(head, sub("\\r$", "", line))
  }
  cat(head[1], "\\n", file = log_file, append = TRUE, sep = "")
  if (seen <= drop || !length(head)) { close(client); next }
  parts <- strsplit(head[1], " ", fixed = TRUE)[[1]]
  target <- parts[2]
  if (!grepl("^http://", target)) target <- paste0(upstream, target)
  hostport <- sub("/.*$", "", sub("^http://", "", target))
  path <- sub("^http://[^/]*", "", target)
  if (!nzchar(path)) path <- "/"
  headers <- head[-1]
  headers <- headers[!grepl("^(proxy-connection|connection|host):", headers, ignore.case = TRUE)]
  request <- paste0(parts[1], " ", path, " HTTP/1.1\\r\\nHost: ", hostport, "\\r\\n",
                    paste0(headers, "\\r\\n", collapse = ""), "Connection: close\\r\\n\\r\\n")
  up <- socketConnection(sub(":.*$", "", hostport), as.integer(sub("^.*:", "", hostport)),
                         blocking = TRUE, open = "r+b", timeout = 20)
  writeBin(charToRaw(request), up)
  repeat {
    bytes <- readBin(up, "raw", 65536L)
    if (!length(bytes)) break
    writeBin(bytes, client)
  }
  close(up)
  close(client)
}
close(server)
'

# Starts a forwarding server for the calling test and gives list(url =
# "http://127.0.0.1:port", requests = function() the request lines so far).
local_forward_server <- function(upstream = "http://127.0.0.1", drop = 0L,
                                 envir = parent.frame()) {
  dir <- withr::local_tempdir("quax-forward-", .local_envir = envir)
  script <- file.path(dir, "forward.R")
  info <- file.path(dir, "info")
  log <- file.path(dir, "requests.log")
  writeLines(forward_server_code, script)
  system2(file.path(R.home("bin"), "Rscript"),
          c("--vanilla", shQuote(script), shQuote(info), shQuote(log), shQuote(upstream), drop),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  for (i in 1:200) {
    if (file.exists(info)) break
    Sys.sleep(0.05)
  }
  if (!file.exists(info)) testthat::skip("the forwarding server did not start")
  started <- readLines(info)
  pid <- as.integer(started[2])
  withr::defer(tools::pskill(pid), envir = envir)
  list(url = paste0("http://127.0.0.1:", started[1]),
       requests = function() if (file.exists(log)) readLines(log) else character())
}
