# Definitions, references and how a reference picks its definition.

test_that("a 3.x version reference may ask for that version or a later one", {
  cases <- list(
    list("24.0+.0", c("24.0.0", "24.3.1", "25.0.0", "23.9.0", "24.0"), c(TRUE, TRUE, FALSE, FALSE, FALSE)),
    list("1.2.3+", c("1.2.3", "1.2.9", "1.3.0", "1.2.2"), c(TRUE, TRUE, FALSE, FALSE)),
    list("1+.2.0", c("1.2.0", "1.1.9", "3.0.0"), c(TRUE, FALSE, TRUE)),
    list("1.0", c("1.0", "1.0.0", "1.1"), c(TRUE, FALSE, FALSE)),
    # stray characters make no wildcard: they match nothing, not even
    # themselves
    list("1.0 +", c("1.0", "1.0 +", "1.1"), c(FALSE, FALSE, FALSE)),
    list("1.0+.", c("1.0", "1.0.0", "1.0+."), c(FALSE, FALSE, FALSE)),
    list("1.+0", c("1.0", "1.1"), c(FALSE, FALSE)),
    list("1.0++", c("1.0", "1.1"), c(FALSE, FALSE)),
    list("Inf+", c("Inf", "1.0"), c(FALSE, FALSE)),
    # versions that are no numbers are never later than anything
    list("1.0+", c("Inf", "1.x", "1.1", "99999999999"), c(FALSE, FALSE, TRUE, FALSE)),
    list("99999999999.0+", c("99999999999.1", "99999999998.9"), c(TRUE, FALSE))
  )
  for (case in cases) expect_identical(version_matches(case[[2]], case[[1]]), case[[3]], label = case[[1]])
})

test_that("the latest version comes first, however large its numbers", {
  versions <- c("1.0", "x", "99999999999.0", "2.10", "2.9", "2.10.0.1", "Inf")
  expect_silent(order <- latest_first(versions))
  expect_identical(versions[order], c("99999999999.0", "2.10.0.1", "2.10", "2.9", "1.0", "x", "Inf"))

  # in a message: two definitions of one huge version, and a dataflow of
  # version Inf with a constraint that asks for Inf or later
  huge <- base21(flows = flow21("DF", version = "Inf"),
                 constraints = constraint21(paste0("<s:Dataflow>", ref21("DF", version = "Inf+", class = "Dataflow"),
                                                   "</s:Dataflow>"), region21(key21("FREQ", "A"))))
  huge <- sub(codelist21("CL_STATUS", c("P", "F")),
              paste0(codelist21("CL_STATUS", c("P", "F"), version = "99999999999.0"),
                     codelist21("CL_STATUS", "P", version = "99999999999.0")), huge, fixed = TRUE)
  huge <- sub(ref21("CL_STATUS", class = "Codelist"), ref21("CL_STATUS", version = "99999999999.0", class = "Codelist"),
              huge, fixed = TRUE)
  expect_silent(s <- quax_structure(huge))
  expect_identical(codes_of(s, "FREQ"), c("A", "Q", "M"))
  expect_identical(codes_of(s, "STATUS"), c("P", "F"))
})
