# quax_data() on SDMX-ML: every format gives the same table, the values of
# every level land on the right rows, and whatever is not a data message is
# refused with its class.

basic_series <- list(
  data_series(c(FREQ = "M", REF_AREA = "A"), list(
    data_obs("2020-01", "1.5", c(OBS_STATUS = "A")),
    data_obs("2020-02", "2.25"))),
  data_series(c(FREQ = "M", REF_AREA = "B"), list(data_obs("2020-01", "-3", c(OBS_STATUS = "E"))))
)
basic_frame <- frame(FREQ = c("M", "M", "M"), REF_AREA = c("A", "A", "B"),
                     TIME_PERIOD = c("2020-01", "2020-02", "2020-01"), OBS_VALUE = c(1.5, 2.25, -3),
                     OBS_STATUS = c("A", NA, "E"))

test_that("every SDMX-ML format gives the same table", {
  for (format in data_formats) {
    msg <- data_message(format, series_xml(format, basic_series))
    expect_identical(plain_frame(quax_data(msg)), basic_frame, label = format)
  }
})

test_that("the columns are plain R vectors that share nothing", {
  x <- plain_frame(quax_data(data_message("ss21", series_xml("ss21", basic_series))))
  expect_identical(vapply(x, typeof, ""), c(FREQ = "character", REF_AREA = "character",
                                            TIME_PERIOD = "character", OBS_VALUE = "double",
                                            OBS_STATUS = "character"))
  expect_identical(unname(lapply(x, attributes)), rep(list(NULL), 5))
  # Written exactly as R writes the plain frame, so that reading them back
  # needs nothing of this package.
  expect_identical(serialize(x, NULL), serialize(basic_frame, NULL))
  expect_identical(unserialize(serialize(x, NULL)), basic_frame)
  # The series' columns take their values from one table: a change to one
  # column, or to a copy, reaches no other.
  y <- x
  y$REF_AREA[2] <- "Z"
  y$OBS_STATUS[c(1, 3)] <- c("P", NA)
  expect_identical(x, basic_frame)
  expect_identical(y$REF_AREA, c("A", "Z", "B"))
  expect_identical(y$OBS_STATUS, c("P", NA, NA))
  expect_identical(y$FREQ, basic_frame$FREQ)
})

test_that("a long series gives every row its value, from its observation or else its series", {
  # 80,000 observations of one series: the periods are all new, so the
  # reader keeps them as text once a block of rows has shown it; OBS_STATUS
  # is given by the first observations only (the series' value stands for
  # the others); NOTE is new on each row that has one, and turns to text
  # too, its rows without one NA.
  n <- 80000L
  i <- seq_len(n)
  period <- sprintf("P%06d", i)
  status <- ifelse(i <= 10L, c("A", "E")[i %% 2L + 1L], NA)
  note <- ifelse(i %% 7L == 0L, NA, sprintf("n%d&amp;%d", i, i %% 3L))
  obs <- paste0('<Obs TIME_PERIOD="', period, '" OBS_VALUE="', i, '"',
                ifelse(is.na(status), "", paste0(' OBS_STATUS="', status, '"')),
                ifelse(is.na(note), "", paste0(' NOTE="', note, '"')), "/>", collapse = "")
  series <- paste0('<Series FREQ="D" OBS_STATUS="S">', obs, '</Series><Series FREQ="M">',
                   '<Obs TIME_PERIOD="P000001" OBS_VALUE="1"/></Series>')
  x <- plain_frame(quax_data(data_message("ss21", series)))
  expect_identical(x, frame(FREQ = c(rep("D", n), "M"), OBS_STATUS = c(ifelse(is.na(status), "S", status), NA),
                            TIME_PERIOD = c(period, "P000001"), OBS_VALUE = as.double(c(i, 1L)),
                            NOTE = c(sub("&amp;", "&", note, fixed = TRUE), NA)))
  expect_identical(serialize(x, NULL), serialize(unserialize(serialize(x, NULL)), NULL))
})

