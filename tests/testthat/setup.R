cat(R.version.string, "\n", sep = "")
