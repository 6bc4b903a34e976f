# quax_write_csv(): SDMX-CSV that quax_data() reads back into the frame it
# came from, quoted as RFC 4180 has it, numbers exact.

written <- function(path) rawToChar(readBin(path, "raw", file.size(path)))

test_that("every data message of the corpus that reads comes back identical from SDMX-CSV", {
  root <- data_corpus_dir()
  skip_if_not(dir.exists(root), "the shared SDMX data corpus is not present")
  inventory <- utils::read.delim(file.path(root, "INVENTORY.tsv"), colClasses = "character", quote = "",
                                 na.strings = character())
  path <- withr::local_tempfile(fileext = ".csv")
  read <- 0L
  for (file in inventory$file[inventory$format != "SDMX-ML Structure"]) {
    d <- tryCatch(suppressWarnings(quax_data(file.path(root, file))), error = function(e) NULL)
    if (is.null(d)) next
    read <- read + 1L
    flow <- attr(d, "dataflow")
    quax_write_csv(d, path, dataflow = if (is.null(flow)) "QX:UNNAMED(1.0)" else NULL)
    back <- suppressWarnings(quax_data(path))
    # An empty field is a missing value in SDMX-CSV, so an empty string
    # (which an XML attribute may hold) comes back NA.
    expected <- plain_frame(d)
    for (i in which(vapply(expected, is.character, NA))) expected[[i]][expected[[i]] %in% ""] <- NA_character_
    expect_identical(plain_frame(back), expected, info = file)
    expect_identical(attr(back, "time"), attr(d, "time"), info = file)
    # The dataflow is written on each row: a file without rows cannot say it.
    if (!is.null(flow) && nrow(d)) expect_identical(attr(back, "dataflow"), flow, info = file)
  }
  expect_gt(read, 200L)
})

test_that("with a structure, columns come in its order and read back alike with it", {
  structure <- quax_example()
  d <- quax_data(quax_example("sdmx-data.xml"), structure = structure)
  shuffled <- d[rev(names(d))]
  attributes(shuffled)[c("dimensions", "time", "dataflow")] <- attributes(d)[c("dimensions", "time", "dataflow")]
  path <- withr::local_tempfile(fileext = ".csv")
  expect_identical(quax_write_csv(shuffled, path, structure = structure), path)
  expect_identical(strsplit(written(path), "\n")[[1]][1],
                   "STRUCTURE,STRUCTURE_ID,ACTION,FREQ,REF_AREA,INDICATOR,TIME_PERIOD,OBS_VALUE,OBS_STATUS")
  expect_identical(quax_data(path, structure = structure), d)
  # Without, the frame's own order.
  quax_write_csv(shuffled, path)
  expect_identical(names(quax_data(path)), rev(names(d)))
})

test_that("fields are quoted as RFC 4180 has it, NA is empty, text is UTF-8 without a byte-order mark", {
  d <- frame(TIME_PERIOD = c("2020", "2021", "2022", "2023"),
             NOTE = c("a,b", "say \"hi\"", "two\nlines", "cr\rhere"),
             CODE = c("01", NA, " spaced ", ""),
             NAME = c(enc2native("caf\u00e9"), iconv("na\u00efve", "UTF-8", "latin1"), "\u65e5\u672c", "x"))
  path <- withr::local_tempfile(fileext = ".csv")
  quax_write_csv(d, path, dataflow = "QX:DF(1.0)", version = "1.0")
  expected <- paste0("DATAFLOW,TIME_PERIOD,NOTE,CODE,NAME\n",
                     "QX:DF(1.0),2020,\"a,b\",01,caf\u00e9\n",
                     "QX:DF(1.0),2021,\"say \"\"hi\"\"\",,na\u00efve\n",
                     "QX:DF(1.0),2022,\"two\nlines\", spaced ,\u65e5\u672c\n",
                     "QX:DF(1.0),2023,\"cr\rhere\",\"\",x\n")
  bytes <- readBin(path, "raw", file.size(path))
  expect_identical(bytes, charToRaw(enc2utf8(expected)))
  back <- quax_data(path)
  d$CODE[4] <- NA
  expect_identical(plain_frame(back), d)
  bad <- d
  bad$NAME[1] <- "\xff"
  Encoding(bad$NAME) <- "UTF-8"
  expect_quax_error(quax_write_csv(bad, path, dataflow = "QX:DF(1.0)"), "quax_error_argument", arg = "data")
})

