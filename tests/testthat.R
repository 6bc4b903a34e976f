library(testthat)
library(QUAXdata)

test_check("QUAXdata")
