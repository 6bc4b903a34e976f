# Deterministic generator of large SDMX-ML 2.1 structure messages, and of
# SDMX-ML 2.0 messages of code lists, for benchmarking the QUAXdata reader.
#
# Command line:
#   Rscript bench/generate.R --dataflows N --codelists K --codes M --out FILE \
#       [--languages en,de,fr]
#
# From R:
#   source("bench/generate.R")
#   generate_structure("big.xml", dataflows = 1e5)
#   generate_codelists_20("codes-2.0.xml", codelists = 20, codes = 20000)
#
# The output depends only on the arguments (no clock, no random numbers).
# Text is built with vectorised paste0()/sprintf() over chunks of elements
# and streamed to a binary connection, so 100,000 dataflows (~230 MB) take
# seconds, not minutes.  Base R only.

.gen_ns <- c(
  mes = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message",
  str = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/structure",
  com = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common"
)

# Topic labels cycled through by the dataflows.  Non-ASCII characters are
# written as \u escapes so the script itself is pure ASCII and behaves the
# same in every locale.
.gen_topics <- list(
  en = c("Consumer prices", "Labour market", "External trade", "Population",
         "Energy balance", "Tourism", "Agriculture", "Industrial production",
         "Construction", "Health"),
  de = c("Verbraucherpreise", "Arbeitsmarkt", "Au\u00dfenhandel",
         "Bev\u00f6lkerung", "Energiebilanz", "Tourismus", "Landwirtschaft",
         "Industrieproduktion", "Baugewerbe", "Gesundheit"),
  fr = c("Prix \u00e0 la consommation", "March\u00e9 du travail",
         "Commerce ext\u00e9rieur", "Population", "Bilan \u00e9nerg\u00e9tique",
         "Tourisme", "Agriculture", "Production industrielle", "Construction",
         "Sant\u00e9")
)

.gen_desc <- list(
  en = "%s by region, sector and reference period (series %d).",
  de = "%s nach Region, Wirtschaftszweig und Berichtszeitraum (Reihe %d).",
  fr = "%s par r\u00e9gion, secteur et p\u00e9riode de r\u00e9f\u00e9rence (s\u00e9rie %d)."
)

.gen_note <- list(
  en = "Latest period provisional &amp; subject to revision.",
  de = "Letzter Zeitraum vorl\u00e4ufig.",
  fr = "Derni\u00e8re p\u00e9riode provisoire."
)

.gen_code_names <- list(
  en = "Code %d of list %d",
  de = "Code %d der Liste %d",
  fr = "Code %d de la liste %d"
)

.gen_lookup <- function(table, lang, fallback) {
  if (!is.null(table[[lang]])) table[[lang]] else fallback
}

# One line per language, joined with newlines; vectorised over the elements
# of a chunk.  `make(lang)` returns a character vector (one value per element).
.gen_multilang <- function(languages, indent, tag, make, prefix = "com") {
  parts <- lapply(languages, function(lang) {
    paste0(indent, "<", prefix, ":", tag, " xml:lang=\"", lang, "\">", make(lang),
           "</", prefix, ":", tag, ">")
  })
  do.call(paste, c(parts, sep = "\n"))
}

.gen_title_annotation <- function(indent, type, title) {
  paste0(indent, "<com:Annotation>\n",
         indent, "  <com:AnnotationTitle>", title, "</com:AnnotationTitle>\n",
         indent, "  <com:AnnotationType>", type, "</com:AnnotationType>\n",
         indent, "</com:Annotation>")
}

