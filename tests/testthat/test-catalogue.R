# The dataflow catalogue.

catalogue_columns <- c("Dataset name", "Agency", "Dataflow", "Version", "Description", "Last update of data",
                       "Last table structure change", "Data start", "Data end")

# The expected table, one value (or vector of values) per column.
catalogue_table <- function(name = character(0), agency = character(0), dataflow = character(0),
                            version = rep("", length(dataflow)), description = rep("", length(dataflow)),
                            updated = rep(NA_character_, length(dataflow)),
                            structure = rep(NA_character_, length(dataflow)),
                            start = rep(NA_character_, length(dataflow)),
                            end = rep(NA_character_, length(dataflow))) {
  stats::setNames(list(name, agency, dataflow, version, description, updated, structure, start, end),
                  catalogue_columns)
}

empty_catalogue <- catalogue_table()

message_of <- function(...) {
  paste0('<Structure xmlns:s="urn:s" xmlns:c="urn:c"><Structures><Dataflows>', ..., '</Dataflows></Structures></Structure>')
}

catalogue <- function(node, language = "en") .Call(quax_xml_catalogue, node, language)

# The catalogue of a document, checked to be the same through the root element's node handle.
catalogue_of <- function(xml, language = "en") {
  doc <- xml_doc(xml)
  result <- catalogue(doc, language)
  expect_identical(catalogue(root_node(doc), language), result)
  result
}

annotation <- function(type, title = NULL, texts = NULL) {
  paste0("<c:Annotation>",
         if (!is.null(type)) paste0("<c:AnnotationType>", type, "</c:AnnotationType>"),
         if (!is.null(title)) paste0("<c:AnnotationTitle>", title, "</c:AnnotationTitle>"),
         if (!is.null(texts)) paste0('<c:AnnotationText xml:lang="', names(texts), '">', texts, "</c:AnnotationText>", collapse = ""),
         "</c:Annotation>")
}

test_that("the catalogue has nine named columns, empty for NULL", {
  expect_identical(names(empty_catalogue), catalogue_columns)
  expect_identical(catalogue(NULL), empty_catalogue)
  expect_identical(catalogue_of(message_of()), empty_catalogue)
  expect_identical(catalogue_of("<Structure/>"), empty_catalogue)
  expect_identical(catalogue_of('<s:Dataflow xmlns:s="urn:s" agencyID="A" id="ROOT"/>'), empty_catalogue)
})

test_that("the catalogue checks the handle first, then the language", {
  expect_error(catalogue("doc", NA_character_), "Expected a native QUAX XML document or node.", fixed = TRUE)
  expect_error(catalogue(NULL, NA_character_), "`language` must be one non-missing string.", fixed = TRUE)
  expect_error(catalogue(xml_doc(message_of()), 1), "`language` must be one non-missing string.", fixed = TRUE)
})

test_that("only Dataflow elements with a non-empty agencyID and id give rows", {
  cases <- list(
    list('<s:Dataflow agencyID="A" id="D"/>', catalogue_table("D", "A", "D")),
    # values are tested and stored as written
    list('<s:Dataflow agencyID=" " id="D"/>', catalogue_table("D", " ", "D")),
    list('<Dataflow agencyID="A" id=" D "/>', catalogue_table(" D ", "A", " D ")),
    list('<s:Dataflow agencyID="" id="D"/>', empty_catalogue),
    list('<s:Dataflow id="D"/>', empty_catalogue),
    list('<s:Dataflow agencyID="A" id=""/>', empty_catalogue),
    list('<s:Dataflow agencyID="A"/>', empty_catalogue),
    list('<dataflow agencyID="A" id="D"/>', empty_catalogue),
    list('<s:DataflowX agencyID="A" id="D"/>', empty_catalogue),
    # a reference to a dataflow is not a dataflow
    list('<s:Dataflow><Ref agencyID="A" id="D" version="1.0" class="Dataflow"/></s:Dataflow>', empty_catalogue),
    list('<Constraint><s:Dataflow><Ref agencyID="A" id="D"/></s:Dataflow></Constraint>', empty_catalogue),
    # rows on both sides of a reference keep their order and nothing else
    list(paste0('<s:Dataflow agencyID="A" id="D1"/><Constraint><s:Dataflow><Ref agencyID="A" id="X"/></s:Dataflow>',
                '</Constraint><s:Dataflow agencyID="B" id="D2"/>'),
         catalogue_table(c("D1", "D2"), c("A", "B"), c("D1", "D2")))
  )
  for (case in cases) {
    expect_identical(catalogue_of(message_of(case[[1]])), case[[2]], label = case[[1]])
  }
})