test_that("numbers are written in the shortest form that reads back as the same double", {
  values <- c(104.2, 0.1 + 0.2, 1 / 3, 1e22, 1e23, 123456789012345678, 5e-324, .Machine$double.xmax, -0.5, 100,
              Inf, -Inf, NA, NaN)
  path <- withr::local_tempfile(fileext = ".csv")
  quax_write_csv(frame(OBS_VALUE = values), path, dataflow = "QX:DF(1.0)")
  cells <- sub("^dataflow,QX:DF\\(1.0\\),I,", "", strsplit(written(path), "\n")[[1]][-1])
  expect_identical(cells, c("104.2", "0.30000000000000004", "0.3333333333333333", "1e+22", "1e+23",
                            "123456789012345680", "5e-324", "1.7976931348623157e+308", "-0.5", "100",
                            "INF", "-INF", "", ""))
  # Fifteen significant digits, as fwrite() writes by default, would not do.
  expect_false(as.numeric(sprintf("%.15g", 0.1 + 0.2)) == 0.1 + 0.2)
  set.seed(38)
  many <- c(runif(2000), rnorm(2000) * 10^sample(-300:300, 2000, TRUE), round(runif(2000) * 1e6) / 100)
  quax_write_csv(frame(OBS_VALUE = many, OTHER = many), path, dataflow = "QX:DF(1.0)")
  back <- quax_data(path)
  expect_identical(back$OBS_VALUE, many)
  # Outside the measures the text stays text, as written.
  expect_identical(as.numeric(back$OTHER), many)
  expect_identical(plain_frame(quax_data(quax_write_csv(frame(OBS_VALUE = values[11:14]), path, dataflow = "QX:DF(1.0)"))),
                   frame(OBS_VALUE = c(Inf, -Inf, NA, NA)))
})

test_that("SDMX-CSV 1.0 and 2.0 name the dataflow, and 2.0 gives each row's action", {
  d <- quax_data(quax_example("sdmx-data.xml"))
  path <- withr::local_tempfile(fileext = ".csv")
  quax_write_csv(d[1:2, ], path, version = "1.0")
  expect_identical(written(path), paste0("DATAFLOW,FREQ,REF_AREA,INDICATOR,TIME_PERIOD,OBS_VALUE,OBS_STATUS\n",
                                         "QX:DF_PRICES(1.0),M,QX,CPI_TOTAL,2026-08,104.2,A\n",
                                         "QX:DF_PRICES(1.0),M,QX,CPI_TOTAL,2026-09,104.6,A\n"))
  history <- d[1:4, ]
  history$ACTION <- c("Replace", "Delete", "Information", NA)
  quax_write_csv(history, path, dataflow = "QX:DF_OTHER(2.0)")
  lines <- strsplit(written(path), "\n")[[1]]
  expect_identical(substr(lines, 1, 32), c("STRUCTURE,STRUCTURE_ID,ACTION,FR", "dataflow,QX:DF_OTHER(2.0),R,M,QX",
                                          "dataflow,QX:DF_OTHER(2.0),D,M,QX", "dataflow,QX:DF_OTHER(2.0),I,M,QX",
                                          "dataflow,QX:DF_OTHER(2.0),,M,QX_"))
  back <- quax_data(path, history = TRUE)
  expect_identical(back$ACTION, history$ACTION)
  expect_identical(attr(back, "dataflow"), "QX:DF_OTHER(2.0)")
  # A structure without a dataflow: its data structure.
  dsd <- quax_find(quax_read(quax_example()), "DataStructure")[[1]]
  quax_write_csv(d[1, ], path, structure = dsd)
  expect_match(strsplit(written(path), "\n")[[1]][2], "^datastructure,QX:DSD_PRICES\\(1\\.0\\),I,")
  expect_quax_error(quax_write_csv(d, path, structure = dsd, version = "1.0"), "quax_error_argument", arg = "dataflow")
})

