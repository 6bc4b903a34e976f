# quax_period() on 10,000,000 values of 1,000 distinct monthly and
# quarterly periods, against what users write by hand today (sub() and
# paste0() to a date text, then as.Date()), against the same hand-written
# conversion of the distinct values only, and against our routine on the
# distinct values found by R's unique() and match() (the other way to
# convert each distinct value once). Then the cost of time = "both" in
# quax_data() on the data family's message of 1,000,000 observations.
bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
  normalizePath(if (is.na(f)) "bench" else dirname(f))
})
source(file.path(bench_dir, "helpers.R"))
source(file.path(bench_dir, "generate-data.R"), local = TRUE)
bench_begin("period", runs = 5L)

# 700 months from 1950-01 and 300 quarters from 1950-Q1, in an order that
# changes on every value (no runs for the routine's shortcut), no clock and
# no random numbers.
distinct <- c(sprintf("%d-%02d", 1950 + (0:699) %/% 12, (0:699) %% 12 + 1),
              sprintf("%d-Q%d", 1950 + (0:299) %/% 4, (0:299) %% 4 + 1))
n <- scaled(1e7)
x <- distinct[(seq_len(n) * 7919) %% 1000 + 1]

by_hand <- function(x) {
  text <- sub("-Q1$", "-01", x)
  text <- sub("-Q2$", "-04", text)
  text <- sub("-Q3$", "-07", text)
  text <- sub("-Q4$", "-10", text)
  as.Date(paste0(text, "-01"))
}
stopifnot(identical(by_hand(x), quax_period(x)))

key <- sprintf("x%s", format(n, big.mark = ",", scientific = FALSE))
record_group(key, list(
  "quax_period()" = function() quax_period(x),
  "unique() + match() + quax_period()" = function() {
    u <- unique(x)
    quax_period(u)[match(x, u)]
  },
  "sub() + paste0() + as.Date()" = function() by_hand(x),
  "the same on unique(), then match()" = function() {
    u <- unique(x)
    by_hand(u)[match(x, u)]
  }))

series <- scaled(10000)
ss <- generate_once(file.path(opt$out, sprintf("data-ss-%d.xml", series * 100L)),
                    function(tmp) generate_data(tmp, "ss", series = series))
# The two reads differ by a few per cent, less than a shared machine's
# swings from one round to the next: twice the rounds steady the medians.
record_group("data", list("quax_data(time = \"text\")" = function() quax_data(ss),
                          "quax_data(time = \"both\")" = function() quax_data(ss, time = "both")),
             runs = 2L * RUNS, follow = TRUE)

put("%s values of 1,000 distinct periods (700 months, 300 quarters); the data family's StructureSpecific message of %s observations.",
    format(n, big.mark = ",", scientific = FALSE), format(series * 100, big.mark = ",", scientific = FALSE))
put_time_tables()
put_targets(list(
  ratio_of("sub() + paste0() + as.Date() / quax_period() >= 20", "sub() + paste0() + as.Date()", key,
           "quax_period()", key, ">=", 20),
  ratio_of("quax_data(time = \"both\") / time = \"text\" <= 1.1", "quax_data(time = \"both\")", "data",
           "quax_data(time = \"text\")", "data", "<=", 1.1)))
put_ratios(list(
  ratio_of("unique() + match() + quax_period() / quax_period()", "unique() + match() + quax_period()", key,
           "quax_period()", key),
  ratio_of("hand-written on unique(), then match() / quax_period()", "the same on unique(), then match()", key,
           "quax_period()", key)))
bench_end()