test_that("a node handle lists the Dataflow elements below it, not itself nor other elements", {
  doc <- xml_doc(message_of(
    '<s:Dataflow agencyID="A" id="D1"><c:Name xml:lang="en">One</c:Name></s:Dataflow>',
    '<s:Codelist agencyID="A" id="CL"><s:Code id="X"/></s:Codelist>',
    '<Structure><Ref agencyID="A" id="DSD"/></Structure>',
    '<s:Dataflow agencyID="A" id="D2" version="2.0"/>',
    '<Other agencyID="A" id="O"/>'
  ))
  expected <- catalogue_table(c("One", "D2"), c("A", "A"), c("D1", "D2"), version = c("", "2.0"))
  expect_identical(catalogue(doc), expected)
  expect_identical(catalogue(root_node(doc)), expected)
  dataflows <- xml_nodes(doc, "//*[local-name()='Dataflows']")[[1]]
  expect_identical(catalogue(dataflows), expected)
  expect_identical(catalogue(xml_nodes(doc, "//*[local-name()='Dataflow']")[[1]]), empty_catalogue)
  expect_identical(catalogue(xml_nodes(doc, "//*[local-name()='Codelist']")[[1]]), empty_catalogue)
})

test_that("names, descriptions and versions follow the wanted language and their defaults", {
  cases <- list(
    list('<s:Dataflow agencyID="A" id="D"/>', "en", "D", "", ""),
    list('<s:Dataflow agencyID="A" id="D" version=" 1.0"><c:Name xml:lang="en"/><c:Name xml:lang="de"> </c:Name></s:Dataflow>',
         "de", "", "", " 1.0"),
    list('<s:Dataflow agencyID="A" id="D"><c:Name xml:lang="en"/><c:Name xml:lang="de"> </c:Name></s:Dataflow>',
         "fr", "", "", ""),
    list(paste0('<s:Dataflow agencyID="A" id="D"><c:Name xml:lang="fr">Nom</c:Name><c:Name xml:lang="en">\n Name \n</c:Name>',
                '<c:Description xml:lang="fr">Desc fr</c:Description><c:Description xml:lang="en">Desc en</c:Description></s:Dataflow>'),
         "de", "Name", "Desc en", ""),
    list('<s:Dataflow agencyID="A" id="D"><c:Name xml:lang="fr">Nom</c:Name><c:Description xml:lang="fr"> Desc </c:Description></s:Dataflow>',
         "de", "Nom", "Desc", ""),
    # the Name of a deeper element is not the dataflow's
    list('<s:Dataflow agencyID="A" id="D"><Structure><c:Name xml:lang="en">inner</c:Name></Structure></s:Dataflow>',
         "en", "D", "", "")
  )
  for (case in cases) {
    expect_identical(
      catalogue_of(message_of(case[[1]]), case[[2]]),
      catalogue_table(case[[3]], "A", "D", version = case[[5]], description = case[[4]]),
      label = paste(case[[1]], "in", case[[2]])
    )
  }
})