.gen_dataflow_chunk <- function(i, languages) {
  n <- length(i)
  topic <- (i - 1L) %% 10L + 1L
  id <- sprintf("DF_%06d", i)
  version <- c("1.0", "1.1", "2.0")[(i - 1L) %% 3L + 1L]
  dsd <- sprintf("DSD_%04d", (i - 1L) %% 500L + 1L)

  upd_data <- sprintf("%04d-%02d-%02dT%02d:%02d:00",
                      2020L + i %% 7L, 1L + i %% 12L, 1L + i %% 28L,
                      i %% 24L, (i * 7L) %% 60L)
  upd_struct <- sprintf("%04d-%02d-%02dT%02d:%02d:%02d",
                        2010L + i %% 10L, 1L + (i * 5L) %% 12L,
                        1L + (i * 3L) %% 28L, (i * 11L) %% 24L,
                        (i * 13L) %% 60L, (i * 17L) %% 60L)
  oldest <- sprintf("%04d-%02d", 1950L + i %% 50L, 1L + (i * 7L) %% 12L)
  latest <- sprintf("%04d-%02d", 2020L + i %% 7L, 1L + (i * 5L) %% 12L)
  nonprod <- ifelse(i %% 17L == 0L, "true", "false")

  ai <- "          "   # annotation indent
  annotations <- paste(
    "        <com:Annotations>",
    .gen_title_annotation(ai, "UPDATE_DATA", upd_data),
    .gen_title_annotation(ai, "UPDATE_STRUCTURE", upd_struct),
    .gen_title_annotation(ai, "OBS_PERIOD_OVERALL_OLDEST", oldest),
    .gen_title_annotation(ai, "OBS_PERIOD_OVERALL_LATEST", latest),
    .gen_title_annotation(ai, "NonProductionDataflow", nonprod),
    paste0(ai, "<com:Annotation id=\"NOTE_", i, "\">\n",
           ai, "  <com:AnnotationType>FOOTNOTE</com:AnnotationType>\n",
           .gen_multilang(languages, paste0(ai, "  "), "AnnotationText",
                          function(lang) rep_len(
                            .gen_lookup(.gen_note, lang,
                                        "Provisional figures."), n)),
           "\n", ai, "</com:Annotation>"),
    "        </com:Annotations>",
    sep = "\n")

  topic_label <- function(lang) {
    .gen_lookup(.gen_topics, lang, .gen_topics$en)[topic]
  }
  names <- .gen_multilang(languages, "        ", "Name", function(lang) {
    paste0(topic_label(lang), " (", i, ")")
  })
  descs <- .gen_multilang(languages, "        ", "Description", function(lang) {
    sprintf(.gen_lookup(.gen_desc, lang, .gen_desc$en),
            topic_label(lang), i)
  })

  paste0(
    "      <str:Dataflow id=\"", id, "\" agencyID=\"QX\" version=\"", version,
    "\" isFinal=\"true\" urn=\"urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=QX:",
    id, "(", version, ")\">\n",
    annotations, "\n",
    names, "\n",
    descs, "\n",
    "        <str:Structure>\n",
    "          <Ref agencyID=\"QX\" id=\"", dsd,
    "\" version=\"1.0\" class=\"DataStructure\" package=\"datastructure\"/>\n",
    "        </str:Structure>\n",
    "      </str:Dataflow>")
}

# Codes are numbered 1..(K*M) across all lists; list openings and closings
# are attached to the first and last code of each list, so a chunk may span
# several lists without any per-list loop.
.gen_code_chunk <- function(j, codes, languages, parents = FALSE) {
  k <- (j - 1L) %/% codes + 1L
  m <- (j - 1L) %% codes + 1L
  cl <- sprintf("CL_%04d", k)
  code_id <- sprintf("C%06d", m)
  open <- ifelse(
    m == 1L,
    paste0("      <str:Codelist id=\"", cl,
           "\" agencyID=\"QX\" version=\"1.0\" isFinal=\"true\" urn=\"urn:sdmx:org.sdmx.infomodel.codelist.Codelist=QX:",
           cl, "(1.0)\">\n",
           .gen_multilang(languages, "        ", "Name", function(lang) {
             paste0(switch(lang, de = "Codeliste ", fr = "Liste de codes ",
                           "Code list "), k)
           }), "\n"),
    "")
  close <- ifelse(m == codes, "\n      </str:Codelist>", "")
  body <- paste0(
    "        <str:Code id=\"", code_id,
    "\" urn=\"urn:sdmx:org.sdmx.infomodel.codelist.Code=QX:", cl, "(1.0).",
    code_id, "\">\n",
    .gen_multilang(languages, "          ", "Name", function(lang) {
      sprintf(.gen_lookup(.gen_code_names, lang, .gen_code_names$en), m, k)
    }), "\n",
    # With parents: blocks of ten codes, each under its first code, which
    # is under the list's first code (the first code has none).
    if (parents) ifelse(m == 1L, "", sprintf(
      "          <str:Parent><Ref id=\"C%06d\"/></str:Parent>\n",
      ifelse((m - 1L) %% 10L == 0L, 1L, (m - 1L) %/% 10L * 10L + 1L))) else "",
    "        </str:Code>")
  paste0(open, body, close)
}

