# Attribute values, trimmed element text and element names, read through
# quax_xml_attr, quax_xml_text and quax_xml_name, and the strings they return.

attr_of <- function(node, name, default = "DEFAULT") .Call(quax_xml_attr, node, name, default)
text_of <- function(node, default = "DEFAULT") .Call(quax_xml_text, node, default)
name_of <- function(node) .Call(quax_xml_name, node)

bad_handle <- "Expected a native QUAX XML document or node."

test_that("attribute values are returned as stored, absent ones as the default", {
  doc <- xml_doc(paste0(
    '<Code xmlns:p="urn:p" xmlns:q="urn:q" id="" blank="   " padded="  two  words  " ',
    'xml:lang="fr" q:dup="first" p:dup="second" plain="v" p:plain="prefixed" ',
    'amp="a &amp; b &lt;&gt; &quot;q&quot;" refs="caf&#233; &#x263A;" ',
    'mixed="x&#9;y" utf="Stra\u00dfe \u2014 \u00e9"/>'))
  cases <- list(
    list(name = "id", want = ""),
    list(name = "blank", want = "   "),
    list(name = "missing", want = "DEFAULT"),
    list(name = "ID", want = "DEFAULT"),
    list(name = "", want = "DEFAULT"),
    list(name = "padded", want = "  two  words  "),
    list(name = "lang", want = "fr"),
    list(name = "xml:lang", want = "DEFAULT"),
    list(name = "p:dup", want = "DEFAULT"),
    list(name = "dup", want = "first"),
    list(name = "plain", want = "v"),
    list(name = "amp", want = 'a & b <> "q"'),
    list(name = "refs", want = "caf\u00e9 \u263a"),
    list(name = "mixed", want = "x\ty"),
    list(name = "utf", want = "Stra\u00dfe \u2014 \u00e9")
  )
  for (case in cases) {
    expect_identical(attr_of(doc, case$name), case$want, info = case$name)
  }
  # Non-ASCII values come back marked as UTF-8, whatever the locale.
  expect_identical(Encoding(attr_of(doc, "refs")), "UTF-8")
  expect_identical(Encoding(attr_of(doc, "utf")), "UTF-8")
  # The default itself is free to be empty.
  expect_identical(attr_of(doc, "missing", ""), "")
})

test_that("element text is trimmed of space, tab, line feed and carriage return only", {
  cases <- list(
    list(xml = "<v>  inner   spaces stay \r\n</v>", want = "inner   spaces stay"),
    list(xml = "<v>&#9;&#10;&#13; x &#13;&#10;&#9;</v>", want = "x"),
    list(xml = "<v> \t\r\n </v>", want = ""),
    list(xml = "<v>&#160;x&#160;</v>", want = "\u00a0x\u00a0"),
    list(xml = "<v> &#160; x </v>", want = "\u00a0 x"),
    list(xml = "<v>&#x85;x&#x2003;&#x3000;</v>", want = "\u0085x\u2003\u3000"),
    list(xml = "<v> a\tb\nc </v>", want = "a\tb\nc"),
    list(xml = "<v><![CDATA[  c  d \n]]></v>", want = "c  d"),
    list(xml = "<v><![CDATA[ <raw> & ]]></v>", want = "<raw> &"),
    list(xml = "<v> a <![CDATA[ b ]]></v>", want = "a  b"),
    list(xml = "<v> one <b> two </b> three </v>", want = "one  two  three"),
    list(xml = "<v>a<!-- comment -->b<?pi ignored?>c</v>", want = "abc"),
    list(xml = "<v> &amp;x&lt; </v>", want = "&x<"),
    list(xml = "<v>caf\u00e9 \u2014</v>", want = "caf\u00e9 \u2014"),
    list(xml = "<v/>", want = ""),
    list(xml = "<v></v>", want = ""),
    list(xml = "<v><e/></v>", want = ""),
    list(xml = "<v><!-- only a comment --></v>", want = "")
  )
  for (case in cases) {
    doc <- xml_doc(case$xml)
    expect_identical(text_of(doc), case$want, info = case$xml)
    expect_identical(text_of(root_node(doc)), case$want, info = case$xml)
  }
  expect_identical(Encoding(text_of(xml_doc("<v> caf\u00e9 </v>"))), "UTF-8")
})

test_that("the text of a document handle is the trimmed text of its whole root", {
  doc <- xml_doc('<S>\n  <Name xml:lang="en"> First </Name>\n  <Group><Name>second\t</Name></Group>\n</S>')
  expect_identical(text_of(doc), "First second")
  expect_identical(text_of(doc), text_of(root_node(doc)))
  expect_identical(text_of(xml_nodes(doc, "//Name")), c("First", "second"))
})

