# Time as time in quax_data() (`time =`), what its result keeps of its
# series, and the series side by side: quax_wide(), quax_ts(), quax_plot().

sample_data <- function(...) quax_data(quax_example("sdmx-data.xml"), structure = quax_example(), ...)
two_series <- list(
  data_series(c(FREQ = "M", REF_AREA = "A"), list(data_obs("2020-01", "1.5"), data_obs("2020-02", "2.25"))),
  data_series(c(FREQ = "M", REF_AREA = "B"), list(data_obs("2020-01", "-3"))))

test_that("quax_data() keeps which columns tell its series apart, the time column and the dataflow", {
  series <- list(data_series(c(FREQ = "M", REF_AREA = "A"), list(data_obs("2020-01", "1")), c(UNIT = "U")))
  cross <- list(data_series(c(FREQ = "A", TIME_PERIOD = "2020"), list(data_obs("X", "1"))))
  flat <- data_message("ss21", '<Obs FREQ="A" TIME_PERIOD="2020" OBS_VALUE="1"/>',
                       header = header_of("2.1", dim = "AllDimensions"))
  cases <- list(
    # With a structure: exactly its dimensions, in its order.
    list("sample", sample_data(), c("FREQ", "REF_AREA", "INDICATOR"), "TIME_PERIOD", "QX:DF_PRICES(1.0)"),
    list("2.0 Time", quax_data(data_message("gen20", series_xml("gen20", two_series)), structure_30(time = "TIME")),
         c("FREQ", "REF_AREA"), "TIME", NULL),
    # Without: what the message writes on its series. A structure-specific
    # series writes its attributes the same way as its key values.
    list("ss21", quax_data(data_message("ss21", series_xml("ss21", series))), c("FREQ", "REF_AREA", "UNIT"),
         "TIME_PERIOD", "QX:DF(1.0)"),
    list("gen21", quax_data(data_message("gen21", series_xml("gen21", series))), c("FREQ", "REF_AREA"),
         "TIME_PERIOD", "QX:DF(1.0)"),
    list("cross-sectional", quax_data(data_message("ss21", series_xml("ss21", cross, "CURRENCY"),
                                                   header = header_of("2.1", dim = "CURRENCY"))),
         c("FREQ", "CURRENCY"), "TIME_PERIOD", "QX:DF(1.0)"),
    # Flat messages and SDMX-CSV have no series.
    list("flat", quax_data(flat), NULL, "TIME_PERIOD", "QX:DF(1.0)"),
    list("csv", quax_data("DATAFLOW,FREQ,TIME_PERIOD,OBS_VALUE\nQX:DF(1.0),M,2020-01,1\n"), NULL,
         "TIME_PERIOD", "QX:DF(1.0)")
  )
  for (case in cases) {
    data <- case[[2]]
    expect_identical(attr(data, "dimensions"), case[[3]], label = case[[1]])
    expect_identical(attr(data, "time"), case[[4]], label = case[[1]])
    expect_identical(attr(data, "dataflow"), case[[5]], label = case[[1]])
  }
})

test_that("quax_data(time =) gives the periods as written, as first or last days, or both", {
  text <- sample_data()
  start <- sample_data(time = "start")
  both <- sample_data(time = "both", labels = TRUE)
  expect_identical(start$TIME_PERIOD, quax_period(text$TIME_PERIOD))
  expect_identical(sample_data(time = "end")$TIME_PERIOD, quax_period(text$TIME_PERIOD, "end"))
  expect_identical(names(both), c("FREQ", "FREQ_label", "REF_AREA", "REF_AREA_label", "INDICATOR", "TIME_PERIOD",
                                  "TIME_PERIOD_start", "TIME_PERIOD_end", "OBS_VALUE", "OBS_STATUS"))
  expect_identical(both$TIME_PERIOD, text$TIME_PERIOD)
  expect_identical(format(both$TIME_PERIOD_start[c(1, 7)]), c("2026-08-01", "2026-04-01"))
  expect_identical(format(both$TIME_PERIOD_end[c(1, 7)]), c("2026-08-31", "2026-06-30"))
  expect_identical(attributes(both)[c("dimensions", "time")], attributes(text)[c("dimensions", "time")])

  # The structure's time dimension; a reporting year start at any level.
  gen20 <- data_message("gen20", series_xml("gen20", two_series))
  expect_identical(quax_data(gen20, structure_30(time = "TIME"), time = "end")$TIME,
                   as.Date(c("2020-01-31", "2020-02-29", "2020-01-31")))
  fiscal <- data_message("ss21", series_xml("ss21", list(
    data_series(c(FREQ = "Q"), list(data_obs("2020-Q1", "1"), data_obs("2020-Q2", "2"))),
    data_series(c(FREQ = "A"), list(data_obs("2020-A1", "3")), c(REPORTING_YEAR_START_DAY = "--01-01")))),
    dataset_attrs = ' REPORTING_YEAR_START_DAY="--04-01"')
  expect_identical(quax_data(fiscal, time = "both")[c("TIME_PERIOD_start", "TIME_PERIOD_end")],
                   frame(TIME_PERIOD_start = as.Date(c("2020-04-01", "2020-07-01", "2020-01-01")),
                         TIME_PERIOD_end = as.Date(c("2020-06-30", "2020-09-30", "2020-12-31"))))

  odd <- data_message("ss21", series_xml("ss21", list(data_series(c(FREQ = "M"), list(data_obs("2020-M13", "1"))))))
  expect_warning(expect_identical(quax_data(odd, time = "start")$TIME_PERIOD, as.Date(NA)),
                 class = "quax_warning_period")
  expect_quax_error(quax_data(odd, time = "middle"), "quax_error_argument", arg = "time")
  no_time <- data_message("ss21", '<Obs FREQ="A" OBS_VALUE="1"/>', header = header_of("2.1", dim = "AllDimensions"))
  expect_quax_error(quax_data(no_time, time = "start"), "quax_error_argument", arg = "time")
})

