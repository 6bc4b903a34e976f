# The table of known services, shipped and added for the session.

test_that("quax_providers() lists the shipped services and those added for the session", {
  shipped <- quax_providers()
  expect_identical(names(shipped), c("id", "name", "url", "api", "min_interval"))
  expect_true(is.double(shipped$min_interval) && all(shipped$min_interval >= 0))
  expect_false(anyDuplicated(shipped$id) > 0)
  expect_true(all(grepl("^https://[^?#]+[^/]$", shipped$url)))
  expect_true(all(shipped$api %in% c("1", "2")))
  expect_identical(shipped[shipped$id == "ECB", "url"], "https://data-api.ecb.europa.eu/service")

  withr::defer(providers_state$added <- NULL)
  quax_add_provider("MINE", "http://127.0.0.1:9/sdmx/", api = 2, min_interval = 1.5)
  added <- quax_add_provider("ECB", "https://mirror.example/ecb", name = "ECB mirror")
  expect_identical(nrow(added), nrow(shipped) + 1L)
  expect_identical(added[added$id == "MINE", ],
                   data.frame(id = "MINE", name = "MINE", url = "http://127.0.0.1:9/sdmx",
                              api = "2", min_interval = 1.5, row.names = nrow(shipped) + 1L))
  expect_identical(added$min_interval[added$id == "ECB"], 0)
  expect_identical(match("ECB", added$id), match("ECB", shipped$id))
  expect_identical(as.character(quax_query("MINE", "codelist")),
                   "http://127.0.0.1:9/sdmx/structure/codelist/*/*/~")
  expect_identical(as.character(quax_query("ECB", "codelist")),
                   "https://mirror.example/ecb/codelist/all/all/latest")
  # Ids ignore case everywhere: added in lower case, the entry replaces the
  # shipped one and is found in any case.
  again <- quax_add_provider("ecb", "https://other.example/ecb")
  expect_identical(nrow(again), nrow(added))
  for (id in c("ECB", "Ecb", "ecb")) {
    expect_identical(as.character(quax_query(id, "codelist")),
                     "https://other.example/ecb/codelist/all/all/latest", info = id)
  }

  # the arguments, and the argument the error names
  bad <- list(list(list("a b", "https://x.org"), "id"),
              list(list("X", "file:///tmp"), "url"),
              list(list("X", "https://x.org/a/../b"), "url"),
              list(list("X", "https://x.org/a/%2E%2e/b"), "url"),
              list(list("X", "https://x.org/./b"), "url"),
              list(list("X", "https://x.org/a\001b"), "url"),
              list(list("X", "https://x.org/a\177"), "url"),
              list(list("X", "https://x.org", name = NA), "name"),
              list(list("X", "https://x.org", api = "3.0"), "api"),
              list(list("X", "https://x.org", min_interval = -1), "min_interval"),
              list(list("X", "https://x.org", min_interval = Inf), "min_interval"),
              list(list("X", "https://x.org", min_interval = "5"), "min_interval"))
  for (case in bad) {
    expect_quax_error(do.call(quax_add_provider, case[[1]]), "quax_error_argument",
                      arg = case[[2]], info = case[[2]])
  }
})
