# The measure number rule against a correctly rounded reference: the table
# fixtures/xs-double.tsv, made by tools/number-cases.py with Python's
# float(), gives the bit pattern of the double each decimal text rounds to
# (long mantissas at halfway points, leading zeros, signs, exponents with
# and without "+", subnormals, the range limits and beyond them).

test_that("decimals give the correctly rounded double, out of range by their value", {
  cases <- utils::read.delim(test_path("fixtures", "xs-double.tsv"), colClasses = "character",
                             quote = "", na.strings = character())
  got <- .Call(quax_data_numbers, cases$text)
  expect_type(got, "double")
  bytes <- matrix(as.character(writeBin(got, raw(), endian = "big")), nrow = 8L)
  bits <- apply(bytes, 2L, paste, collapse = "")
  wrong <- bits != cases$bits
  expect_identical(paste(cases$text[wrong], bits[wrong]), character())
})

test_that("missing values are NA in a measure of numbers and of text alike", {
  expect_identical(.Call(quax_data_numbers, c("1.5", "NaN", "#N/A", "", " ", NA, " #N/A ")),
                   c(1.5, NA, NA, NA, NA, NA, NA))
  expect_identical(.Call(quax_data_numbers, c("1.5", "NaN", "#N/A", "", "n/a", NA)),
                   c("1.5", NA, NA, NA, "n/a", NA))
})