# The same numbering in SDMX-ML 2.0: CodeList, Code value= with Description
# labels, and a hierarchy of blocks of ten codes, each headed by its first
# code, which is the parentCode of the nine others.
.gen_code_chunk_20 <- function(j, codes, languages) {
  k <- (j - 1L) %/% codes + 1L
  m <- (j - 1L) %% codes + 1L
  cl <- sprintf("CL_%04d", k)
  open <- ifelse(
    m == 1L,
    paste0("    <structure:CodeList id=\"", cl, "\" agencyID=\"QX\" version=\"1.0\">\n",
           .gen_multilang(languages, "      ", "Name", function(lang) {
             paste0(switch(lang, de = "Codeliste ", fr = "Liste de codes ",
                           "Code list "), k)
           }, prefix = "structure"), "\n"),
    "")
  close <- ifelse(m == codes, "\n    </structure:CodeList>", "")
  head <- ((m - 1L) %/% 10L) * 10L + 1L
  parent <- ifelse(m == head, "", sprintf(" parentCode=\"C%06d\"", head))
  body <- paste0(
    "      <structure:Code value=\"", sprintf("C%06d", m), "\"", parent, ">\n",
    .gen_multilang(languages, "        ", "Description", function(lang) {
      sprintf(.gen_lookup(.gen_code_names, lang, .gen_code_names$en), m, k)
    }, prefix = "structure"), "\n",
    "      </structure:Code>")
  paste0(open, body, close)
}

.gen_write_chunks <- function(con, total, chunk, make) {
  if (total <= 0) return(invisible())
  starts <- seq.int(1, total, by = chunk)
  for (s in starts) {   # loop over chunks only
    idx <- seq.int(s, min(s + chunk - 1, total))
    writeLines(enc2utf8(make(as.integer(idx))), con, useBytes = TRUE)
  }
  invisible()
}

generate_structure <- function(path, dataflows = 1000, codelists = 0,
                               codes = 0, languages = c("en", "de", "fr"),
                               chunk = 5000L, parents = FALSE) {
  dataflows <- as.integer(dataflows)
  codelists <- as.integer(codelists)
  codes <- as.integer(codes)
  stopifnot(length(path) == 1L, !is.na(dataflows), dataflows >= 0L,
            !is.na(codelists), codelists >= 0L, !is.na(codes), codes >= 0L,
            is.character(languages), length(languages) >= 1L)
  if (codelists > 0L && codes < 1L)
    stop("a code list needs at least one code (--codes)")
  if (as.double(codelists) * codes > .Machine$integer.max)
    stop("too many codes")

  con <- file(path, open = "wb")
  on.exit(close(con))
  w <- function(...) writeLines(enc2utf8(paste0(...)), con, useBytes = TRUE)

  w('<?xml version="1.0" encoding="UTF-8"?>')
  w('<mes:Structure xmlns:mes="', .gen_ns[["mes"]], '"\n',
    '               xmlns:str="', .gen_ns[["str"]], '"\n',
    '               xmlns:com="', .gen_ns[["com"]], '">')
  w('  <mes:Header>\n',
    '    <mes:ID>QX-BENCH-', dataflows, '-', codelists, 'x', codes, '</mes:ID>\n',
    '    <mes:Test>false</mes:Test>\n',
    '    <mes:Prepared>2026-01-01T00:00:00</mes:Prepared>\n',
    '    <mes:Sender id="QX"/>\n',
    '  </mes:Header>')
  w('  <mes:Structures>')

  if (dataflows > 0L) {
    w('    <str:Dataflows>')
    .gen_write_chunks(con, dataflows, chunk,
                      function(i) .gen_dataflow_chunk(i, languages))
    w('    </str:Dataflows>')
  }
  if (codelists > 0L) {
    w('    <str:Codelists>')
    .gen_write_chunks(con, codelists * codes, max(chunk, 1L) * 4L,
                      function(j) .gen_code_chunk(j, codes, languages, parents))
    w('    </str:Codelists>')
  }

  w('  </mes:Structures>')
  w('</mes:Structure>')
  invisible(path)
}

