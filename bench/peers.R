# The peers the families compare with, set up once for all of them: the same
# tables scripted with xml2, libxml2's parse alone, and rsdmx (installed by
# make bench's set-up; families time it only when it is there). Sourced by
# bench/helpers.R.

parse_floor <- function(path) {
  xml2::read_xml(path, options = c("NOBLANKS", "NONET"))
}

# The same tables with xml2, as a competent user would script them:
# vectorised xml_find_all()/xml_find_first() over node sets, namespaces
# ignored with local-name() (xml_ns_strip() only removes default namespaces,
# and SDMX-ML uses prefixes), no namespace lookup per call (ns = character()).

X2_NS <- character()
x2_el <- function(name) sprintf("*[local-name()='%s']", name)

# Trimmed text of the child `name` in `language`, else in "en", else the
# first one; NA where there is no such child.
x2_pick_lang <- function(nodes, name, language) {
  out <- rep(NA_character_, length(nodes))
  todo <- seq_along(nodes)
  for (xp in c(sprintf("%s[@xml:lang='%s']", x2_el(name), language),
               sprintf("%s[@xml:lang='en']", x2_el(name)),
               sprintf("%s[1]", x2_el(name)))) {
    if (!length(todo)) break
    found <- xml2::xml_text(xml2::xml_find_first(nodes[todo], xp, ns = X2_NS),
                            trim = TRUE)
    out[todo] <- found
    todo <- todo[is.na(found)]
  }
  out
}

# Value of each annotation (title, else text by language, else ""); NA where
# the annotation is missing.
x2_annotation_value <- function(ann, language) {
  out <- rep(NA_character_, length(ann))
  present <- which(!is.na(ann))
  if (!length(present)) return(out)
  a <- ann[present]
  val <- xml2::xml_text(xml2::xml_find_first(a, x2_el("AnnotationTitle"),
                                             ns = X2_NS), trim = TRUE)
  need <- which(is.na(val) | !nzchar(val))
  if (length(need)) {
    txt <- x2_pick_lang(a[need], "AnnotationText", language)
    txt[is.na(txt)] <- ""
    val[need] <- txt
  }
  out[present] <- val
  out
}

x2_annotation <- function(nodes, type, language) {
  xp <- sprintf(".//%s[normalize-space(%s)='%s']", x2_el("Annotation"),
                x2_el("AnnotationType"), type)
  x2_annotation_value(xml2::xml_find_first(nodes, xp, ns = X2_NS), language)
}

x2_catalogue_doc <- function(doc, language = "en") {
  dfs <- xml2::xml_find_all(
    doc, sprintf("//%s[@agencyID != '' and @id != '']", x2_el("Dataflow")),
    ns = X2_NS)
  id <- xml2::xml_attr(dfs, "id")
  name <- x2_pick_lang(dfs, "Name", language)
  name[is.na(name)] <- id[is.na(name)]
  desc <- x2_pick_lang(dfs, "Description", language)
  desc[is.na(desc)] <- ""
  upd <- x2_annotation(dfs, "UPDATE_DATA", language)
  miss <- which(is.na(upd))
  if (length(miss)) upd[miss] <- x2_annotation(dfs[miss], "LAST_UPDATE", language)
  data.frame(
    "Dataset name" = name,
    "Agency" = xml2::xml_attr(dfs, "agencyID"),
    "Dataflow" = id,
    "Version" = xml2::xml_attr(dfs, "version", default = ""),
    "Description" = desc,
    "Last update of data" = upd,
    "Last table structure change" = x2_annotation(dfs, "UPDATE_STRUCTURE", language),
    "Data start" = x2_annotation(dfs, "OBS_PERIOD_OVERALL_OLDEST", language),
    "Data end" = x2_annotation(dfs, "OBS_PERIOD_OVERALL_LATEST", language),
    check.names = FALSE, stringsAsFactors = FALSE)
}

x2_catalogue <- function(path, language = "en") {
  x2_catalogue_doc(xml2::read_xml(path), language)
}

