# XPath helpers: expressions built from local names and quoted strings. The
# messages of every SDMX version put their elements in namespaces that
# differ between versions, so the package selects by local name throughout.

# XPath step that selects children of a local name, whatever their
# namespace: "Code" gives *[local-name()='Code'].
local_step <- function(name) sprintf("*[local-name()=%s]", xpath_literal(name))

# A relative path of local names, "Parent/Ref", as an XPath path; a "*"
# step stands for any element.
local_path <- function(path) {
  steps <- strsplit(path, "/", fixed = TRUE)[[1L]]
  paste(vapply(steps, function(step) if (step == "*") step else local_step(step), ""),
        collapse = "/")
}

# A string as an XPath 1.0 literal. A literal cannot escape its quote, so a
# string holding both kinds of quote is joined from parts with concat().
xpath_literal <- function(s) {
  if (!grepl("'", s, fixed = TRUE)) return(paste0("'", s, "'"))
  if (!grepl('"', s, fixed = TRUE)) return(paste0('"', s, '"'))
  parts <- strsplit(s, "'", fixed = TRUE)[[1L]]
  if (endsWith(s, "'")) parts <- c(parts, "")
  paste0("concat(", paste0("'", parts, "'", collapse = ", \"'\", "), ")")
}