test_that("rows the parser settled match the general rule where its shortcuts end", {
  # The parser keeps a Dataflow's identity and its first four Names and
  # Descriptions when each value is one text; anything else is read the
  # general way. catalogue_of() also checks the root's node handle, which
  # always reads the general way.
  names <- function(langs) paste0('<c:Name xml:lang="', langs, '">N ', langs, "</c:Name>", collapse = "")
  cases <- list(
    list('<s:Dataflow agencyID="A&amp;B" id="D"/>', "en", "D", "A&B", ""),
    list(paste0('<s:Dataflow agencyID="A" id="D">', names(c("en", "de", "it", "es", "fr")), "</s:Dataflow>"),
         "fr", "N fr", "A", ""),
    list(paste0('<s:Dataflow agencyID="A" id="D">', names(c("de", "it", "es", "nl", "en")), "</s:Dataflow>"),
         "fr", "N en", "A", ""),
    list('<s:Dataflow agencyID="A" id="D"><c:Name xml:lang="fr">a<!-- b -->c</c:Name></s:Dataflow>', "fr", "ac", "A", ""),
    list('<s:Dataflow agencyID="A" id="D"><c:Name xml:lang="fr"><![CDATA[ <x> ]]></c:Name></s:Dataflow>', "fr", "<x>", "A", ""),
    list('<s:Dataflow agencyID="A" id="D"><c:Name lang="en">E</c:Name><c:Name xml:lang="fr">F</c:Name></s:Dataflow>',
         "de", "E", "A", ""),
    list('<s:Dataflow agencyID="A" id="D"><c:Name xml:lang="d&#101;">G</c:Name><c:Name>X</c:Name></s:Dataflow>',
         "de", "G", "A", ""),
    list('<s:Dataflow agencyID="A" id="D"><c:Description xml:lang="en">one</c:Description></s:Dataflow>', "fr", "D", "A", "one")
  )
  for (case in cases) {
    expect_identical(catalogue_of(message_of(case[[1]]), case[[2]]),
                     catalogue_table(case[[3]], case[[4]], "D", description = case[[5]]),
                     label = paste(case[[1]], "in", case[[2]]))
  }
})

test_that("the last four columns come from the first annotation of each type", {
  cases <- list(
    list("none", "", c(NA, NA, NA, NA)),
    list("complete", paste0(annotation("UPDATE_DATA", "2026-01-02"), annotation("UPDATE_STRUCTURE", "2025-05-06"),
                            annotation("OBS_PERIOD_OVERALL_OLDEST", "1990"), annotation("OBS_PERIOD_OVERALL_LATEST", "2025")),
         c("2026-01-02", "2025-05-06", "1990", "2025")),
    list("UPDATE_DATA after LAST_UPDATE", paste0(annotation("LAST_UPDATE", "last"), annotation("UPDATE_DATA", "data")),
         c("data", NA, NA, NA)),
    list("UPDATE_DATA before LAST_UPDATE", paste0(annotation("UPDATE_DATA", "data"), annotation("LAST_UPDATE", "last")),
         c("data", NA, NA, NA)),
    list("only LAST_UPDATE", annotation("LAST_UPDATE", "last"), c("last", NA, NA, NA)),
    list("two UPDATE_STRUCTURE", paste0(annotation("UPDATE_STRUCTURE", "first"), annotation("UPDATE_STRUCTURE", "second")),
         c(NA, "first", NA, NA)),
    # the first of a type wins even when its value is empty
    list("empty first UPDATE_DATA", paste0(annotation("UPDATE_DATA"), annotation("UPDATE_DATA", "later")),
         c("", NA, NA, NA)),
    list("type with blanks around", annotation("\n   UPDATE_DATA \t\r\n", "blanks"), c("blanks", NA, NA, NA)),
    list("type in lower case", annotation("update_data", "lower"), c(NA, NA, NA, NA)),
    list("type with inner blank", annotation("UPDATE DATA", "inner"), c(NA, NA, NA, NA)),
    list("type that starts a longer one", annotation("UPDATE", "short"), c(NA, NA, NA, NA)),
    list("type in CDATA", annotation(" <![CDATA[UPDATE_STRUCTURE]]>", "cdata"), c(NA, "cdata", NA, NA)),
    list("type split by a comment", annotation("UPDATE<!-- x -->_DATA ", "split"), c("split", NA, NA, NA)),
    list("untyped", annotation(NULL, "untyped"), c(NA, NA, NA, NA)),
    list("second AnnotationType",
         '<c:Annotation><c:AnnotationType>OTHER</c:AnnotationType><c:AnnotationType>UPDATE_DATA</c:AnnotationType><c:AnnotationTitle>x</c:AnnotationTitle></c:Annotation>',
         c(NA, NA, NA, NA)),
    list("neither title nor text", annotation("OBS_PERIOD_OVERALL_OLDEST"), c(NA, NA, "", NA)),
    list("title over text", annotation("OBS_PERIOD_OVERALL_LATEST", " 2024 ", c(de = "Text")), c(NA, NA, NA, "2024")),
    list("blank title, text in the wanted language",
         annotation("OBS_PERIOD_OVERALL_LATEST", " \n ", c(fr = "fr", de = " de ", en = "en")), c(NA, NA, NA, "de")),
    list("text falls back to English", annotation("OBS_PERIOD_OVERALL_OLDEST", NULL, c(fr = "fr", en = "en")),
         c(NA, NA, "en", NA))
  )
  for (case in cases) {
    xml <- message_of('<s:Dataflow agencyID="A" id="D"><c:Annotations>', case[[2]], '</c:Annotations></s:Dataflow>')
    result <- catalogue_of(xml, "de")
    expect_identical(unname(unlist(result[6:9])), as.character(case[[3]]), label = case[[1]])
    expect_identical(unname(unlist(result[1:5])), c("D", "A", "D", "", ""), label = case[[1]])
  }
})