test_that("quax_wide() gives one row per period and one column per series", {
  data <- sample_data()
  expected <- frame(TIME_PERIOD = c("2026-Q2", "2026-Q3", "2026-08", "2026-09", "2026-10"),
                    M.QX.CPI_TOTAL = c(NA, NA, 104.2, 104.6, 105.1),
                    M.QX_N.CPI_FOOD = c(NA, NA, 108.9, NA, 109.7),
                    Q.QX_S.CPI_ENERGY = c(97.5, 99, NA, NA, NA))
  expect_identical(quax_wide(data), expected)
  # The same from the periods as dates, from a frame that lost its
  # attributes (given `key`), and from the message without its structure.
  expect_identical(quax_wide(sample_data(time = "start"))[-1], expected[-1])
  expect_identical(quax_wide(data[names(data)], key = c("FREQ", "REF_AREA", "INDICATOR")), expected)
  expect_identical(quax_wide(quax_data(quax_example("sdmx-data.xml"))), expected)
  expect_identical(names(quax_wide(sample_data(labels = TRUE), labels = TRUE)),
                   c("TIME_PERIOD", "Monthly, Quaxland, CPI_TOTAL", "Monthly, North, CPI_FOOD",
                     "Quarterly, South, CPI_ENERGY"))
  expect_identical(quax_wide(data, value = "OBS_STATUS")$M.QX.CPI_TOTAL, c(NA, NA, "A", "A", "P"))
  one <- data[data$REF_AREA == "QX", ]
  expect_identical(quax_wide(one, key = character()), frame(TIME_PERIOD = one$TIME_PERIOD, OBS_VALUE = one$OBS_VALUE))
  # Equal labels of different codes are told apart by their keys.
  twins <- data.frame(A = c("x", "y"), A_label = c("Same", "Same"), TIME_PERIOD = "2020", OBS_VALUE = 1:2)
  expect_identical(names(quax_wide(twins, TRUE, key = "A")), c("TIME_PERIOD", "Same (x)", "Same (y)"))

  expect_quax_error(quax_wide(data[names(data)]), "quax_error_argument", arg = "key")
  expect_quax_error(quax_wide(data, key = "NOPE"), "quax_error_argument", arg = "key")
  expect_quax_error(quax_wide(data, value = "NOPE"), "quax_error_argument", arg = "value")
  expect_quax_error(quax_wide(list()), "quax_error_argument", arg = "data")
  err <- expect_quax_error(quax_wide(data, key = "FREQ"), "quax_error_argument", arg = "data",
                           series = "M", rows = c(1L, 4L))
  expect_match(conditionMessage(err), "two observations of series M for period 2026-08 (rows 1 and 4)", fixed = TRUE)
})

