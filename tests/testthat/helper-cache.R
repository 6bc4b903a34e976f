# The suite never uses the user's own cache directory (the default of
# options(quax.cache = TRUE) is tools::R_user_dir("QUAXdata", "cache")): every
# answer the tests fetch is kept under the session's temporary directory.
options(quax.cache = file.path(tempdir(), "quax-cache"))

# A cache directory of its own for the calling test, removed afterwards.
local_cache <- function(envir = parent.frame()) {
  dir <- withr::local_tempdir("quax-cache-", .local_envir = envir)
  withr::local_options(quax.cache = dir, .local_envir = envir)
  dir
}