test_that("labels = \"both\" writes names after ids where the format has them", {
  structure <- quax_example()
  d <- quax_data(quax_example("sdmx-data.xml"), structure = structure, labels = TRUE)[c(4, 7), ]
  row.names(d) <- NULL
  path <- withr::local_tempfile(fileext = ".csv")
  quax_write_csv(d, path, structure = structure, labels = "both", version = "1.0")
  expect_identical(written(path), paste0(
    "DATAFLOW,FREQ: Frequency,REF_AREA: Reference area,INDICATOR: Indicator,TIME_PERIOD: Time period,OBS_VALUE,",
    "OBS_STATUS: Observation status\n",
    "QX:DF_PRICES(1.0): Consumer prices,M: Monthly,QX_N: North,CPI_FOOD,2026-08,108.9,A\n",
    "QX:DF_PRICES(1.0): Consumer prices,Q: Quarterly,QX_S: South,CPI_ENERGY,2026-Q2,97.5,A\n"))
  quax_write_csv(d, path, structure = structure, labels = "both", language = "fr")
  back <- quax_data(path)
  expect_identical(back$REF_AREA_label, c("Nord", "Sud"))
  expect_identical(back$OBS_VALUE, d$OBS_VALUE)
  # With ids only, label columns stay beside their codes.
  quax_write_csv(d, path, structure = structure)
  expect_identical(plain_frame(quax_data(path)), plain_frame(d))
  # Names for codes whose list the structure lacks come from the frame's
  # label column, which is then not written as a column of its own.
  d$INDICATOR_label <- c("Food", "Energy;Fuel")
  d$INDICATOR[2] <- "CPI_ENERGY;CPI_FUEL"
  quax_write_csv(d, path, structure = structure, labels = "both")
  lines <- strsplit(written(path), "\n")[[1]]
  expect_match(lines[2], ",CPI_FOOD: Food,", fixed = TRUE)
  expect_match(lines[3], ",CPI_ENERGY: Energy;CPI_FUEL: Fuel,", fixed = TRUE)
  expect_identical(quax_data(path)$INDICATOR_label[1], "Food")
})

test_that("a connection is written to, whether open or not, binary or text", {
  d <- quax_data(quax_example("sdmx-data.xml"))
  path <- withr::local_tempfile(fileext = ".csv")
  quax_write_csv(d, path)
  expected <- written(path)
  other <- withr::local_tempfile(fileext = ".csv")
  con <- file(other)
  expect_identical(quax_write_csv(d, con), con)
  expect_identical(written(other), expected)
  con <- file(other, "w")
  writeLines("# before", con)
  quax_write_csv(d, con)
  close(con)
  expect_identical(written(other), paste0("# before\n", expected))
  con <- gzfile(other, "wb")
  quax_write_csv(d, con)
  close(con)
  expect_identical(plain_frame(quax_data(other)), plain_frame(d))
})

test_that("arguments are checked and name what is wrong", {
  d <- quax_data(quax_example("sdmx-data.xml"))
  path <- withr::local_tempfile(fileext = ".csv")
  unnamed <- d
  attr(unnamed, "dataflow") <- NULL
  cases <- list(
    list(quote(quax_write_csv(unnamed, path)), "dataflow"),
    list(quote(quax_write_csv(d, path, dataflow = "DF_PRICES")), "dataflow"),
    list(quote(quax_write_csv(d, path, labels = "both")), "labels"),
    list(quote(quax_write_csv(d, path, labels = "name")), "labels"),
    list(quote(quax_write_csv(d, path, version = "3.0")), "version"),
    list(quote(quax_write_csv(d, NA_character_)), "file"),
    list(quote(quax_write_csv(as.list(d), path)), "data"),
    list(quote(quax_write_csv(cbind(d, DATAFLOW = "x"), path)), "data"),
    list(quote(quax_write_csv(transform(d, L = I(as.list(OBS_VALUE))), path)), "data")
  )
  for (case in cases) {
    expect_quax_error(eval(case[[1]]), "quax_error_argument", arg = case[[2]], info = deparse(case[[1]]))
  }
})