test_that("a default marked Latin-1 is returned unchanged with its mark", {
  latin <- "d\xe9faut"
  Encoding(latin) <- "latin1"
  doc <- xml_doc('<Code id="caf\u00e9"/>')

  absent <- attr_of(doc, "missing", latin)
  expect_identical(Encoding(absent), "latin1")
  expect_identical(charToRaw(absent), charToRaw(latin))
  expect_identical(Encoding(text_of(NULL, latin)), "latin1")
  expect_identical(charToRaw(text_of(list(NULL), latin)), charToRaw(latin))

  present <- attr_of(doc, "id", latin)
  expect_identical(Encoding(present), "UTF-8")
  expect_identical(present, "caf\u00e9")
})

test_that("one value per node: NULL, handles and lists of them", {
  doc <- xml_doc('<S id="root"><Code id="a">A</Code><Code>B</Code><Code id="c"> C </Code></S>')
  codes <- xml_nodes(doc, "/S/Code")

  expect_identical(attr_of(NULL, "id"), "DEFAULT")
  expect_identical(text_of(NULL), "DEFAULT")
  expect_identical(attr_of(list(), "id"), character(0))
  expect_identical(text_of(list()), character(0))

  expect_identical(attr_of(codes, "id"), c("a", "DEFAULT", "c"))
  expect_identical(text_of(codes), c("A", "B", "C"))
  expect_identical(attr_of(list(codes[[1]], NULL, codes[[3]]), "id"), c("a", "DEFAULT", "c"))
  expect_identical(text_of(list(codes[[1]], NULL, codes[[3]])), c("A", "DEFAULT", "C"))
  expect_identical(attr_of(list(doc, codes[[3]]), "id"), c("root", "c"))
  expect_identical(attr_of(list(NULL), "id"), "DEFAULT")

  # Results carry no names, even when the list has them.
  expect_identical(attr_of(list(first = codes[[1]], second = codes[[3]]), "id"), c("a", "c"))
})

test_that("a bad element anywhere in the list fails the whole call", {
  doc <- xml_doc('<S><Code id="a">A</Code><Code id="b">B</Code></S>')
  codes <- xml_nodes(doc, "/S/Code")
  inputs <- list(list(codes[[1]], codes[[2]], 1), list(codes[[1]], NULL, "Code"), list(codes[[1]], list(codes[[2]])), 42)
  for (input in inputs) {
    result <- NULL
    expect_error(result <- attr_of(input, "id"), bad_handle, fixed = TRUE)
    expect_null(result)
    expect_error(result <- text_of(input), bad_handle, fixed = TRUE)
    expect_null(result)
  }
})

test_that("name and default are checked before any node, name first", {
  doc <- xml_doc('<S id="root"/>')
  bad_name <- "`name` must be one non-missing string."
  bad_default <- "`default` must be one non-missing string."
  attr_cases <- list(
    list(node = NULL, name = NA_character_, default = "d", msg = bad_name),
    list(node = 1, name = NA_character_, default = NA_character_, msg = bad_name),
    list(node = doc, name = character(0), default = "d", msg = bad_name),
    list(node = doc, name = c("id", "x"), default = "d", msg = bad_name),
    list(node = doc, name = 1, default = "d", msg = bad_name),
    list(node = list(doc, 1), name = "id", default = NA_character_, msg = bad_default),
    list(node = NULL, name = "id", default = character(0), msg = bad_default),
    list(node = doc, name = "id", default = NULL, msg = bad_default),
    list(node = doc, name = "id", default = c("a", "b"), msg = bad_default),
    list(node = list(doc, 1), name = "id", default = "d", msg = bad_handle)
  )
  for (case in attr_cases) {
    result <- NULL
    expect_error(result <- .Call(quax_xml_attr, case$node, case$name, case$default), case$msg, fixed = TRUE)
    expect_null(result)
  }
  text_cases <- list(
    list(node = NULL, default = NA_character_, msg = bad_default),
    list(node = "not a node", default = NA_character_, msg = bad_default),
    list(node = doc, default = 1, msg = bad_default),
    list(node = doc, default = factor("d"), msg = bad_default),
    list(node = "not a node", default = "d", msg = bad_handle)
  )
  for (case in text_cases) {
    result <- NULL
    expect_error(result <- .Call(quax_xml_text, case$node, case$default), case$msg, fixed = TRUE)
    expect_null(result)
  }
})

test_that("element names are local names; NULL gives the empty string", {
  doc <- xml_doc('<mes:Structure xmlns:mes="urn:mes" xmlns:str="urn:str"><str:Codelist/><\u00c9l\u00e9ment/></mes:Structure>')
  expect_identical(name_of(doc), "Structure")
  expect_identical(name_of(root_node(doc)), "Structure")
  expect_identical(name_of(xml_nodes(doc, "/*/*[1]")[[1]]), "Codelist")
  accented <- name_of(xml_nodes(doc, "/*/*[2]")[[1]])
  expect_identical(accented, "\u00c9l\u00e9ment")
  expect_identical(Encoding(accented), "UTF-8")
  expect_identical(name_of(NULL), "")

  for (input in list(list(doc), list(), "Structure", 1L)) {
    result <- NULL
    expect_error(result <- name_of(input), bad_handle, fixed = TRUE)
    expect_null(result)
  }
})
