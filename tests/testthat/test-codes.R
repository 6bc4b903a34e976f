# quax_codes() on the code lists of every SDMX version.

codes_table <- function(code, label, parent = rep("", length(code))) {
  data.frame(code = code, label = label, parent = parent, stringsAsFactors = FALSE)
}

test_that("every kind of code list gives its codes, labels and parents", {
  cases <- list(
    list("2.0", '<CodeList id="CL" agencyID="A"><Name xml:lang="en">List name</Name>
           <Code value="T"><Description xml:lang="en">Top</Description><Description xml:lang="de">Oben</Description></Code>
           <Code value="L" parentCode="T"><Description xml:lang="fr">Feuille</Description></Code></CodeList>',
         codes_table(c("T", "L"), c("Oben", "Feuille"), c("", "T"))),
    list("2.1", '<Codelist id="CL" agencyID="A"><Code id="T"><Name xml:lang="de">Oben</Name></Code>
           <Code id="L"><Name xml:lang="de">Blatt</Name><Parent><Ref id="T"/></Parent></Code></Codelist>',
         codes_table(c("T", "L"), c("Oben", "Blatt"), c("", "T"))),
    # 3.x writes the parent as text; 3.1 reads like 3.0
    list("3.0", '<Codelist id="CL" agencyID="A"><Code id="T"><Name xml:lang="en">Top</Name></Code>
           <Code id="L"><Name xml:lang="en">Leaf</Name><Parent> T </Parent></Code></Codelist>',
         codes_table(c("T", "L"), c("Top", "Leaf"), c("", "T"))),
    list("3.1", '<Codelist id="CL" agencyID="A"><Code id="L"><Parent>T</Parent></Code></Codelist>',
         codes_table("L", "", "T")),
    list("3.0", '<ValueList id="VL" agencyID="A"><ValueItem id="$"><Name xml:lang="en">USD</Name></ValueItem>
           <ValueItem id="&#8364;"><Name xml:lang="en">EUR</Name></ValueItem></ValueList>',
         codes_table(c("$", "\u20ac"), c("USD", "EUR"))),
    # a geographic code's value is its geometry, not its code
    list("3.0", '<GeographicCodelist id="G" agencyID="A"><GeoFeatureSetCode id="A1" value="POLYGON ((0 0, 1 1))">
           <Name xml:lang="en">Area 1</Name></GeoFeatureSetCode><GeoFeatureSetCode id="A2" value="POINT (1 1)">
           <Name xml:lang="en">Area 2</Name><Parent>A1</Parent></GeoFeatureSetCode></GeographicCodelist>',
         codes_table(c("A1", "A2"), c("Area 1", "Area 2"), c("", "A1"))),
    # without a namespace a Codelist is read as 2.1; CodeList can only be 2.0
    list(NA, '<Codelist><Code id="L"><Parent><Ref id="T"/></Parent></Code></Codelist>', codes_table("L", "", "T")),
    list(NA, '<CodeList><Code value="L" parentCode="T"><Description>Leaf</Description></Code></CodeList>',
         codes_table("L", "Leaf", "T")),
    list("2.1", '<Codelist id="CL" agencyID="A"/>', codes_table(character(), character()))
  )
  for (case in cases) {
    expect_identical(quax_codes(code_list(case[[1]], case[[2]]), "de"), case[[3]], info = case[[2]])
  }
})

test_that("labels follow the language choice of the routines, and codes pair with their own label and parent", {
  # Items without label or parent, repeated codes and nested codes must not
  # shift any value onto another item.
  descriptions <- function(...) paste0('<Description xml:lang="', c(...), '">', c(...), "</Description>", collapse = "")
  list_xml <- paste0(
    '<CodeList id="CL" agencyID="A">',
    '<Code value="a">', descriptions("fr", "en", "de"), "</Code>",
    '<Code value="b">', descriptions("fr", "de"), "</Code>",
    '<Code value="c" parentCode="a">', descriptions("fr", "en"), "</Code>",
    '<Code value="d"/>',
    '<Code value="e"><Description>none</Description>', descriptions("en-GB"), "</Code>",
    "</CodeList>")
  node <- code_list("2.0", list_xml)
  expect_identical(quax_codes(node, "de"),
                   codes_table(c("a", "b", "c", "d", "e"), c("de", "de", "en", "", "none"), c("", "", "a", "", "")))
  expect_identical(quax_codes(node, "it")$label, c("en", "fr", "en", "", "none"))
  # a language that would break out of a quoted XPath literal matches nothing
  for (language in c("x' or 'a'='a", 'x" or "a"="a', "x'\"")) {
    expect_identical(quax_codes(node, language)$label, c("en", "fr", "en", "", "none"), info = language)
  }

  cases <- list(
    # labels missing in the middle, parents on some codes only
    list("3.0", '<Codelist id="CL" agencyID="A"><Code id="1"><Name xml:lang="en">One</Name></Code><Code id="2"><Parent>1</Parent></Code>
           <Code id="3"><Name xml:lang="en">Three</Name><Parent>2</Parent></Code><Code id="4"/></Codelist>',
         codes_table(c("1", "2", "3", "4"), c("One", "", "Three", ""), c("", "1", "2", ""))),
    # repeated codes: every item still gets its own label and parent
    list("3.0", '<ValueList id="VL" agencyID="A"><ValueItem id="&#165;"><Name xml:lang="en">CNY</Name></ValueItem>
           <ValueItem id="x"/><ValueItem id="&#165;"><Name xml:lang="en">JPY</Name></ValueItem></ValueList>',
         codes_table(c("\u00a5", "x", "\u00a5"), c("CNY", "", "JPY"))),
    list("2.0", '<CodeList id="CL" agencyID="A"><Code value="k"><Description>first</Description></Code><Code value="m"/>
           <Code value="k"><Description>second</Description></Code></CodeList>',
         codes_table(c("k", "m", "k"), c("first", "", "second"))),
    list("3.0", '<Codelist id="CL" agencyID="A"><Code id="k"><Parent>p1</Parent></Code><Code id="m"/>
           <Code id="k"><Parent>p2</Parent></Code></Codelist>',
         codes_table(c("k", "m", "k"), c("", "", ""), c("p1", "", "p2"))),
    # only the first Parent with a Ref counts, and only direct children are items
    list("2.1", '<Codelist id="CL" agencyID="A"><Code id="c"><Parent/><Parent><Ref id="p"/></Parent><Parent><Ref id="q"/></Parent>
           <Code id="nested"/></Code></Codelist>',
         codes_table("c", "", "p"))
  )
  for (case in cases) {
    expect_identical(quax_codes(code_list(case[[1]], case[[2]]), "en"), case[[3]], info = case[[2]])
  }
})

