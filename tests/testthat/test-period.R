# quax_period(): every form SDMX writes a period in, both sides, reporting
# years, time zones, the values that are no periods, and columns of mixed
# frequencies; each distinct value is converted once, whatever the vector.

test_that("every form of a period gives its first and last day", {
  cases <- list(
    # Gregorian: year, month (leap years and centuries), day.
    c("2020", "2020-01-01", "2020-12-31"),
    c("2020-02", "2020-02-01", "2020-02-29"),
    c("2019-02", "2019-02-01", "2019-02-28"),
    c("1900-02", "1900-02-01", "1900-02-28"),
    c("2000-02", "2000-02-01", "2000-02-29"),
    c("1969-12-31", "1969-12-31", "1969-12-31"),
    # Reporting periods of the calendar year.
    c("2020-A1", "2020-01-01", "2020-12-31"),
    c("2020-S2", "2020-07-01", "2020-12-31"),
    c("2020-T2", "2020-05-01", "2020-08-31"),
    c("2020-Q1", "2020-01-01", "2020-03-31"),
    c("2020-Q4", "2020-10-01", "2020-12-31"),
    c("2020-M02", "2020-02-01", "2020-02-29"),
    c("2020-M12", "2020-12-01", "2020-12-31"),
    # ISO weeks: Monday to Sunday, week 1 holds the first Thursday.
    c("2020-W01", "2019-12-30", "2020-01-05"),
    c("2020-W53", "2020-12-28", "2021-01-03"),
    c("2021-W01", "2021-01-04", "2021-01-10"),
    c("2015-W53", "2015-12-28", "2016-01-03"),
    c("2020-D060", "2020-02-29", "2020-02-29"),
    c("2020-D366", "2020-12-31", "2020-12-31"),
    c("2019-D365", "2019-12-31", "2019-12-31"),
    # Without the hyphen, as 2.0 messages and some services write them.
    c("2020A1", "2020-01-01", "2020-12-31"),
    c("2020S1", "2020-01-01", "2020-06-30"),
    c("2020T3", "2020-09-01", "2020-12-31"),
    c("2020Q1", "2020-01-01", "2020-03-31"),
    c("2020M01", "2020-01-01", "2020-01-31"),
    c("2020W01", "2019-12-30", "2020-01-05"),
    c("2020D001", "2020-01-01", "2020-01-01"),
    # Ranges of whole days: end = start + duration - 1 day.
    c("2020-01-01/P1M", "2020-01-01", "2020-01-31"),
    c("2020/P1Y", "2020-01-01", "2020-12-31"),
    c("2020-03/P2W", "2020-03-01", "2020-03-14"),
    c("2020-01-31/P1M", "2020-01-31", "2020-02-28"),
    c("2019-12-01/P1Y2M10D", "2019-12-01", "2021-02-10"),
    # A time zone after a date is read and left aside; blanks around a value too.
    c("2020-01-15Z", "2020-01-15", "2020-01-15"),
    c("2020-Q1+01:00", "2020-01-01", "2020-03-31"),
    c("2020-05:00", "2020-01-01", "2020-12-31"),
    c(" 2020-Q2\n", "2020-04-01", "2020-06-30")
  )
  x <- vapply(cases, `[[`, "", 1L)
  start <- quax_period(x)
  end <- quax_period(x, "end")
  expect_s3_class(start, "Date")
  expect_identical(format(start), vapply(cases, `[[`, "", 2L))
  expect_identical(format(end), vapply(cases, `[[`, "", 3L))
  # One value at a time gives the same.
  for (case in cases) expect_identical(format(quax_period(case[[1]], "end")), case[[3]], label = case[[1]])
})

