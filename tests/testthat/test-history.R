# quax_data(history = TRUE): each row's action and validity, from its data
# set, the header, or an SDMX 3 series or observation; and the warning when
# rows to delete would pass unmarked.

# Three data sets of one series each: a Replace valid from a date with its
# own reporting start, a Delete valid until a date, and one that says
# nothing, so the header's action and reporting period apply.
history_sets <- list(
  list(attrs = ' action="Replace" validFromDate="2024-01-10T10:00:00Z" reportingBeginDate="2023-Q4"',
       obs = list(data_obs("2024-01", "1"), data_obs("2024-02", "2"))),
  list(attrs = ' action="Delete" validToDate="2024-02-01T00:00:00Z"', obs = list(data_obs("2024-01"))),
  list(attrs = "", obs = list(data_obs("2024-02", "2.5")))
)

history_message <- function(format, sets = history_sets) {
  header <- sub("</m:Header>", paste0("<m:DataSetAction>Replace</m:DataSetAction>",
                                      "<m:ReportingBegin>2024-Q1</m:ReportingBegin></m:Header>"),
                header_of("2.1"), fixed = TRUE)
  bodies <- vapply(sets, function(set) {
    # A set without `obs` holds no series at all.
    body <- if (is.null(set$obs)) "" else series_xml(format, list(data_series(c(FREQ = "M"), set$obs)))
    sprintf("<m:DataSet%s%s>%s</m:DataSet>", if (format == "gen21") ' structureRef="S1"' else ' xmlns:ss="urn:ss" ss:structureRef="S1"',
            set$attrs, body)
  }, "")
  text <- data_message(format, "", header = header)
  sub("<m:DataSet[^>]*></m:DataSet>", paste(bodies, collapse = ""), text)
}

test_that("history = TRUE adds each row's action and validity after the other columns, rows in message order", {
  expected <- frame(
    FREQ = rep("M", 4L), TIME_PERIOD = c("2024-01", "2024-02", "2024-01", "2024-02"),
    OBS_VALUE = c(1, 2, NA, 2.5),
    ACTION = c("Replace", "Replace", "Delete", "Replace"),
    VALID_FROM = c("2024-01-10T10:00:00Z", "2024-01-10T10:00:00Z", NA, NA),
    VALID_TO = c(NA, NA, "2024-02-01T00:00:00Z", NA),
    REPORTING_BEGIN = c("2023-Q4", "2023-Q4", "2024-Q1", "2024-Q1"))
  for (format in c("ss21", "gen21")) {
    expect_identical(plain_frame(quax_data(history_message(format), history = TRUE)), expected, info = format)
  }
  # With the structure the history columns still come last.
  aligned <- quax_data(history_message("ss21"), structure = structure_30(dims = "FREQ"), history = TRUE)
  expect_identical(names(aligned)[-(1:4)], c("ACTION", "VALID_FROM", "VALID_TO", "REPORTING_BEGIN"))

  # Neither the data sets nor the header give a reporting period: no such
  # columns; the validity columns are always there.
  plain <- data_message("ss21", series_xml("ss21", list(data_series(c(FREQ = "M"), list(data_obs("2024-01", "1"))))))
  expect_identical(plain_frame(quax_data(plain, history = TRUE)),
                   frame(FREQ = "M", TIME_PERIOD = "2024-01", OBS_VALUE = 1, ACTION = NA_character_,
                         VALID_FROM = NA_character_, VALID_TO = NA_character_))
  expect_error(quax_data(plain, history = NA), class = "quax_error_argument")
})