test_that("2.1 codes and labels are those of the routine", {
  doc <- quax_read(sample_path())
  for (list in quax_find(doc, "Codelist")) {
    for (language in c("en", "de", "it")) {
      codes <- quax_codes(list, language)
      expect_identical(unclass(codes)[c("code", "label")], .Call(quax_xml_codes, list, language))
    }
  }
})

test_that("an element that is not a code list is an error that names it", {
  doc <- quax_read(sample_path())
  expected <- "(CodeList, Codelist, ValueList or GeographicCodelist)."
  cases <- list(
    list(quax_find(doc, "Dataflow")[[1]], "Dataflow"),
    list(doc, "Structure"),
    list(quax_find(doc, "Code")[[1]], "Code")
  )
  # the kinds listed are those of the version table
  for (case in cases) {
    cnd <- expect_quax_error(quax_codes(case[[1]]), "quax_error_argument", arg = "x", info = case[[2]])
    expect_identical(conditionMessage(cnd), paste0("`x` is a ", case[[2]], " element, not a code list ", expected))
  }
  list20 <- quax_find(quax_example("sdmx-structure-2.0.xml"), "CodeList")[[1]]
  for (language in list(NA_character_, c("en", "de"), 1)) {
    expect_quax_error(quax_codes(list20, language), "quax_error_argument", arg = "language")
  }
  # a list, such as quax_find() gives, is named as the argument it is
  cnd <- expect_quax_error(quax_codes(list(list20)), "quax_error_argument", arg = "x")
  expect_identical(conditionMessage(cnd),
                   "`x` must be one code list element, not a list of 1; take one with [[, e.g. x[[1]].")
})

# ---- references, stubs and extended lists -----------------------------------------

cl_urn <- function(label) paste0("urn:sdmx:org.sdmx.infomodel.codelist.Codelist=", label)
codes30 <- function(id, codes, parents = rep("", length(codes)), extra = "", agency = "A") {
  paste0('<Codelist agencyID="', agency, '" id="', id, '" version="1.0">', extra,
         paste0('<Code id="', codes, '"><Name xml:lang="en">', tolower(codes), "</Name>",
                ifelse(nzchar(parents), paste0("<Parent>", parents, "</Parent>"), ""), "</Code>", collapse = ""),
         "</Codelist>")
}
extension30 <- function(label, selection = "", prefix = NULL) {
  paste0("<CodelistExtension", if (!is.null(prefix)) paste0(' prefix="', prefix, '"'), "><Codelist>",
         cl_urn(label), "</Codelist>", selection, "</CodelistExtension>")
}
members <- function(kind, ...) {
  values <- c(...)
  cascade <- names(values)
  paste0("<", kind, "CodeSelection>",
         paste0("<MemberValue", ifelse(nzchar(cascade), paste0(' cascadeValues="', cascade, '"'), ""), ">",
                values, "</MemberValue>", collapse = ""), "</", kind, "CodeSelection>")
}