test_that("data frames outlive the package's library: unloaded, collected, loaded again", {
  # Nothing in a result refers to the library, so unloading it (as a
  # reinstall or a developer's reload does) leaves the frames whole, and
  # the collections that follow have nothing of it to call.
  child <- r"(
    small <- quax_data(quax_example("sdmx-data.xml"))
    n <- 70000L
    obs <- paste0('<Obs TIME_PERIOD="P', seq_len(n), '" OBS_VALUE="1" OBS_STATUS="A"/>', collapse = "")
    long <- quax_data(paste0('<m:StructureSpecificData xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message">',
                             '<m:DataSet><Series FREQ="D">', obs, '</Series></m:DataSet></m:StructureSpecificData>'))
    copies <- lapply(list(small, long), function(d) { d[] <- lapply(d, function(x) x[seq_along(x)]); d })
    path <- getNamespaceInfo("QUAXdata", "path")
    unloadNamespace("QUAXdata")
    library.dynam.unload("QUAXdata", path)
    cat("unloaded", !"QUAXdata" %in% names(getLoadedDLLs()), "\n")
    for (i in 1:3) invisible(gc(full = TRUE))
    saved <- tempfile()
    saveRDS(list(small, long), saved)
    cat("usable", identical(list(small, long), copies), identical(readRDS(saved), copies),
        identical(unique(long$TIME_PERIOD), paste0("P", seq_len(n))), "\n")
    library(QUAXdata, lib.loc = dirname(path))
    cat("loaded again", identical(quax_data(quax_example("sdmx-data.xml")), small), identical(small, copies[[1]]), "\n")
  )"
  run <- run_in_fresh_r(strsplit(child, "\n")[[1]], timeout = 120)
  expect_identical(run$out, c("unloaded TRUE ", "usable TRUE TRUE TRUE ", "loaded again TRUE TRUE "),
                   info = paste(run$err, collapse = "\n"))
})

# The outcome of reading `bytes` by every route quax_data() takes: a table, or
# the error's class and message. A string holds the same bytes twice: as R
# reads them from a file (no encoding marked) and marked as "bytes".
data_all_ways <- function(bytes) {
  dir <- withr::local_tempdir()
  plain <- file.path(dir, "same.xml")
  writeBin(bytes, plain)
  packed <- function(path, open) {
    con <- open(path, "wb")
    writeBin(bytes, con)
    close(con)
    path
  }
  string <- rawToChar(bytes)
  routes <- list(path = plain, gzip = packed(file.path(dir, "same.data"), gzfile),
                 xz = packed(file.path(dir, "same"), xzfile), raw = bytes, string = string,
                 bytes_string = `Encoding<-`(string, "bytes"),
                 file_url = paste0("file://", normalizePath(plain)))
  lapply(routes, function(x) {
    tryCatch(plain_frame(quax_data(x)), error = function(e) list(class(e)[[1]], conditionMessage(e)))
  })
}

test_that("the same bytes give the same table from every route, in any locale", {
  message_with <- function(value, declaration = "") {
    series <- list(data_series(c(FREQ = "M"), list(data_obs("2020-01", "1.5", c(NOTE = value)))))
    msg <- data_message("ss21", series_xml("ss21", series))
    if (!is.raw(value)) return(charToRaw(paste0(declaration, msg)))
    # Bytes spliced in where the value stands.
    parts <- strsplit(data_message("ss21", series_xml("ss21", list(data_series(c(FREQ = "M"), list(
      data_obs("2020-01", "1.5", c(NOTE = "@@"))))))), "@@", fixed = TRUE)[[1]]
    c(charToRaw(paste0(declaration, parts[[1]])), value, charToRaw(parts[[2]]))
  }
  cafe <- enc2utf8("caf\u00e9")
  note <- function(value) frame(FREQ = "M", TIME_PERIOD = "2020-01", OBS_VALUE = 1.5, NOTE = value)
  long <- strrep("x", 40000)
  cases <- list(
    list("a small message", charToRaw(data_message("ss21", series_xml("ss21", basic_series))), basic_frame),
    # Over 32 KiB without a tag end: parsed again on a worker thread.
    list("a start tag longer than 32 KiB", message_with(long), note(long)),
    list("UTF-8 without a declaration", message_with(charToRaw(cafe)), note(cafe)),
    list("Latin-1 that says so", message_with(as.raw(c(0x63, 0x61, 0x66, 0xe9)),
                                              '<?xml version="1.0" encoding="ISO-8859-1"?>'), note(cafe)),
    list("bytes that are no UTF-8", message_with(as.raw(c(0xff, 0xfe))), "quax_error_xml"),
    list("a message cut short", head(charToRaw(data_message("ss21", series_xml("ss21", basic_series))), -30),
         "quax_error_xml")
  )
  for (locale in c("current", "C")) {
    for (case in cases) {
      label <- paste(case[[1]], locale)
      results <- if (locale == "C") {
        withr::with_locale(c(LC_CTYPE = "C"), data_all_ways(case[[2]]))
      } else {
        data_all_ways(case[[2]])
      }
      for (route in names(results)[-1]) expect_identical(results[[route]], results$path, label = paste(label, route))
      if (is.data.frame(case[[3]])) {
        expect_identical(results$path, case[[3]], label = label)
      } else {
        expect_identical(results$path[[1]], case[[3]], label = label)
        expect_match(results$path[[2]], "^Invalid XML: ", label = label)
      }
    }
  }
  expect_error(quax_data(file.path(tempdir(), "no-such.xml")), class = "quax_error_file")
})