test_that("quax_ts() gives a ts of one frequency from the earliest to the latest period", {
  data <- sample_data()
  monthly <- data[data$FREQ == "M", ]
  expect_identical(quax_ts(monthly),
                   stats::ts(matrix(c(104.2, 104.6, 105.1, 108.9, NA, 109.7), 3,
                                    dimnames = list(NULL, c("M.QX.CPI_TOTAL", "M.QX_N.CPI_FOOD"))),
                             start = c(2026, 8), frequency = 12))
  expect_identical(quax_ts(data[data$FREQ == "Q", ]), stats::ts(c(97.5, 99), start = c(2026, 2), frequency = 4))

  frame_of <- function(periods, year_start = NULL) {
    out <- data.frame(K = "k", TIME_PERIOD = periods, OBS_VALUE = seq_along(periods))
    if (!is.null(year_start)) out$REPORTING_YEAR_START_DAY <- year_start
    out
  }
  # Gaps are NA; each form of a frequency; a reporting year that starts in July.
  cases <- list(
    list(c("2020-Q4", "2020-Q1"), c(2, NA, NA, 1), c(2020, 1), 4),
    list(c("2020Q1", "2020-Q2"), 1:2, c(2020, 1), 4),
    list(c("2019", "2021-A1"), c(1, NA, 2), c(2019, 1), 1),
    list(c("2020-S2", "2021-S1"), 1:2, c(2020, 2), 2),
    list(c("2020-T3", "2021-T1"), 1:2, c(2020, 3), 3),
    list(c("2020-01", "2020-M03"), c(1, NA, 2), c(2020, 1), 12),
    list(list(c("2001-Q1", "2001-Q3"), "--07-01"), c(1, NA, 2), c(2001, 3), 4),
    list(list(c("2001-A1", "2002-A1"), "--07-01"), 1:2, 2001.5, 1)
  )
  for (case in cases) {
    input <- if (is.list(case[[1]])) frame_of(case[[1]][[1]], case[[1]][[2]]) else frame_of(case[[1]])
    expected <- stats::ts(as.integer(case[[2]]), start = case[[3]], frequency = case[[4]])
    expect_identical(quax_ts(input, key = "K"), expected, label = paste(unlist(case[[1]]), collapse = " "))
  }

  refused <- list(
    list(cbind(data, K = data$INDICATOR), "mixes quarters (\"2026-Q2\") and months (\"2026-08\")"),
    list(frame_of(c("2020-W01", "2020-W02")), "has weeks (\"2020-W01\")"),
    list(frame_of(c("2020-01-01", "2020-01-02")), "has days (\"2020-01-01\")"),
    list(frame_of("2020-01-01T00:00:00"), "has dates and times"),
    list(frame_of("2020-01/P1M"), "has time ranges"),
    list(frame_of("2020-M13"), "has values that are no periods"),
    list(frame_of(c("2020-Q1", "2020Q1")), "writes one period in two ways, \"2020-Q1\" and \"2020Q1\""),
    list(frame_of("2020-Q1", "--04-06"), "starts on 2020-04-06, not on the first of a month"),
    list(frame_of(c("2020-Q1", "2021-Q1"), c("--01-01", "--02-01")), "do not fall on one calendar"),
    list(frame_of(c("2020", "2021"))[0, ], "no observations")
  )
  for (case in refused) {
    err <- suppressWarnings(expect_quax_error(quax_ts(case[[1]], key = "K"), "quax_error_argument", arg = "data"))
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
  }
  expect_quax_error(quax_ts(sample_data(time = "start")), "quax_error_argument", arg = "data")
  expect_quax_error(quax_ts(monthly, value = "OBS_STATUS"), "quax_error_argument", arg = "value")
})

test_that("quax_plot() draws one line per series and returns the wide table", {
  png_file <- withr::local_tempfile(fileext = ".png")
  grDevices::png(png_file)
  on.exit(grDevices::dev.off(), add = TRUE)
  data <- sample_data(labels = TRUE)
  expect_silent(wide <- withVisible(quax_plot(data)))
  expect_false(wide$visible)
  expect_identical(names(wide$value), names(quax_wide(data, labels = TRUE)))
  expect_message(quax_plot(data, max_series = 2, labels = FALSE), "Plotting the first 2 of 3 series: 1 left out",
                 fixed = TRUE)
  expect_silent(quax_plot(sample_data(time = "both"), main = "Prices", ylab = "Index"))
  expect_quax_error(quax_plot(data, value = "OBS_STATUS"), "quax_error_argument", arg = "value")
  expect_quax_error(quax_plot(data, max_series = 0), "quax_error_argument", arg = "max_series")
  grDevices::dev.off()
  on.exit()
  expect_gt(file.size(png_file), 1000)
})

test_that("real messages: wide tables of every frequency, and a ts of each", {
  exr <- quax_data(data_corpus_file("sdmx-ml-v2_1/structured/ecb_exr_ng_ts.xml"),
                   structure = data_corpus_file("sdmx-ml-v2_1/ecb_exr_ng_full.xml"))
  rates <- quax_ts(exr)
  expect_identical(stats::tsp(rates), c(2010 + 7 / 12, 2010 + 9 / 12, 12))
  expect_identical(colnames(rates), c("M.CHF.EUR.SP00.E", "M.GBP.EUR.SP00.E", "M.JPY.EUR.SP00.E", "M.USD.EUR.SP00.E"))
  expect_identical(as.vector(rates[, "M.USD.EUR.SP00.E"]), exr$OBS_VALUE[exr$CURRENCY == "USD"])

  # Daily, monthly, quarterly, half-yearly and annual series in one message.
  many <- quax_data(data_corpus_file("dlstats/ecb-data-specific-2.1.xml"),
                    structure = data_corpus_file("dlstats/ecb-datastructure-2.1.xml"))
  wide <- quax_wide(many)
  expect_identical(dim(wide), c(length(unique(many$TIME_PERIOD)), 11L))
  expect_identical(sum(!is.na(as.matrix(wide[-1]))), sum(!is.na(many$OBS_VALUE)))
  starts <- quax_period(wide$TIME_PERIOD)
  expect_false(is.unsorted(starts))
  for (freq in c("A", "H", "Q", "M")) {
    one <- quax_ts(many[many$FREQ == freq, ])
    expect_identical(sum(!is.na(one)), sum(!is.na(many$OBS_VALUE[many$FREQ == freq])), label = freq)
  }
  expect_quax_error(quax_ts(many), "quax_error_argument", arg = "data")
})
