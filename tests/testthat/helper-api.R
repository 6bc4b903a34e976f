# Shared by the tests of reading, node accessors, printing and the catalogue
# job.

api_catalogue_names <- c("Dataset name", "Agency", "Dataflow", "Version", "Description", "Last update of data",
                         "Last table structure change", "Data start", "Data end")

# A fresh temporary folder for one test.
api_temp_dir <- function() {
  dir <- tempfile("quax-api-")
  dir.create(dir)
  dir
}

# Writes `bytes` to `path` through the connection its extension calls for.
api_write <- function(bytes, path) {
  ext <- tolower(tools::file_ext(path))
  con <- switch(ext, gz = gzfile(path, "wb"), bz2 = bzfile(path, "wb"), xz = xzfile(path, "wb"), file(path, "wb"))
  writeBin(bytes, con)
  close(con)
  path
}

# A fresh temporary folder made the home folder ("~") until the calling test ends.
local_temp_home <- function(envir = parent.frame()) {
  dir <- api_temp_dir()
  old_home <- Sys.getenv("HOME")
  Sys.setenv(HOME = dir)
  withr::defer({
    Sys.setenv(HOME = old_home)
    unlink(dir, recursive = TRUE)
  }, envir = envir)
  dir
}

sample_bytes <- function() readBin(sample_path(), "raw", file.size(sample_path()))

utf8_string <- function(bytes) {
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  text
}

# The message of the error that evaluating `expr` raises.
error_message <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)