test_that("a string marked UTF-8 or Latin-1 is read as the text it holds", {
  msg <- function(value, declaration) {
    paste0(declaration, data_message("ss21", series_xml("ss21", list(data_series(c(FREQ = "M"), list(
      data_obs("2020-01", "1.5", c(NOTE = value))))))))
  }
  cafe <- enc2utf8("caf\u00e9")
  expected <- frame(FREQ = "M", TIME_PERIOD = "2020-01", OBS_VALUE = 1.5, NOTE = cafe)
  # A marked string is UTF-8 once R has it, whatever its declaration says.
  utf8 <- msg(cafe, '<?xml version="1.0" encoding="ISO-8859-1"?>')
  latin1 <- iconv(msg(cafe, ""), "UTF-8", "latin1")
  expect_identical(Encoding(c(utf8, latin1)), c("UTF-8", "latin1"))
  expect_identical(plain_frame(quax_data(utf8)), expected)
  expect_identical(plain_frame(quax_data(latin1)), expected)
})

test_that("group, data-set, series and observation values: the most specific wins", {
  # UNIT: data set "EUR", group of REF_AREA=A "USD", series B "GBP", one
  # observation "JPY". TITLE only in a group matching no series still
  # gives a column; a value written "" stays "".
  series <- list(
    data_series(c(FREQ = "M", REF_AREA = "A"), list(data_obs("1", "1"), data_obs("2", "2", c(UNIT = "JPY")))),
    data_series(c(FREQ = "M", REF_AREA = "B"), list(data_obs("1", "3")), attrs = c(UNIT = "GBP")),
    data_series(c(FREQ = "M", REF_AREA = "C"), list(data_obs("1", "4", c(NOTE = ""))))
  )
  expected <- frame(FREQ = rep("M", 4), REF_AREA = c("A", "A", "B", "C"), TIME_PERIOD = c("1", "2", "1", "1"),
                    OBS_VALUE = c(1, 2, 3, 4), DECIMALS = rep("2", 4),
                    UNIT = c("USD", "JPY", "GBP", "EUR"), TITLE = rep(NA_character_, 4),
                    NOTE = c(NA, NA, NA, ""))
  ss_groups <- paste0('<Group xsi:type="ns1:AreaGroup" REF_AREA="A" UNIT="USD"/>',
                      '<Group type="Other" REF_AREA="Z" TITLE="none"/>')
  ss <- data_message("ss21", paste0(ss_groups, series_xml("ss21", series)),
                     dataset_attrs = ' DECIMALS="2" UNIT="EUR" ss:dataScope="DataStructure" action="Replace"')
  expect_identical(plain_frame(quax_data(ss)), expected)

  generic_groups <- paste0(
    '<g:Group type="AreaGroup"><g:GroupKey><g:Value id="REF_AREA" value="A"/></g:GroupKey>',
    '<g:Attributes><g:Value id="UNIT" value="USD"/></g:Attributes></g:Group>',
    '<g:Group type="Other"><g:GroupKey><g:Value id="REF_AREA" value="Z"/></g:GroupKey>',
    '<g:Attributes><g:Value id="TITLE" value="none"/></g:Attributes></g:Group>')
  gen <- data_message("gen21", paste0(
    '<g:Attributes><g:Value id="DECIMALS" value="2"/><g:Value id="UNIT" value="EUR"/></g:Attributes>',
    generic_groups, series_xml("gen21", series)))
  expect_identical(plain_frame(quax_data(gen)), expected)
})

test_that("a group applies only to the series of its own data set; several data sets follow each other", {
  one <- paste0('<Group REF_AREA="A" UNIT="USD"/>',
                series_xml("ss21", list(data_series(c(REF_AREA = "A"), list(data_obs("1", "1"))))))
  two <- series_xml("ss21", list(data_series(c(REF_AREA = "A"), list(data_obs("1", "2"), data_obs("2", "3")))))
  msg <- data_message("ss21", sets = c(one, two), dataset_attrs = "")
  expect_identical(plain_frame(quax_data(msg)), frame(REF_AREA = c("A", "A", "A"), TIME_PERIOD = c("1", "1", "2"),
                                         OBS_VALUE = c(1, 2, 3), UNIT = c("USD", NA, NA)))
})

test_that("the observation dimension is whatever the message puts there", {
  series <- list(data_series(c(FREQ = "A", TIME_PERIOD = "2020"), list(data_obs("X", "1"), data_obs("Y", "2"))))
  expected <- frame(FREQ = c("A", "A"), TIME_PERIOD = c("2020", "2020"), CURRENCY = c("X", "Y"),
                    OBS_VALUE = c(1, 2))
  header <- header_of("2.1", dim = "CURRENCY")
  expect_identical(plain_frame(quax_data(data_message("ss21", series_xml("ss21", series, "CURRENCY"), header = header))),
                   expected)
  # Generic: the header names it, or the ObsDimension's own id (which wins).
  expect_identical(plain_frame(quax_data(data_message("gen21", series_xml("gen21", series), header = header))), expected)
  own_id <- gsub('<g:ObsDimension value', '<g:ObsDimension id="CURRENCY" value',
                 data_message("gen21", series_xml("gen21", series)))
  expect_identical(plain_frame(quax_data(own_id)), expected)
})