test_that("annotations anywhere below the dataflow count, in document order", {
  xml <- message_of(
    '<s:Dataflow agencyID="A" id="D"><Deep><Deeper><c:Annotations>', annotation("UPDATE_STRUCTURE", "deep"),
    '</c:Annotations></Deeper></Deep><c:Annotations>', annotation("UPDATE_STRUCTURE", "shallow"),
    annotation("UPDATE_DATA", "outer", NULL), annotation("OBS_PERIOD_OVERALL_OLDEST", "start"),
    "</c:Annotations>", annotation("OBS_PERIOD_OVERALL_LATEST", "loose"), "</s:Dataflow>"
  )
  expect_identical(catalogue_of(xml),
                   catalogue_table("D", "A", "D", updated = "outer", structure = "deep", start = "start", end = "loose"))
})

test_that("a nested Dataflow gives its own row and lends its annotations to the outer one", {
  xml <- message_of(
    '<s:Dataflow agencyID="A" id="OUTER" version="1.0"><c:Annotations>', annotation("UPDATE_DATA", "outer data"),
    '</c:Annotations><Parts><s:Dataflow agencyID="B" id="INNER"><c:Name xml:lang="en">Inner</c:Name><c:Annotations>',
    annotation("UPDATE_DATA", "inner data"), annotation("OBS_PERIOD_OVERALL_LATEST", "inner end"),
    '</c:Annotations></s:Dataflow></Parts></s:Dataflow>',
    '<s:Dataflow agencyID="A" id="AFTER"/>'
  )
  expected <- catalogue_table(
    c("OUTER", "Inner", "AFTER"), c("A", "B", "A"), c("OUTER", "INNER", "AFTER"), version = c("1.0", "", ""),
    updated = c("outer data", "inner data", NA), end = c("inner end", "inner end", NA)
  )
  doc <- xml_doc(xml)
  expect_identical(catalogue_of(xml), expected)
  outer <- xml_nodes(doc, "//*[local-name()='Dataflow'][@id='OUTER']")[[1]]
  expect_identical(catalogue(outer), catalogue_table("Inner", "B", "INNER", updated = "inner data", end = "inner end"))
})

