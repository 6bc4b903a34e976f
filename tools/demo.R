# A short tour of QUAXdata on the sample message that ships with it.
args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", grep("^--file=", args, value = TRUE)[1])
.libPaths(c(file.path(dirname(script), "..", ".lib"), .libPaths()))
library(QUAXdata)

sample <- quax_example()
doc <- if (is.character(sample)) quax_read(sample) else sample
print(doc)

if (exists("quax_catalogue", mode = "function")) {
  cat("\nThe dataflows it declares:\n")
  print(quax_catalogue(doc))
  cat("\nThe same, named in German: quax_catalogue(doc, language = \"de\")\n")
  print(quax_catalogue(doc, language = "de"))
}

cat("\nThis copy is in the work tree's .lib/. To use library(QUAXdata) in your own R\n",
    "sessions, install it into your R library once: make install-user\n", sep = "")