test_that("flat messages: every value at the observation", {
  header <- header_of("2.1", dim = "AllDimensions")
  ss <- data_message("ss21", paste0('<Obs FREQ="A" REF_AREA="B" TIME_PERIOD="2020" OBS_VALUE="1" OBS_STATUS="A"/>',
                                    '<Obs FREQ="A" REF_AREA="C" TIME_PERIOD="2021" OBS_VALUE="2"/>'), header = header)
  expected <- frame(FREQ = c("A", "A"), REF_AREA = c("B", "C"), TIME_PERIOD = c("2020", "2021"),
                    OBS_VALUE = c(1, 2), OBS_STATUS = c("A", NA))
  # Without a structure, what a structure-specific flat observation writes
  # after the measure is an attribute, after the measure.
  expect_identical(plain_frame(quax_data(ss)), expected)
  # Series under AllDimensions: an observation adds the dimension it writes
  # first; the rest are attributes, wherever the measure stands.
  in_series <- data_message("ss21", paste0(
    '<Series FREQ="A" REF_AREA="B"><Obs TIME_PERIOD="2020" OBS_STATUS="A" OBS_VALUE="1"/></Series>',
    '<Series FREQ="A" REF_AREA="C"><Obs TIME_PERIOD="2021" OBS_VALUE="2"/></Series>'), header = header)
  expect_identical(plain_frame(quax_data(in_series)), expected)
  gen <- data_message("gen21", paste0(
    '<g:Obs><g:ObsKey><g:Value id="FREQ" value="A"/><g:Value id="REF_AREA" value="B"/>',
    '<g:Value id="TIME_PERIOD" value="2020"/></g:ObsKey><g:ObsValue value="1"/>',
    '<g:Attributes><g:Value id="OBS_STATUS" value="A"/></g:Attributes></g:Obs>',
    '<g:Obs><g:ObsKey><g:Value id="FREQ" value="A"/><g:Value id="REF_AREA" value="C"/>',
    '<g:Value id="TIME_PERIOD" value="2021"/></g:ObsKey><g:ObsValue value="2"/></g:Obs>'), header = header)
  expect_identical(plain_frame(quax_data(gen)), expected)
})

test_that("a measure is double only when every value is a number of the XML Schema form", {
  numeric_cases <- list(
    list(c("1.5", " 2 ", "1e3", "-0.5E-2", ".5", "5.", "+7"), c(1.5, 2, 1000, -0.005, 0.5, 5, 7)),
    list(c("INF", "-INF", "+INF", "NaN", ""), c(Inf, -Inf, Inf, NA, NA)),
    # Correctly rounded where R's own conversion is not.
    list("8.7438466827312036e225", as.numeric("0x1.79f5bd7b5e431p+750")),
    list(c("1e400", "-1e400", "1e-400"), c(Inf, -Inf, 0))
  )
  text_cases <- list(c("1.5", "n/a"), "1,5", "0x10", "inf", "Infinity", "nan", "1e", "+", ".", "1 2", "1.5.")
  as_obs <- function(values) {
    data_message("ss21", series_xml("ss21", list(data_series(c(K = "k"), lapply(seq_along(values), function(i) {
      data_obs(as.character(i), values[[i]])
    })))))
  }
  for (case in numeric_cases) {
    expect_identical(quax_data(as_obs(case[[1]]))$OBS_VALUE, case[[2]], label = paste(case[[1]], collapse = ","))
  }
  for (values in text_cases) {
    expect_identical(quax_data(as_obs(values))$OBS_VALUE, values, label = paste(values, collapse = ","))
  }
  # An absent value is NA; a column of only absent values is double.
  none <- data_message("ss21", series_xml("ss21", list(data_series(c(K = "k"), list(data_obs("1"), data_obs("2", "3"))))))
  expect_identical(quax_data(none)$OBS_VALUE, c(NA, 3))
  expect_identical(quax_data(data_message("ss21", '<Series K="k"><Obs TIME_PERIOD="1" OBS_VALUE="NaN"/></Series>'))$OBS_VALUE,
                   NA_real_)
  # Entities are read as text: a measure with one is text, decoded.
  amp <- data_message("ss21", '<Series K="a&amp;b &lt;c&gt;"><Obs TIME_PERIOD="1" OBS_VALUE="1&amp;2"/></Series>')
  expect_identical(quax_data(amp)[c("K", "OBS_VALUE")], frame(K = "a&b <c>", OBS_VALUE = "1&2"))
})