test_that("a time of day makes the result POSIXct in UTC, ranges ending a second early", {
  cases <- list(
    c("2020-01-15T10:30:00", "2020-01-15 10:30:00.00", "2020-01-15 10:30:00.00"),
    c("2020-01-15T10:30:00Z", "2020-01-15 10:30:00.00", "2020-01-15 10:30:00.00"),
    c("2020-01-15T10:30:00+02:00", "2020-01-15 08:30:00.00", "2020-01-15 08:30:00.00"),
    c("2020-01-15T00:30:00+02:00", "2020-01-14 22:30:00.00", "2020-01-14 22:30:00.00"),
    c("2020-01-15T10:30:00.25-01:30", "2020-01-15 12:00:00.25", "2020-01-15 12:00:00.25"),
    c("2020-01-15T24:00:00", "2020-01-16 00:00:00.00", "2020-01-16 00:00:00.00"),
    c("2020-01-01T00:00:00/P2M", "2020-01-01 00:00:00.00", "2020-02-29 23:59:59.00"),
    c("2020-01-01/PT12H", "2020-01-01 00:00:00.00", "2020-01-01 11:59:59.00"),
    c("2020-01-01T06:00:00Z/PT1H30M", "2020-01-01 06:00:00.00", "2020-01-01 07:29:59.00"),
    # Whole days beside them: their first and last seconds.
    c("2020-Q1", "2020-01-01 00:00:00.00", "2020-03-31 23:59:59.00"),
    c("2020", "2020-01-01 00:00:00.00", "2020-12-31 23:59:59.00")
  )
  x <- vapply(cases, `[[`, "", 1L)
  # The day-only values both before and after the first time of day.
  for (x in list(x, rev(x))) {
    start <- quax_period(x)
    end <- quax_period(x, "end")
    expect_s3_class(start, "POSIXct")
    expect_identical(attr(start, "tzone"), "UTC")
    found <- cbind(x, format(start, "%Y-%m-%d %H:%M:%OS2"), format(end, "%Y-%m-%d %H:%M:%OS2"))
    expected <- do.call(rbind, cases)[match(x, vapply(cases, `[[`, "", 1L)), ]
    expect_identical(unname(found), unname(expected))
  }
})

test_that("reporting periods count from the reporting year's start", {
  cases <- list(
    c("2001-A1", "2001-07-01", "2002-06-30"),
    c("2001-S2", "2002-01-01", "2002-06-30"),
    c("2001-Q1", "2001-07-01", "2001-09-30"),
    c("2001-Q4", "2002-04-01", "2002-06-30"),
    c("2001-T1", "2001-07-01", "2001-10-31"),
    c("2001-M12", "2002-06-01", "2002-06-30"),
    # 1 July 2001 is a Sunday: the first Thursday on or after it is 5 July.
    c("2001-W01", "2001-07-02", "2001-07-08"),
    c("2001-W52", "2002-06-24", "2002-06-30"),
    c("2001-D001", "2001-07-01", "2001-07-01"),
    c("2003-D366", "2004-06-30", "2004-06-30"),
    # Gregorian periods keep the calendar.
    c("2001", "2001-01-01", "2001-12-31"),
    c("2001-07", "2001-07-01", "2001-07-31")
  )
  x <- vapply(cases, `[[`, "", 1L)
  expect_identical(format(quax_period(x, year_start = "--07-01")), vapply(cases, `[[`, "", 2L))
  expect_identical(format(quax_period(x, "end", year_start = "--07-01")), vapply(cases, `[[`, "", 3L))
  # Recycled along x: one value with several year starts, NA the calendar year.
  starts <- c("--07-01", "--04-01", NA, "--01-01")
  expect_identical(format(quax_period(rep("2020-Q1", 4), year_start = starts)),
                   c("2020-07-01", "2020-04-01", "2020-01-01", "2020-01-01"))
  # 2001-07-01 to 2002-06-30 has 365 days and 52 weeks.
  expect_warning(quax_period(c("2001-D366", "2001-W53"), year_start = "--07-01"),
                 "\"2001-D366\" (year start \"--07-01\")", fixed = TRUE, class = "quax_warning_period")
})

test_that("what is no period is NA, with one warning that counts and quotes", {
  invalid <- c("2020-M13", "2020-Q5", "2019-W53", "2021-D366", "W99", "2006_2008", "text", "", "2020-M1",
               "2020-Q0", "2020-W00", "2020-D000", "2020-S3", "2020-T4", "2020-A2", "2020-02-30", "2020-13",
               "20201", "2020-01-01T25:00:00", "2020-01-01T10:30", "2020-01-01T10:30:00+15:00",
               "2020-01-01/P", "2020-01-01/PT", "2020-01-01/P0D", "2020-01-01/-P1M", "2020-01-01/P1.5M",
               "2020-01-01/P1W2D", "2020-Q1/P3M", "2020-q1", "\u00e9t\u00e9")
  x <- c("2020-Q1", invalid, invalid[1:3], NA)
  w <- expect_warning(start <- quax_period(x), class = "quax_warning_period")
  expect_identical(is.na(start), c(FALSE, rep(TRUE, length(invalid) + 4L)))
  expect_identical(w$count, length(invalid) + 3)
  expect_identical(w$values, invalid[1:5])
  expect_identical(conditionMessage(w), paste0(
    "33 values are not SDMX time periods and give NA: ",
    "\"2020-M13\", \"2020-Q5\", \"2019-W53\", \"2021-D366\", \"W99\", ..."))
  expect_warning(quax_period("2020-Q5"), "1 value is not an SDMX time period and gives NA: \"2020-Q5\".",
                 fixed = TRUE)
  # Missing in, missing out, silently.
  expect_no_warning(expect_identical(quax_period(c(NA, "2020")), as.Date(c(NA, "2020-01-01"))))
  expect_identical(quax_period(NA), as.Date(NA))
  expect_identical(quax_period(character()), as.Date(character()))
})

