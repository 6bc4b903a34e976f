# Definitions, references and how a reference picks its definition.

test_that("a 3.x version reference may ask for that version or a later one", {
  cases <- list(
    list("24.0+.0", c("24.0.0", "24.3.1", "25.0.0", "23.9.0", "24.0"), c(TRUE, TRUE, FALSE, FALSE, FALSE)),
    list("1.2.3+", c("1.2.3", "1.2.9", "1.3.0", "1.2.2"), c(TRUE, TRUE, FALSE, FALSE)),
    list("1+.2.0", c("1.2.0", "1.1.9", "3.0.0"), c(TRUE, FALSE, TRUE)),
    list("1.0", c("1.0", "1.0.0", "1.1"), c(TRUE, FALSE, FALSE))
  )
  for (case in cases) expect_identical(version_matches(case[[2]], case[[1]]), case[[3]], label = case[[1]])
})