generate_codelists_20 <- function(path, codelists = 20, codes = 20000,
                                  languages = c("en", "de", "fr"),
                                  chunk = 20000L) {
  codelists <- as.integer(codelists)
  codes <- as.integer(codes)
  stopifnot(length(path) == 1L, !is.na(codelists), codelists >= 1L,
            !is.na(codes), codes >= 1L, is.character(languages),
            length(languages) >= 1L,
            as.double(codelists) * codes <= .Machine$integer.max)
  con <- file(path, open = "wb")
  on.exit(close(con))
  w <- function(...) writeLines(enc2utf8(paste0(...)), con, useBytes = TRUE)
  ns <- "http://www.SDMX.org/resources/SDMXML/schemas/v2_0/"
  w('<?xml version="1.0" encoding="UTF-8"?>')
  w('<Structure xmlns="', ns, 'message"\n',
    '           xmlns:structure="', ns, 'structure">')
  w('  <Header>\n',
    '    <ID>QX-BENCH-20-', codelists, 'x', codes, '</ID>\n',
    '    <Test>false</Test>\n',
    '    <Prepared>2026-01-01T00:00:00</Prepared>\n',
    '    <Sender id="QX"/>\n',
    '  </Header>')
  w('  <CodeLists>')
  .gen_write_chunks(con, codelists * codes, chunk,
                    function(j) .gen_code_chunk_20(j, codes, languages))
  w('  </CodeLists>')
  w('</Structure>')
  invisible(path)
}

.gen_main <- function(args) {
  opts <- list(dataflows = "1000", codelists = "0", codes = "0",
               out = NA_character_, languages = "en,de,fr")
  # accept both "--key value" and "--key=value"
  args <- unlist(strsplit(args, "=", fixed = TRUE))
  pos <- 1L
  while (pos <= length(args)) {
    key <- sub("^--", "", args[pos])
    if (!startsWith(args[pos], "--") || !(key %in% names(opts)) ||
        pos == length(args))
      stop("usage: Rscript bench/generate.R --dataflows N --codelists K ",
           "--codes M --out FILE [--languages en,de,fr]", call. = FALSE)
    opts[[key]] <- args[pos + 1L]
    pos <- pos + 2L
  }
  if (is.na(opts$out)) stop("--out FILE is required", call. = FALSE)
  num <- function(x) {
    v <- suppressWarnings(as.numeric(x))
    if (is.na(v) || v < 0 || v != floor(v))
      stop("not a non-negative integer: ", x, call. = FALSE)
    v
  }
  generate_structure(opts$out,
                     dataflows = num(opts$dataflows),
                     codelists = num(opts$codelists),
                     codes = num(opts$codes),
                     languages = strsplit(opts$languages, ",", fixed = TRUE)[[1]])
}

if (sys.nframe() == 0L) {
  .gen_main(commandArgs(trailingOnly = TRUE))
}