test_that("a structure orders the columns, adds the missing ones and gives the labels", {
  structure <- structure_30(dims = c("FREQ", "REF_AREA"), measures = c("OBS_VALUE"), attrs = c("UNIT", "OBS_STATUS"))
  # Series attributes written before the key, the key in another order.
  msg <- data_message("ss30", paste0('<Series UNIT="U" REF_AREA="A" FREQ="M"><Obs TIME_PERIOD="1" OBS_VALUE="1" EXTRA="x"/></Series>',
                                     '<Series REF_AREA="C" FREQ="M"><Obs TIME_PERIOD="1" OBS_VALUE="2"/></Series>'))
  expect_identical(plain_frame(quax_data(msg, structure = structure)),
                   frame(FREQ = c("M", "M"), REF_AREA = c("A", "C"), TIME_PERIOD = c("1", "1"), OBS_VALUE = c(1, 2),
                         UNIT = c("U", NA), OBS_STATUS = c(NA_character_, NA), EXTRA = c("x", NA)))
  labelled <- quax_data(msg, structure = quax_read(structure), labels = TRUE, language = "de")
  expect_identical(names(labelled), c("FREQ", "REF_AREA", "REF_AREA_label", "TIME_PERIOD", "OBS_VALUE",
                                      "UNIT", "OBS_STATUS", "EXTRA"))
  expect_identical(labelled$REF_AREA_label, c("Gebiet A", NA))
  # The wanted language, else English, else the first.
  two <- sub('REF_AREA="C"', 'REF_AREA="B"', msg)
  expect_identical(quax_data(two, structure, labels = TRUE, language = "fr")$REF_AREA_label, c("Area A", "Gebiet B"))

  # A 2.0 generic Time is the time dimension the structure names.
  gen20 <- data_message("gen20", series_xml("gen20", basic_series))
  timed <- quax_data(gen20, structure_30(time = "TIME"))
  expect_identical(names(timed), c("FREQ", "REF_AREA", "TIME", "OBS_VALUE", "OBS_STATUS"))
  expect_identical(timed$TIME, basic_frame$TIME_PERIOD)
})

test_that("SDMX 3.0 measures, and a message without observations", {
  structure <- structure_30(measures = c("PRICE", "VOLUME", "NOTE_M"), attrs = "OBS_STATUS")
  msg <- data_message("ss30", paste0(
    '<Series FREQ="M" REF_AREA="A"><Obs TIME_PERIOD="1" PRICE="1.5" VOLUME="10" NOTE_M="x" OBS_STATUS="A"/>',
    '<Obs TIME_PERIOD="2" PRICE="2" NOTE_M="3"/></Series>'))
  expect_identical(plain_frame(quax_data(msg, structure)),
                   frame(FREQ = c("M", "M"), REF_AREA = c("A", "A"), TIME_PERIOD = c("1", "2"),
                         PRICE = c(1.5, 2), VOLUME = c(10, NA), NOTE_M = c("x", "3"), OBS_STATUS = c("A", NA)))
  # Without the structure only OBS_VALUE is known to be a measure.
  expect_identical(quax_data(msg)$PRICE, c("1.5", "2"))
  # Measures written on the series, next to one on the observations: their
  # text outlives the observations' columns, which are built first.
  on_series <- data_message("ss30", paste0(
    '<Series FREQ="M" REF_AREA="A" VOLUME="7" NOTE_M="n/a"><Obs TIME_PERIOD="1" PRICE="1.5"/>',
    '<Obs TIME_PERIOD="2" PRICE="2" VOLUME="8"/></Series>'))
  expect_identical(quax_data(on_series, structure)[c("PRICE", "VOLUME", "NOTE_M")],
                   frame(PRICE = c(1.5, 2), VOLUME = c(7, 8), NOTE_M = c("n/a", "n/a")))

  empty <- data_message("ss30", "")
  expect_identical(plain_frame(quax_data(empty, structure)),
                   frame(FREQ = character(), REF_AREA = character(), TIME_PERIOD = character(), PRICE = double(),
                         VOLUME = double(), NOTE_M = double(), OBS_STATUS = character()))
  expect_identical(dim(quax_data(empty)), c(0L, 0L))
})

test_that("malformed XML anywhere is an error, never a part of the table", {
  msg <- data_message("ss21", series_xml("ss21", basic_series))
  cut_at <- c(series = regexpr("<Obs", msg)[[1]] + 20L, end = nchar(msg) - 5L, start = 30L)
  for (where in names(cut_at)) {
    expect_error(quax_data(substr(msg, 1L, cut_at[[where]])), class = "quax_error_xml", label = where)
    expect_xml_refusal(quax_data(charToRaw(substr(msg, 1L, cut_at[[where]]))), info = where)
  }
  expect_xml_refusal(quax_data(sub("</Series>", "</Serie>", msg, fixed = TRUE)))
  expect_xml_refusal(quax_data(sub("<Obs ", "<x:Obs ", msg, fixed = TRUE)))
  expect_xml_refusal(quax_data(sub('OBS_VALUE="1.5"', 'OBS_VALUE="&undefined;"', msg, fixed = TRUE)))
  dtd <- paste0('<?xml version="1.0"?><!DOCTYPE m [<!ENTITY e "x">]>', msg)
  expect_error(quax_data(dtd), "DTD declarations are not supported", class = "quax_error_xml")
})