test_that("an SDMX 3 series' or observation's action is the row's, before its data set's", {
  series <- '<Series FREQ="M" action="Delete"><Obs TIME_PERIOD="2024-01"/><Obs TIME_PERIOD="2024-02" action="Append"/></Series>'
  msg <- data_message("ss30", paste0(series, '<Series FREQ="A"><Obs TIME_PERIOD="2024" OBS_VALUE="3"/></Series>'),
                      dataset_attrs = ' action="Replace" validFrom="2024-03-01T00:00:00Z"')
  got <- quax_data(msg, history = TRUE)
  expect_identical(got$ACTION, c("Delete", "Append", "Replace"))
  expect_identical(got$VALID_FROM, rep("2024-03-01T00:00:00Z", 3L))
  expect_false("action" %in% names(got))
  # Without history the attribute stays a column of its own, and the
  # series to delete is announced.
  expect_warning(plain <- quax_data(msg), class = "quax_warning_delete")
  expect_identical(plain$action, c("Delete", "Append", NA))
  expect_false("validFrom" %in% names(plain))
})

test_that("rows to delete in a table without history give a warning that names history = TRUE", {
  expect_warning(quax_data(history_message("ss21")), "history = TRUE", class = "quax_warning_delete")
  expect_no_warning(quax_data(history_message("ss21"), history = TRUE))
  # A Delete data set without series deletes nothing that the table holds;
  # one whose series has no observations deletes that series, whose key is
  # a row of the table.
  empty_delete <- history_sets
  empty_delete[[2]]["obs"] <- list(NULL)
  expect_no_warning(quax_data(history_message("gen21", empty_delete)))
  empty_delete[[2]]$obs <- list()
  expect_warning(out <- quax_data(history_message("gen21", empty_delete)), class = "quax_warning_delete")
  expect_identical(out$TIME_PERIOD, c("2024-01", "2024-02", NA, "2024-02"))
  # SDMX-CSV 2.0 gives the action by letter.
  csv <- paste0("STRUCTURE,STRUCTURE_ID,ACTION,FREQ,TIME_PERIOD,OBS_VALUE\n",
                "dataflow,QX:DF(1.0),D,M,2024-01,\ndataflow,QX:DF(1.0),R,M,2024-02,2\n")
  expect_warning(quax_data(csv), class = "quax_warning_delete")
  expect_identical(quax_data(csv, history = TRUE)$ACTION, c("Delete", "Replace"))
})

test_that("the history of real messages with several data sets and actions", {
  root <- c("../../../shared/sdmx-data-corpus", "../../shared/sdmx-data-corpus")
  root <- root[dir.exists(root)]
  if (!length(root)) skip("the shared SDMX data corpus is not present")
  read <- function(file, ...) quax_data(file.path(root[[1]], file), history = TRUE, ...)
  cases <- list(
    # Two data sets, one per data structure, in message order.
    list("pysdmx/multiple_structures.xml", action = rep("Replace", 4L), from = rep(NA, 4L),
         check = function(d) expect_identical(is.na(d$PARTY), c(FALSE, FALSE, TRUE, TRUE))),
    list("sdmx-test-data/M.USD.EUR.SP00.A.xml", action = "Replace", from = "2020-01-16T08:16:20.341+01:00"),
    # An empty Delete data set, then a Replace one.
    list("sdmxthon/two_actions_delete_first.xml", action = "Replace", from = NA),
    # The data set says nothing: the header's DataSetAction applies.
    list("sdmxthon/test_ecb_xs.xml", action = "Replace", from = "2020-12-10T11:24:39"),
    list("jsdmx/xml_3.0_data_query_obs.xml", action = "Information", from = "2022-05-17T10:11:16Z",
         check = function(d) expect_identical(unique(d$VALID_TO), "2023-06-17T11:10:16Z")),
    list("sdmx-test-data/example-10.csv", action = c("Append", "Replace"), from = c(NA, NA)),
    list("sdmx-test-data/example-16.csv", action = c("Delete", "Delete"), from = c(NA, NA))
  )
  for (case in cases) {
    got <- read(case[[1]])
    expect_identical(unique(got$ACTION), unique(case$action), info = case[[1]])
    expect_identical(unique(got$VALID_FROM), unique(as.character(case$from)), info = case[[1]])
    if (!is.null(case$check)) case$check(got)
  }
  expect_no_warning(quax_data(file.path(root[[1]], "sdmxthon/two_actions_delete_first.xml")))
  expect_warning(quax_data(file.path(root[[1]], "sdmx-test-data/example-16.csv")), class = "quax_warning_delete")
})