test_that("a message with hundreds of dataflows is filled completely", {
  ids <- sprintf("DF_%03d", 1:300)
  flows <- sprintf(paste0(
    '<s:Dataflow agencyID="AG%d" id="%s" version="1.%d"><c:Annotations>%s%s%s%s</c:Annotations>',
    '<c:Name xml:lang="en">Name %d</c:Name><c:Description xml:lang="en">Description %d</c:Description></s:Dataflow>'
  ), 1:300, ids, 1:300,
  sprintf(annotation("UPDATE_DATA", "data %d"), 1:300), sprintf(annotation("UPDATE_STRUCTURE", "structure %d"), 1:300),
  sprintf(annotation("OBS_PERIOD_OVERALL_OLDEST", "start %d"), 1:300), sprintf(annotation("OBS_PERIOD_OVERALL_LATEST", "end %d"), 1:300),
  1:300, 1:300)
  result <- catalogue_of(message_of(paste(flows, collapse = "")))
  expect_identical(result, catalogue_table(
    sprintf("Name %d", 1:300), sprintf("AG%d", 1:300), ids, version = sprintf("1.%d", 1:300),
    description = sprintf("Description %d", 1:300), updated = sprintf("data %d", 1:300),
    structure = sprintf("structure %d", 1:300), start = sprintf("start %d", 1:300), end = sprintf("end %d", 1:300)
  ))
  expect_false(any(is.na(unlist(result)) | unlist(result) == ""))
})

test_that("a value that repeats from row to row is the same value, whatever the row above held", {
  row <- function(agency, version, data) {
    paste0('<s:Dataflow agencyID="', agency, '" id="D" version="', version, '"><c:Annotations>',
           if (!is.null(data)) annotation("UPDATE_DATA", data), "</c:Annotations></s:Dataflow>")
  }
  result <- catalogue_of(message_of(
    row("AB", "1.0", NULL), row("AB", "1.0", "NA"), row("A", "1.0.1", "NA"), row("AB", "1.0", " caf\u00e9 "),
    row("AB", "", "caf\u00e9"), row("\u00e9", "1.0", "")
  ))
  expect_identical(result[["Agency"]], c("AB", "AB", "A", "AB", "AB", "\u00e9"))
  expect_identical(result[["Version"]], c("1.0", "1.0", "1.0.1", "1.0", "", "1.0"))
  # the title "NA" under a missing date is text, not a missing value
  expect_identical(result[["Last update of data"]], c(NA, "NA", "NA", "caf\u00e9", "caf\u00e9", ""))
  expect_identical(Encoding(result[["Last update of data"]][4:5]), c("UTF-8", "UTF-8"))
})

test_that("the catalogue of the bundled sample", {
  doc <- .Call(quax_xml_read, sample_path(), TRUE)
  ids <- c("DF_PRICES", "DF_LABOUR", "DF_TRADE", "DF_POP")
  english <- catalogue(doc, "en")
  expect_identical(english, catalogue_table(
    c("Consumer prices", "Labour force survey", "External trade", "Population"),
    rep("QX", 4), ids, version = c("1.0", "1.2", "2.0", "1.0"),
    description = c("Monthly consumer price index by region, base year 2020 = 100.",
                    "Quarterly employment and unemployment by region.",
                    "Annual imports and exports of goods by partner region.",
                    "Resident population on 31 December by region."),
    updated = c("2026-11-28T09:00:00", "2026-11-14T08:30:00", "2026-11-21T09:00:00", "2026-03-31T07:00:00"),
    structure = c("2025-06-30T14:20:00", "2024-02-01T11:05:17", "2026-01-15T16:45:00", "2019-09-12T10:00:00"),
    start = c("1996-01", "2001-Q1", "1990", NA), end = c("2026-10", "2026-Q3", "2025", NA)
  ))
  expect_identical(catalogue(root_node(doc), "en"), english)

  german <- catalogue(doc, "de")
  expect_identical(german[["Dataset name"]],
                   c("Verbraucherpreise", "Arbeitskr\u00e4fteerhebung", "Au\u00dfenhandel", "Bev\u00f6lkerung"))
  expect_identical(german[["Description"]][[3]], "J\u00e4hrliche Ein- und Ausfuhren von Waren nach Partnerregion.")
  expect_identical(Encoding(german[["Dataset name"]][[3]]), "UTF-8")
  expect_identical(german[c(2:4, 6:9)], english[c(2:4, 6:9)])
})