test_that("a column of mixed frequencies converts value by value", {
  x <- c(a = "2020", b = "2020-Q2", c = "2020-M03", d = "2020-W10", e = "2020-03-04", f = "2020-S2",
         g = "2020-03-04/P1W")
  expect_identical(quax_period(x), as.Date(c(a = "2020-01-01", b = "2020-04-01", c = "2020-03-01",
                                            d = "2020-03-02", e = "2020-03-04", f = "2020-07-01",
                                            g = "2020-03-04")))
  expect_identical(quax_period(factor(x), "end"),
                   as.Date(c("2020-12-31", "2020-06-30", "2020-03-31", "2020-03-08", "2020-03-04",
                             "2020-12-31", "2020-03-10")))
})

test_that("weeks and days agree with the C library's calendar on every day of 60 years", {
  days <- seq(as.Date("1980-01-01"), as.Date("2039-12-31"), by = "day")
  monday <- days - (as.integer(format(days, "%u")) - 1L)
  weeks <- paste0(format(days, "%G"), "-W", format(days, "%V"))
  expect_identical(quax_period(weeks), monday)
  expect_identical(quax_period(weeks, "end"), monday + 6)
  expect_identical(quax_period(paste0(format(days, "%Y"), "-D", format(days, "%j"))), days)
  expect_identical(quax_period(format(days, "%Y-%m")), as.Date(format(days, "%Y-%m-01")))
})

test_that("each distinct value is converted once, whatever the vector holds", {
  values <- c("2020-Q1", "2020-M07", "2019-W53", "2020", NA, "2020-01-15T10:00:00Z")
  # Runs of one value and values that change on every row.
  x <- c(rep(values, each = 2500), rep(values, times = 2500))
  expected <- suppressWarnings(quax_period(values, "end"))
  w <- expect_warning(found <- quax_period(x, "end"), class = "quax_warning_period")
  expect_identical(found, expected[match(x, values)])
  expect_identical(w$count, 5000)

  # Past the 2^20 distinct values the table keeps, values are parsed where
  # they stand; those kept are still found.
  seconds <- seq_len(1200000) - 1
  instants <- sprintf("2020-01-%02dT%02d:%02d:%02dZ", seconds %/% 86400 + 1, seconds %/% 3600 %% 24,
                      seconds %/% 60 %% 60, seconds %% 60)
  again <- c(instants, instants[c(1, 2^20, 2^20 + 1, 1200000)])
  expect_identical(as.numeric(quax_period(again, "end")),
                   as.numeric(as.POSIXct("2020-01-01", tz = "UTC")) + c(seconds, seconds[c(1, 2^20, 2^20 + 1, 1200000)]))
})

test_that("arguments are checked", {
  expect_quax_error(quax_period(2020), "quax_error_argument", arg = "x")
  expect_quax_error(quax_period("2020", side = "middle"), "quax_error_argument", arg = "side")
  expect_quax_error(quax_period("2020", year_start = "07-01"), "quax_error_argument", arg = "year_start")
  expect_quax_error(quax_period("2020", year_start = "--02-30"), "quax_error_argument", arg = "year_start")
  expect_quax_error(quax_period(c("2020", "2021", "2022"), year_start = c("--07-01", "--01-01")),
                    "quax_error_argument", arg = "year_start")
  expect_identical(quax_period("2020-A1", year_start = "--02-29"), as.Date("2020-02-29"))
  expect_identical(quax_period("2021-A1", "end", year_start = "--02-29"), as.Date("2022-02-27"))
})