x2_codes <- function(codelist, language = "en") {
  codes <- xml2::xml_find_all(codelist, x2_el("Code"), ns = X2_NS)
  label <- x2_pick_lang(codes, "Name", language)
  label[is.na(label)] <- ""
  parent <- xml2::xml_attr(xml2::xml_find_first(
    codes, sprintf("%s/%s", x2_el("Parent"), x2_el("Ref")), ns = X2_NS), "id")
  parent[is.na(parent)] <- ""
  data.frame(code = xml2::xml_attr(codes, "id", default = ""), label = label,
             parent = parent, stringsAsFactors = FALSE)
}

# Every code list of an SDMX-ML 2.0 message: Code value=, Description
# labels, parentCode.
x2_codes_20 <- function(path, language = "en") {
  doc <- xml2::read_xml(path)
  lists <- xml2::xml_find_all(doc, sprintf("//%s", x2_el("CodeList")), ns = X2_NS)
  lapply(lists, function(list) {
    codes <- xml2::xml_find_all(list, x2_el("Code"), ns = X2_NS)
    label <- x2_pick_lang(codes, "Description", language)
    label[is.na(label)] <- ""
    data.frame(code = xml2::xml_attr(codes, "value", default = ""),
               label = label,
               parent = xml2::xml_attr(codes, "parentCode", default = ""),
               stringsAsFactors = FALSE)
  })
}

# Differences between two tables, as text (empty when identical).
table_diff <- function(ours, theirs) {
  ours <- as.list(ours)
  theirs <- as.list(theirs)
  if (!identical(names(ours), names(theirs))) {
    return(sprintf("columns differ: [%s] vs [%s]",
                   paste(names(ours), collapse = ", "),
                   paste(names(theirs), collapse = ", ")))
  }
  if (length(ours[[1L]]) != length(theirs[[1L]])) {
    return(sprintf("rows differ: %d vs %d", length(ours[[1L]]),
                   length(theirs[[1L]])))
  }
  out <- character()
  for (col in names(ours)) {
    a <- enc2utf8(ours[[col]])
    b <- enc2utf8(theirs[[col]])
    bad <- which(!(a == b | (is.na(a) & is.na(b))) | is.na(a) != is.na(b))
    if (length(bad)) {
      out <- c(out, sprintf("%s: %d cells, first row %d: %s vs %s", col,
                            length(bad), bad[1L], encodeString(a[bad[1L]], quote = '"'),
                            encodeString(b[bad[1L]], quote = '"')))
    }
  }
  paste(out, collapse = "; ")
}

# rsdmx: every code list of a message as its tables.
rsdmx_codes <- function(path) {
  msg <- rsdmx::readSDMX(file = path, isURL = FALSE)
  lists <- if (methods::is(msg, "SDMXCodelists")) msg else msg@codelists
  lapply(lists@codelists, function(cl) as.data.frame(lists, codelistId = cl@id))
}
# Differences between our tables and rsdmx's: codes, parents and labels in
# `language` (rsdmx names the label columns label.<language>).
rsdmx_diff <- function(ours, theirs, language) {
  if (length(ours) != length(theirs)) {
    return(sprintf("%d code lists vs %d", length(ours), length(theirs)))
  }
  out <- character()
  for (i in seq_along(ours)) {
    t <- theirs[[i]]
    col <- function(name) {
      v <- if (name %in% names(t)) as.character(t[[name]]) else rep(NA_character_, nrow(t))
      v[is.na(v)] <- ""
      v
    }
    # rsdmx has no fallback: where no code has a label in `language`, ours
    # are the English ones
    label <- paste0("label.", language)
    if (!label %in% names(t)) label <- "label.en"
    d <- table_diff(ours[[i]], data.frame(code = col("id"),
                                         label = col(label),
                                         parent = col("parentCode"),
                                         stringsAsFactors = FALSE))
    if (nzchar(d)) out <- c(out, sprintf("list %d: %s", i, d))
  }
  paste(out, collapse = "; ")
}
