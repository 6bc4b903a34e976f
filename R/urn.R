# SDMX URNs: urn:sdmx:org.sdmx.infomodel.<package>.<Class>=<agency>:<id>(<version>)
# followed, for an item such as a code or a concept, by ".<item>". Services
# also write the version in brackets, as SDMX 2.0 did (CL_FREQ[1.0]), leave
# out the package, or put the class in a package of their own
# (com.example.infomodel.Glossary): all of these are read alike.

urn_pattern <- paste0(
  "^urn:sdmx:(?:[A-Za-z0-9_]+\\.)*infomodel\\.(?:[A-Za-z0-9_]+\\.)?([A-Za-z0-9_]+)=",
  "([^:=()\\[\\]]+):([^:=()\\[\\]]+)(?:\\(([^()]+)\\)|\\[([^\\[\\]]+)\\])(?:\\.(.+))?$"
)

is_urn <- function(text) grepl(urn_pattern, text, perl = TRUE)

quax_urn <- function(urn) {
  if (!is.character(urn)) {
    quax_abort("`urn` must be a character vector.", "argument", arg = "urn")
  }
  urn <- as.vector(urn)
  ok <- !is.na(urn) & grepl(urn_pattern, urn, perl = TRUE)
  if (!all(ok)) {
    bad <- ifelse(is.na(urn[!ok]), "NA", encodeString(urn[!ok], quote = "\""))
    quax_abort(paste0(if (length(bad) == 1L) "Not an SDMX URN: " else "Not SDMX URNs: ",
                      paste(bad, collapse = ", "), "."), "argument", arg = "urn")
  }
  part <- function(i) sub(urn_pattern, sprintf("\\%d", i), urn, perl = TRUE)
  new_data_frame(list(class = part(1L), agency = part(2L), id = part(3L),
                      version = paste0(part(4L), part(5L)), item = part(6L)))
}

# The five columns of quax_ref() for a URN, as a 2.1 Ref gives them: an item
# is named by its own id, its scheme becomes the parent.
ref_from_urn <- function(urn) {
  u <- quax_urn(urn)
  if (!nzchar(u$item)) {
    return(list(agency = u$agency, id = u$id, version = u$version,
                parent = "", parent_version = ""))
  }
  list(agency = u$agency, id = u$item, version = "",
       parent = u$id, parent_version = u$version)
}
