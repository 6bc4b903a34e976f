# quax_data() on a generated SDMX-JSON 2.0 message of 1,000,000
# observations with the data family's content (bench/generate-data.R:
# 10,000 series x 100; 5 key dimensions, 3 series attributes, TIME_PERIOD,
# OBS_VALUE, 1 observation attribute): against yyjson's own parse of the
# same file (the vendored parser with its default options, building nothing
# for R; a routine registered for this) and jsonlite::fromJSON() (when
# installed, once). In the same rounds, where the time goes: the reader's
# routine alone (without the frame's assembly in R), and R's own making of
# empty vectors of the result's types and lengths, which any reader that
# gives plain vectors pays. Also the peak memory of the read against the
# message and the result, and a check that the message gives the table of
# its SDMX-ML twin.
bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
source(file.path(bench_dir, "generate-data.R"), local = TRUE)
bench_begin("json", runs = 5L)

series <- scaled(10000)
json <- generate_once(file.path(opt$out, sprintf("data-json-%d.json", series * 100L)),
                      function(tmp) generate_data(tmp, "json", series = series))
ss <- generate_once(file.path(opt$out, sprintf("data-ss-%d.xml", series * 100L)),
                    function(tmp) generate_data(tmp, "ss", series = series))
dsd <- generate_once(file.path(opt$out, "data-structure.xml"), generate_data_structure)

# The same table as the SDMX-ML message, through the structure.
same <- identical(quax_data(json, structure = dsd), quax_data(ss, structure = dsd))
say("SDMX-JSON and SDMX-ML give identical tables: %s", same)
if (!same) stop("the SDMX-JSON message does not give the table of its SDMX-ML twin")

parse <- function() .Call(QUAXdata:::quax_json_parse, json)
routine <- function() .Call(QUAXdata:::quax_json_read, json, TRUE, NULL)
shape <- lapply(quax_data(json), function(column) list(typeof(column), length(column)))
vectors <- function() lapply(shape, function(s) vector(s[[1L]], s[[2L]]))
record_group("json", list("yyjson parse" = parse, "quax_data()" = function() quax_data(json),
                          "the reader's routine alone" = routine, "R: empty vectors of the result's shape" = vectors),
             follow = TRUE)
targets <- list(ratio_of("quax_data() / yyjson parse <= 1.5", "quax_data()", "json", "yyjson parse", "json", "<=", 1.5))
if (requireNamespace("jsonlite", quietly = TRUE)) {
  record_group("json", list("jsonlite::fromJSON()" = function() jsonlite::fromJSON(json)), runs = 1L, warm = FALSE)
  targets <- c(targets, list(ratio_of("jsonlite::fromJSON() / quax_data() >= 10", "jsonlite::fromJSON()", "json",
                                      "quax_data()", "json", ">=", 10)))
}
put_time_tables()
put_targets(targets)
# Where the time goes, as ratios to the parse: the routine alone, and the
# least a read that parses with yyjson and gives plain vectors can take.
share <- function(what) {
  parse_time <- t_of("yyjson parse", "json", what)
  c(t_of("the reader's routine alone", "json", what),
    parse_time + t_of("R: empty vectors of the result's shape", "json", what)) / parse_time
}
put("")
put(paste0("Where the time goes (elapsed / cpu, as ratios to the parse): the reader's routine alone %.2f / %.2f; ",
           "the parse plus R's empty vectors of the result's shape %.2f / %.2f."),
    share("seconds")[1L], share("cpu")[1L], share("seconds")[2L], share("cpu")[2L])

# Peak memory of the read in its own process, net of one that only loaded
# the package, against twice the message plus the result.
base_kb <- max_rss_median("suppressPackageStartupMessages(library(QUAXdata))")
read_kb <- max_rss_median(sprintf("suppressPackageStartupMessages(library(QUAXdata)); x <- quax_data(%s)",
                                  deparse(json)))
message_bytes <- file.size(json)
result_bytes <- as.numeric(utils::object.size(quax_data(json)))
peak_bytes <- (read_kb - base_kb) * 1024
put("")
put(paste0("Peak memory of the read: %.0f MB net of R with the package; the message %.0f MB, the result %.0f MB ",
           "(object.size); peak / (2 x message + result) %.2f (target <= 1: %s)."),
    peak_bytes / 2^20, message_bytes / 2^20, result_bytes / 2^20, peak_bytes / (2 * message_bytes + result_bytes),
    pass(peak_bytes / (2 * message_bytes + result_bytes), "<=", 1))
put("")
put_lines(md_table(data.frame(file = c("json", "ss"), size = sprintf("%.1f MB", file.size(c(json, ss)) / 1e6))))
bench_end()
