# The CSV catalogue job in tools/ (not part of the built package).

# Runs a copy of tools/catalogue.R with Rscript and the given environment, on
# the QUAXdata these tests load; returns the output lines with their status.
run_catalogue_job <- function(env, dir) {
  script <- testthat::test_path("..", "..", "tools", "catalogue.R")
  skip_if_not(file.exists(script), "tools/catalogue.R is not present")
  tools_dir <- file.path(dir, "tools")
  dir.create(tools_dir, showWarnings = FALSE)
  file.copy(script, tools_dir, overwrite = TRUE)
  libs <- c(dirname(getNamespaceInfo("QUAXdata", "path")), .libPaths())
  env <- c(env, R_LIBS = paste(libs, collapse = .Platform$path.sep))
  assignments <- paste0(names(env), "=", shQuote(env))
  output <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                     shQuote(file.path(tools_dir, "catalogue.R")),
                                     stdout = TRUE, stderr = TRUE, env = assignments))
  status <- attr(output, "status")
  list(output = output, status = if (is.null(status)) 0L else status)
}

read_catalogue_csv <- function(file = NULL, text = NULL) {
  args <- list(encoding = "UTF-8", check.names = FALSE, na.strings = "", colClasses = "character")
  if (!is.null(file)) do.call(utils::read.csv, c(list(file), args)) else do.call(utils::read.csv, c(list(text = text), args))
}

test_that("the catalogue job writes the catalogue of a file as UTF-8 CSV", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  out <- file.path(dir, "catalogue.csv")
  run <- run_catalogue_job(c(FILE = sample_path(), OUT = out, LANG_WANTED = "de"), dir)
  expect_identical(run$status, 0L)
  expect_identical(run$output, character(0))
  expected <- quax_catalogue(sample_path(), "de")
  expect_identical(read_catalogue_csv(out), expected)
  # Non-ASCII text is written as UTF-8 bytes.
  bytes <- readBin(out, "raw", file.size(out))
  expect_true(grepl("Bev\u00f6lkerung", utf8_string(bytes), fixed = TRUE))
})

test_that("the catalogue job writes to standard output without OUT, quoting where needed", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  xml <- paste0('<Structure xmlns:c="urn:c"><Dataflows>',
                '<Dataflow agencyID="A" id="D1" version="1.0"><c:Name xml:lang="en">Say "hi", caf\u00e9</c:Name>',
                "<c:Description>two\nlines</c:Description></Dataflow>",
                '<Dataflow agencyID="A" id="D2" version="2.0"><c:Description>d</c:Description><c:Annotations><c:Annotation>',
                "<c:AnnotationType>OBS_PERIOD_OVERALL_LATEST</c:AnnotationType><c:AnnotationTitle>2025</c:AnnotationTitle>",
                "</c:Annotation></c:Annotations></Dataflow></Dataflows></Structure>")
  path <- file.path(dir, "flows.xml")
  writeBin(charToRaw(enc2utf8(xml)), path)
  run <- run_catalogue_job(c(FILE = path, OUT = "", LANG_WANTED = ""), dir)
  expect_identical(run$status, 0L)
  lines <- run$output
  Encoding(lines) <- "UTF-8"
  expect_identical(lines[1], paste(api_catalogue_names, collapse = ","))
  expect_identical(lines[2:4], c('"Say ""hi"", caf\u00e9",A,D1,1.0,"two', 'lines",,,,', "D2,A,D2,2.0,d,,,,2025"))
  expected <- quax_catalogue(path, "en")
  expect_identical(expected$Description[1], "two\nlines")
  expect_identical(read_catalogue_csv(text = lines), expected)
})

test_that("the catalogue job fails with the read error for a missing file", {
  dir <- api_temp_dir()
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  missing <- file.path(dir, "missing.xml")
  run <- run_catalogue_job(c(FILE = missing, OUT = file.path(dir, "out.csv"), LANG_WANTED = "de"), dir)
  expect_false(identical(run$status, 0L))
  expect_true(any(grepl(paste0("Cannot open XML file: ", missing), run$output, fixed = TRUE)))
  expect_false(file.exists(file.path(dir, "out.csv")))
})

test_that("make catalogue hands LANG from its command line to the job as LANG_WANTED", {
  root <- testthat::test_path("..", "..")
  skip_if_not(file.exists(file.path(root, "Makefile")), "the Makefile is not present")
  skip_if(!nzchar(Sys.which("make")), "make is not installed")
  dry_run <- function(args, env = character()) {
    suppressWarnings(system2("make", c("-n", "-C", shQuote(root), "catalogue", "FILE=x", args),
                             stdout = TRUE, stderr = TRUE, env = env))
  }
  with_lang <- dry_run("LANG=de")
  expect_null(attr(with_lang, "status"))
  expect_true(any(grepl("LANG_WANTED='de'", with_lang, fixed = TRUE)))
  expect_true(any(grepl("FILE='x'", with_lang, fixed = TRUE)))
  # A LANG from the environment is a locale, not the catalogue's language.
  from_env <- dry_run(character(), env = "LANG=de_DE.UTF-8")
  expect_true(any(grepl("LANG_WANTED='en'", from_env, fixed = TRUE)))
  expect_false(any(grepl("LANG_WANTED='de", from_env, fixed = TRUE)))
})
