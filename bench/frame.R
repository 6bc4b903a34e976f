# quax_data()'s result in users' hands, on the generated StructureSpecific
# message of 1,000,000 observations (bench/generate-data.R; the data family's
# file): common operations on the result against the same on a plain copy of
# it (every column copied into a new vector), each pair timed in turn;
# quax_data() alone and followed by unique() of every column, against
# libxml2's parse of the same file; the time per observation whatever the
# shape (one series of 1,000,000 observations against 10,000 of 100, and one
# of 10,000,000); and the peak memory of the read against the size of the
# result. --skip 10m leaves out the 10,000,000 observations, --skip ops the
# operations.
bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
source(file.path(bench_dir, "generate-data.R"), local = TRUE)
bench_begin("frame", runs = 5L, needs = c("xml2", "data.table"))
# One thread, as the rest of the package runs, so that the other jobs of a
# shared machine change the data.table figures no more than the others.
data.table::setDTthreads(1L)

observations <- scaled(10000) * 100L
ss_file <- function(series, obs) {
  name <- if (series == 1L) sprintf("data-ss-1x%d.xml", obs) else sprintf("data-ss-%d.xml", series * obs)
  generate_once(file.path(opt$out, name), function(tmp) generate_data(tmp, "ss", series = series, obs = obs))
}
ss <- ss_file(observations %/% 100L, 100L)
long <- ss_file(1L, observations)

# ---- the result against a plain copy ----------------------------------------

# A plain copy: every column copied into a new vector.
plain_copy <- function(x) {
  x[] <- lapply(x, function(column) column[seq_along(column)])
  x
}
half <- observations %/% 2L
areas <- sprintf("A%03d", c(1L, 17L, 42L))
regions <- data.frame(REF_AREA = sprintf("A%03d", 0:199), REGION = sprintf("R%d", (0:199) %/% 20),
                      stringsAsFactors = FALSE)
operations <- list(
  "unique() of every column" = function(x) lapply(x, unique),
  "==" = function(x) x$REF_AREA == "A001",
  "%in% and match()" = function(x) list(x$TIME_PERIOD %in% c("2000-01", "2005-06"), match(x$REF_AREA, areas)),
  "table()" = function(x) table(x$REF_AREA, x$OBS_STATUS),
  "factor()" = function(x) factor(x$TIME_PERIOD),
  "order()" = function(x) order(x$REF_AREA, x$TIME_PERIOD),
  "paste()" = function(x) paste(x$REF_AREA, x$TIME_PERIOD, sep = ":"),
  "nchar()" = function(x) nchar(x$TITLE),
  "row subset d[d$X == v, ]" = function(x) x[x$REF_AREA == "A001", ],
  "split()" = function(x) split(x$OBS_VALUE, x$REF_AREA),
  "merge() with a table of 200 rows" = function(x) merge(x, regions, by = "REF_AREA"),
  "rbind() of two halves" = function(x) rbind(x[seq_len(half), ], x[-seq_len(half), ]),
  "tapply()" = function(x) tapply(x$OBS_VALUE, x$REF_AREA, mean),
  "data.table: as.data.table(), setkey(), grouped mean" = function(x) {
    dt <- data.table::as.data.table(x)
    data.table::setkey(dt, REF_AREA, TIME_PERIOD)
    dt[, mean(OBS_VALUE), by = FREQ]
  })
if ("ops" %in% SKIP) operations <- list()
if (length(operations)) {
  d <- quax_data(ss)
  plain <- plain_copy(d)
  stopifnot(identical(d, plain))
  for (op in names(operations)) {
    f <- operations[[op]]
    record_group(op, list("result" = function() f(d), "plain copy" = function() f(plain)))
  }
  rm(d, plain)
}
ops_table <- data.frame(operation = names(operations),
                        result = fmt_s(vapply(names(operations), function(k) t_of("result", k), 0)),
                        "plain copy" = fmt_s(vapply(names(operations), function(k) t_of("plain copy", k), 0)),
                        check.names = FALSE, stringsAsFactors = FALSE)
targets <- lapply(names(operations), function(op) {
  ratio_of(sprintf("%s: result / plain copy <= 1.2", op), "result", op, "plain copy", op, "<=", 1.2)
})

# ---- the read, alone and with one pass over every column -----------------------

# Each timed call follows an untimed run of itself (see the data family).
record_group("read", list(
  "libxml2 parse" = function() xml2::read_xml(ss),
  "quax_data()" = function() quax_data(ss),
  "quax_data() + unique() of every column" = function() lapply(quax_data(ss), unique)), follow = TRUE)
targets <- c(targets, list(
  ratio_of("quax_data() / parse <= 1.0", "quax_data()", "read", "libxml2 parse", "read", "<=", 1),
  ratio_of("quax_data() + unique() of every column / parse <= 1.0", "quax_data() + unique() of every column",
           "read", "libxml2 parse", "read", "<=", 1)))

# ---- the shape of the message ---------------------------------------------------

record_group("shape", list("10,000 x 100" = function() quax_data(ss), "1 x 1,000,000" = function() quax_data(long)),
             follow = TRUE)
targets <- c(targets, list(ratio_of("1 series x 1,000,000 / 10,000 series x 100 <= 1.2", "1 x 1,000,000", "shape",
                                    "10,000 x 100", "shape", "<=", 1.2)))
if (!"10m" %in% SKIP) {
  longer <- ss_file(1L, observations * 10L)
  record_group("scale", list("1 x 1,000,000" = function() quax_data(long),
                             "1 x 10,000,000" = function() quax_data(longer)), runs = 3L, warm = FALSE, follow = TRUE)
  targets <- c(targets, list(ratio_of("1 x 10,000,000 / 1 x 1,000,000 <= 11", "1 x 10,000,000", "scale",
                                      "1 x 1,000,000", "scale", "<=", 11)))
}

# ---- peak memory ----------------------------------------------------------------------

base_kb <- max_rss_median("suppressPackageStartupMessages(library(QUAXdata))")
read_kb <- max_rss_median(sprintf("suppressPackageStartupMessages(library(QUAXdata)); x <- quax_data(%s)",
                                  deparse(ss)))
result_bytes <- as.numeric(utils::object.size(quax_data(ss)))
memory_ratio <- (read_kb - base_kb) * 1024 / result_bytes
targets <- c(targets, list(list(label = "peak memory of the read, net of R with the package / object.size() <= 2",
                                elapsed = memory_ratio, cpu = NA_real_, op = "<=", lim = 2)))

if (length(operations)) {
  put("Operations on the result and on a plain copy of it (median elapsed time):")
  put("")
  put_lines(md_table(ops_table))
  put("")
}
put("The read (each call after an untimed run of itself), and the shape of the message:")
put("")
put_lines(time_table("seconds", except = c("pair", names(operations))))
put_targets(targets)
put("")
put("Peak memory of the read: %.0f MB net of R with the package, for a result of %.0f MB (object.size).",
    (read_kb - base_kb) / 1024, result_bytes / 2^20)
put("")
put_lines(md_table(data.frame(file = basename(c(ss, long)), size = sprintf("%.1f MB", file.size(c(ss, long)) / 1e6))))
bench_end()