test_that("an extending list holds the selected codes of the lists it extends, then its own", {
  base <- paste0(codes30("AGE", c("Y", "M", "W", "D")),
                 codes30("GEO", c("EU", "EU_DE", "EU_DE1", "EU_FR", "US"), c("", "EU", "EU_DE", "EU", "")),
                 codes30("MORE", c("W", "X")))
  extended <- function(...) {
    lists <- quax_find(sdmx_message("3.0", paste0(base, codes30("EXT", c("S", "T"), extra = paste0(...)))), "Codelist")
    quax_codes(lists[[4]])
  }
  cases <- list(
    # exclusive and inclusive selections; the first extended list wins a code both have
    list(paste0(extension30("A:AGE(1.0)", members("Exclusive", "Y")), extension30("A:MORE(1.0)")),
         c("M", "W", "D", "X", "S", "T")),
    list(extension30("A:AGE(1.0)", members("Inclusive", "D", "Y")), c("Y", "D", "S", "T")),
    # "%" stands for any run of characters; other characters only for themselves
    list(extension30("A:GEO(1.0)", members("Inclusive", "EU_%")), c("EU_DE", "EU_DE1", "EU_FR", "S", "T")),
    list(extension30("A:GEO(1.0)", members("Inclusive", "E.%")), c("S", "T")),
    # cascading takes the codes below, at any depth, with or without the root
    list(extension30("A:GEO(1.0)", members("Inclusive", true = "EU_DE", "US")), c("EU_DE", "EU_DE1", "US", "S", "T")),
    list(extension30("A:GEO(1.0)", members("Exclusive", excluderoot = "EU")), c("EU", "US", "S", "T"))
  )
  for (case in cases) expect_identical(extended(case[[1]])$code, case[[2]], info = case[[1]])

  # a prefix goes before every inherited code and parent; labels come along
  codes <- extended(extension30("A:GEO(1.0)", members("Inclusive", true = "EU_DE"), prefix = "G_"))
  expect_identical(codes, codes_table(c("G_EU_DE", "G_EU_DE1", "S", "T"), c("eu_de", "eu_de1", "s", "t"),
                                      c("G_EU", "G_EU_DE", "", "")))
  # an extended list may itself extend another
  doc <- sdmx_message("3.0", paste0(base, codes30("MID", "Q", extra = extension30("A:MORE(1.0)")),
                                    codes30("TOP", "Z", extra = extension30("A:MID(1.0)"))))
  top <- quax_xpath(doc, "//*[@id = 'TOP']", first = TRUE)
  expect_identical(quax_codes(top)$code, c("W", "X", "Q", "Z"))
})

test_that("a list that is only a reference or a stub, or extends what the message lacks, is an error that says so", {
  doc <- sdmx_message("3.0", paste0(
    codes30("OWN", "A"),
    codes30("EXT", "B", extra = extension30("A:GONE(1.0)")),
    codes30("EXT2", "B", extra = extension30("A:OWN(2.0)")),
    '<Codelist agencyID="A" id="STUB" version="1.0" isExternalReference="true"/>',
    codes30("LOOP1", "C", extra = extension30("A:LOOP2(1.0)")),
    codes30("LOOP2", "D", extra = extension30("A:LOOP1(1.0)"))))
  lists <- quax_find(doc, "Codelist")
  ids <- quax_attr(lists, "id")
  cnd <- expect_quax_error(quax_codes(lists[[which(ids == "EXT")]]), "quax_error_not_found", what = "code list")
  expect_match(conditionMessage(cnd), "A:EXT(1.0) extends A:GONE(1.0), which the message does not carry. It carries nothing of that agency and id in any version.", fixed = TRUE)
  cnd <- expect_quax_error(quax_codes(lists[[which(ids == "EXT2")]]), "quax_error_not_found", what = "code list")
  expect_match(conditionMessage(cnd), "Of that agency and id it carries A:OWN(1.0).", fixed = TRUE)
  cnd <- expect_quax_error(quax_codes(lists[[which(ids == "STUB")]]), "quax_error_not_found", what = "code list")
  expect_match(conditionMessage(cnd), "only a stub of the code list A:STUB(1.0)", fixed = TRUE)
  cnd <- expect_quax_error(quax_codes(lists[[which(ids == "LOOP1")]]), "quax_error_xml")
  expect_match(conditionMessage(cnd), "A:LOOP1(1.0) -> A:LOOP2(1.0) -> A:LOOP1(1.0)", fixed = TRUE)
  # the reference inside an extension, and a 2.1 Ref
  cnd <- expect_quax_error(quax_codes(lists[[which(ids == "")[1]]]), "quax_error_argument", arg = "x")
  expect_match(conditionMessage(cnd), "`x` is a reference to the code list A:GONE(1.0), not the list", fixed = TRUE)
  ref21 <- code_list("2.1", '<Codelist><Ref agencyID="A" id="CL" version="2.0"/></Codelist>')
  cnd <- expect_quax_error(quax_codes(ref21), "quax_error_argument", arg = "x")
  expect_match(conditionMessage(cnd), "reference to the code list A:CL(2.0)", fixed = TRUE)
})

test_that("the corpus's extended list takes all codes of the list it extends but the one excluded", {
  skip_if_no_corpus()
  path <- file.path(corpus_dir(), "sdmx-ml", "codelist - extended.xml")
  skip_if_not(file.exists(path))
  list <- quax_xpath(path, "//*[@id = 'CL_EXTENDED_AGE']", first = TRUE)
  expect_identical(quax_codes(list)$code, c("M", "W", "D", "H", "I", "S"))
})