test_that("a second ObsValue, or a data set of another SDMX-ML version, is an error, never read", {
  for (format in c("gen21", "gen21ts", "gen20")) {
    msg <- data_message(format, series_xml(format, basic_series))
    twice <- sub('<g:ObsValue value="2.25"/>', '<g:ObsValue value="2.25"/><g:ObsValue value="9"/>', msg, fixed = TRUE)
    expect_error(quax_data(twice), "the observation of row 2 has more than one ObsValue", fixed = TRUE,
                 class = "quax_error_xml", label = format)
  }
  # The root's namespace and the data set's, each way round.
  swaps <- list(c("ss21", "3.0"), c("ss30", "2.1"), c("gen21", "2.0"))
  for (swap in swaps) {
    msg <- data_message(swap[[1]], series_xml(swap[[1]], basic_series))
    root_ns <- regmatches(msg, regexpr('(?<=xmlns:m=")[^"]*', msg, perl = TRUE))
    msg <- sub("<m:DataSet", sprintf('<d:DataSet xmlns:d="%s"', ns_message[[swap[[2]]]]), msg, fixed = TRUE)
    msg <- sub("</m:DataSet>", "</d:DataSet>", msg, fixed = TRUE)
    err <- expect_error(quax_data(msg), class = "quax_error_xml", label = swap[[1]])
    expect_identical(conditionMessage(err), sprintf(
      "Invalid SDMX-ML: a data set in the namespace %s inside a root element in the namespace %s.",
      ns_message[[swap[[2]]]], root_ns), label = swap[[1]])
  }
})

test_that("a result beyond the most rows of a data frame is an error before any column is made", {
  msg <- data_message("ss21", series_xml("ss21", c(basic_series, list(data_series(c(FREQ = "A", REF_AREA = "C"), list())))))
  # Three observations and a series without any: four rows.
  expect_identical(nrow(quax_data(msg)), 4L)
  read <- function(limit) native_call(.Call(quax_data_read, msg, FALSE, "OBS_VALUE", limit))
  expect_identical(read(4)$rows, 4)
  for (limit in c(3, 2, 0)) {
    err <- expect_error(read(limit), class = "quax_error_too_large", label = limit)
    expect_identical(conditionMessage(err), sprintf(
      "Too many rows: the data hold more than %d, the most a data frame can have.", limit))
  }
  expect_error(.Call(quax_data_read, msg, FALSE, "OBS_VALUE", NA_real_), "`max_rows`", fixed = TRUE)
})

test_that("an entity in a header reference adds nothing to what the header says", {
  ref <- '<Ref agencyID="Q&amp;X" id="DF" version="1.0"/>'
  msg <- data_message("ss21", series_xml("ss21", basic_series), header = header_of("2.1", ref = ref))
  facts <- .Call(quax_data_read, msg, FALSE, "OBS_VALUE", max_data_rows)$facts
  header <- facts$kind == 1L
  expect_identical(stats::setNames(facts$value[header], facts$id[header]),
                   c(structureID = "S1", dimensionAtObservation = "TIME_PERIOD", usage = "StructureUsage",
                     agencyID = "Q&X", id = "DF", version = "1.0"))
})

test_that("anything but a data message is refused, naming what it is", {
  cases <- list(
    list(quax_example(), "quax_error_xml", "structure message"),
    list('<CrossSectionalData xmlns="http://www.SDMX.org/resources/SDMXML/schemas/v2_0/message"/>',
         "quax_error_xml", "CrossSectionalData"),
    list('<UtilityData xmlns="http://www.SDMX.org/resources/SDMXML/schemas/v2_0/message"/>', "quax_error_xml", "UtilityData"),
    list('<CompactData xmlns="http://www.SDMX.org/resources/SDMXML/schemas/v1_0/message"/>', "quax_error_xml", "1.0"),
    list('<CompactData xmlns="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message"/>', "quax_error_xml", "CompactData"),
    list('<MessageGroup xmlns="http://www.SDMX.org/resources/SDMXML/schemas/v2_0/message"/>', "quax_error_xml", "MessageGroup"),
    list("<html><body>no</body></html>", "quax_error_xml", "HTML"),
    list("<feed/>", "quax_error_xml", "feed"),
    list('{"data": {"dataSets": []}}\n', "quax_error_xml", "SDMX-JSON"),
    list("a,b\n1,2\n", "quax_error_xml", "neither XML nor SDMX-CSV")
  )
  for (case in cases) {
    err <- expect_error(quax_data(case[[1]]), class = case[[2]], label = case[[3]])
    expect_match(conditionMessage(err), case[[3]], fixed = TRUE, label = case[[3]])
  }
  error_message <- paste0(
    '<m:Error xmlns:m="', ns_message[["2.1"]], '" xmlns:c="', ns_common, '"><m:ErrorMessage code="100">',
    '<c:Text xml:lang="en">No results found</c:Text></m:ErrorMessage></m:Error>')
  err <- expect_error(quax_data(error_message), class = "quax_error_sdmx")
  expect_identical(err[c("code", "text")], list(code = "100", text = "No results found"))
})

