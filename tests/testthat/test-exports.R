# The library's dynamic symbol table: R needs only the entry point it calls on
# loading and the registered routines. Any other exported name (a helper that
# lost its `static`, the weak symbols of a standard-library template) could
# bind to or be bound by another package's library of the same name.

test_that("the library exports the entry point and the eleven routines, nothing else", {
  skip_if_not(identical(Sys.info()[["sysname"]], "Linux"), "the export list is read with nm on Linux")
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not installed")
  path <- getLoadedDLLs()[["QUAXdata"]][["path"]]
  expect_true(file.exists(path))

  out <- suppressWarnings(system2(nm, c("-D", "--defined-only", shQuote(path)),
                                  stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"))
  # "<address> <type> <name>"; a versioned name would read name@@VERSION.
  defined <- sub("@.*$", "", sub("^.*[[:space:]]", "", out[nzchar(out)]))
  exported <- c(
    "R_init_QUAXdata",
    "quax_xml_read", "quax_xml_find", "quax_xml_xpath", "quax_xml_attr",
    "quax_xml_text", "quax_xml_name", "quax_xml_localized", "quax_xml_ref",
    "quax_xml_annotations", "quax_xml_codes", "quax_xml_catalogue")
  # Sorted names, so that a failure lists the names that differ.
  expect_identical(sort(unique(defined)), sort(exported))
})