test_that("argument and structure errors", {
  msg <- data_message("ss30", series_xml("ss30", basic_series))
  err <- expect_error(quax_data(msg, labels = TRUE), class = "quax_error_argument")
  expect_identical(err$arg, "labels")
  expect_error(quax_data(NA_character_), class = "quax_error_argument")
  expect_error(quax_data(msg, labels = NA), class = "quax_error_argument")
  # The message refers to QX:DF(1.0); this structure defines QX:OTHER(1.0).
  err <- expect_error(quax_data(msg, structure_30(dataflow = "OTHER")), class = "quax_error_not_found")
  expect_match(conditionMessage(err), "QX:DF(1.0)", fixed = TRUE)
})

test_that("series without observations give a row each, with NA time and measures", {
  series <- list(
    data_series(c(FREQ = "M", REF_AREA = "A"), list(data_obs("2020-01", "1.5", c(OBS_STATUS = "A")))),
    data_series(c(FREQ = "M", REF_AREA = "B"), list(), attrs = c(TITLE = "keys only")),
    data_series(c(FREQ = "M", REF_AREA = "C"), list(data_obs("2020-01", "2")))
  )
  expected <- frame(FREQ = c("M", "M", "M"), REF_AREA = c("A", "B", "C"), TIME_PERIOD = c("2020-01", NA, "2020-01"),
                    OBS_VALUE = c(1.5, NA, 2), OBS_STATUS = c("A", NA, NA), TITLE = c(NA, "keys only", NA))
  for (format in data_formats) {
    got <- quax_data(data_message(format, series_xml(format, series)))
    # A structure-specific series writes its attributes among its key values.
    expect_identical(got[names(expected)], expected, label = format)
  }
  # A keys-only answer: every series a row; with a structure, every
  # component a column. An empty Series element is no row.
  keys <- data_message("ss30", paste0('<Series FREQ="M" REF_AREA="A"/><Series FREQ="M" REF_AREA="B"></Series>',
                                      "<Series/>"))
  expect_identical(plain_frame(quax_data(keys)), frame(FREQ = c("M", "M"), REF_AREA = c("A", "B")))
  expect_identical(plain_frame(quax_data(keys, structure_30())),
                   frame(FREQ = c("M", "M"), REF_AREA = c("A", "B"), TIME_PERIOD = c(NA_character_, NA),
                         OBS_VALUE = c(NA_real_, NA), OBS_STATUS = c(NA_character_, NA)))
})

test_that("missing measure values are NA whatever the column's type", {
  values <- function(...) {
    obs <- lapply(seq_along(c(...)), function(i) data_obs(as.character(i), c(...)[[i]]))
    quax_data(data_message("ss30", series_xml("ss30", list(data_series(c(K = "k"), obs)))))$OBS_VALUE
  }
  expect_identical(values("1.5", "#N/A", "NaN", ""), c(1.5, NA, NA, NA))
  expect_identical(values("n/a", "#N/A", "NaN", ""), c("n/a", NA, NA, NA))
  expect_identical(values("#N/A"), NA_real_)
})

test_that("attributes follow the measures, those of the data sets first", {
  # A data-set attribute given only by a later data set still comes first.
  one <- '<Series FREQ="M"><Obs TIME_PERIOD="1" OBS_STATUS="A" OBS_VALUE="1"/></Series>'
  msg <- data_message("ss21", sets = c(one, sub("TIME_PERIOD=\"1\"", "TIME_PERIOD=\"2\"", one)))
  msg <- sub('(<m:DataSet[^>]*)>(.*)(<m:DataSet[^>]*)>', '\\1>\\2\\3 UNIT="X">', msg)
  expect_identical(plain_frame(quax_data(msg)), frame(FREQ = c("M", "M"), TIME_PERIOD = c("1", "2"), OBS_VALUE = c(1, 1),
                                         UNIT = c(NA, "X"), OBS_STATUS = c("A", "A")))
})

test_that("groups without a structure: attributes go to the series their key values match", {
  # Two groups of one key give different attributes; a group without any
  # key value applies to no series and says so.
  msg <- data_message("ss21", paste0(
    '<Group xsi:type="ns1:G_IND" INDICATOR="I1" UNIT="USD"/>',
    '<Group xsi:type="ns1:G_DV" INDICATOR="I1" DV_TYPE="O"/>',
    '<Group xsi:type="ns1:G_COUNTRY" COUNTRY="C1"/>',
    '<Series INDICATOR="I1"><Obs TIME_PERIOD="2010" OBS_VALUE="1"/></Series>',
    '<Series INDICATOR="I2"><Obs TIME_PERIOD="2010" OBS_VALUE="2"/></Series>'))
  warned <- NULL
  got <- withCallingHandlers(quax_data(msg), quax_warning_groups = function(w) {
    warned <<- conditionMessage(w)
    invokeRestart("muffleWarning")
  })
  expect_identical(plain_frame(got), frame(INDICATOR = c("I1", "I2"), TIME_PERIOD = c("2010", "2010"), OBS_VALUE = c(1, 2),
                              UNIT = c("USD", NA), DV_TYPE = c("O", NA), COUNTRY = c(NA_character_, NA)))
  expect_match(warned, "G_COUNTRY (COUNTRY)", fixed = TRUE)

  skip_if_not(dir.exists(data_corpus_dir()), "the shared SDMX data corpus is not present")
  got <- suppressWarnings(quax_data(file.path(data_corpus_dir(), "pysdmx/multiple_groups.xml")))
  expect_identical(got$DV_TYPE, c("O", "O"))
  expect_identical(got$UNIT, c("USD", "USD"))
})

test_that("the structure the header names by its namespace stands in for a missing dataflow", {
  structure <- sub('<s:Dataflow agencyID="QX" id="DF".*</s:Dataflows>', "", structure_30())
  structure <- sub("<s:Dataflows>", "", structure, fixed = TRUE)
  series <- series_xml("ss21", basic_series)
  header <- sub('<m:Structure structureID="S1"',
                '<m:Structure structureID="S1" namespace="urn:sdmx:org.sdmx.infomodel.datastructure.DataStructure=QX:DSD(1.0):ObsLevelDim:TIME_PERIOD"',
                header_of("2.1"), fixed = TRUE)
  got <- quax_data(data_message("ss21", series, header = header), structure)
  expect_identical(names(got), c("FREQ", "REF_AREA", "TIME_PERIOD", "OBS_VALUE", "OBS_STATUS"))
  # Without it the dataflow is not there.
  expect_quax_error(quax_data(data_message("ss21", series), structure), "quax_error_not_found")

  skip_if_not(dir.exists(data_corpus_dir()), "the shared SDMX data corpus is not present")
  dir <- file.path(data_corpus_dir(), "sdmx-test-data")
  got <- quax_data(file.path(dir, "22_289.xml"), file.path(dir, "22_289-structure.xml"))
  expect_identical(dim(got), c(8L, 18L))
})

test_that("a structure that does not describe the message is an error naming the ids", {
  msg <- data_message("gen21", series_xml("gen21", list(
    data_series(c(FREQ = "M", AREA = "A"), list(data_obs("2020-01", "1"))))))
  cnd <- expect_quax_error(quax_data(msg, structure_30(dims = c("FREQ", "REF_AREA", "SEX"))),
                           "quax_error_mismatch", arg = "structure", missing = c("REF_AREA", "SEX"), extra = "AREA")
  expect_s3_class(cnd, "quax_error_argument")
  expect_match(conditionMessage(cnd), "dimensions REF_AREA, SEX", fixed = TRUE)
})

test_that("labels of a complex attribute label each of its values", {
  structure <- structure_30(attrs = "REF_AREA_NOTE")
  structure <- gsub('id="REF_AREA_NOTE" usage="optional">([^<]*<s:ConceptIdentity>[^<]*</s:ConceptIdentity>)',
                    'id="REF_AREA_NOTE" usage="optional">\\1<s:LocalRepresentation><s:Enumeration>urn:sdmx:org.sdmx.infomodel.codelist.Codelist=QX:CL_AREA(1.0)</s:Enumeration></s:LocalRepresentation>',
                    structure)
  msg <- data_message("ss30", paste0(
    '<Series FREQ="M" REF_AREA="A"><Obs TIME_PERIOD="1" OBS_VALUE="1"><Comp id="REF_AREA_NOTE"><Value>A</Value><Value>B</Value></Comp></Obs>',
    '<Obs TIME_PERIOD="2" OBS_VALUE="2"><Comp id="REF_AREA_NOTE"><Value>A</Value><Value>Z</Value></Comp></Obs></Series>'))
  got <- quax_data(msg, structure, labels = TRUE, language = "de")
  expect_identical(got$REF_AREA_NOTE, c("A;B", "A;Z"))
  expect_identical(got$REF_AREA_NOTE_label, c("Gebiet A;Gebiet B", NA))
})
