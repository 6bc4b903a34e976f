# The structure index built while a message is read, and quax_xml_find, which
# answers whole-document searches for the five structure kinds from it and
# walks the tree for everything else.

find_nodes <- function(node, name, children_only = FALSE) .Call(quax_xml_find, node, name, children_only)
ids_of <- function(nodes) .Call(quax_xml_attr, nodes, "id", "")

kinds <- c("Dataflow", "Codelist", "ConceptScheme", "DataStructure", "ContentConstraint")

# Ids of every kind as found from the document handle (the index) and from the
# root element's node handle (a walk of the same tree).
indexed_ids <- function(doc) lapply(setNames(kinds, kinds), function(k) ids_of(find_nodes(doc, k)))
walked_ids <- function(doc) lapply(setNames(kinds, kinds), function(k) ids_of(find_nodes(root_node(doc), k)))

test_that("the index holds every element of the five kinds below the root, in document order", {
  none <- character(0)
  expect_kinds <- function(dataflow = none, codelist = none, concepts = none, dsd = none, constraint = none) {
    list(Dataflow = dataflow, Codelist = codelist, ConceptScheme = concepts,
         DataStructure = dsd, ContentConstraint = constraint)
  }
  cases <- list(
    list(label = "root named Dataflow is no entry",
         xml = '<Dataflow id="root"><Dataflow id="d1"/><Dataflow id="d2"/></Dataflow>',
         want = expect_kinds(dataflow = c("d1", "d2"))),
    list(label = "a Codelist inside a Dataflow",
         xml = '<S><Dataflow id="d"><Codelist id="c"/></Dataflow></S>',
         want = expect_kinds(dataflow = "d", codelist = "c")),
    list(label = "nested Dataflows, outer first",
         xml = '<S><Dataflow id="outer"><Name>x</Name><Dataflow id="inner"/></Dataflow><Dataflow id="last"/></S>',
         want = expect_kinds(dataflow = c("outer", "inner", "last"))),
    list(label = "prefixed and unprefixed names in any namespace",
         xml = paste0('<m:S xmlns:m="urn:m" xmlns:a="urn:a" xmlns:b="urn:b">',
                      '<a:Codelist id="p"/><Codelist id="u"/><b:Codelist id="q"/>',
                      '<X xmlns="urn:default"><Codelist id="d"/></X></m:S>'),
         want = expect_kinds(codelist = c("p", "u", "q", "d"))),
    list(label = "names are compared exactly and case-sensitively",
         xml = paste0('<S><dataflow id="lower"/><DataflowX id="longer"/><Dataflo id="shorter"/>',
                      '<CODELIST id="upper"/><Dataflow id="exact"/></S>'),
         want = expect_kinds(dataflow = "exact")),
    list(label = "a deeper first element comes before a shallower later one",
         xml = '<S><Wrap><Inner><Codelist id="A"/></Inner></Wrap><Codelist id="B"/></S>',
         want = expect_kinds(codelist = c("A", "B"))),
    list(label = "a shallow first element comes before a deeper later one",
         xml = '<S><Codelist id="A"/><Wrap><Inner><Codelist id="B"/></Inner></Wrap></S>',
         want = expect_kinds(codelist = c("A", "B"))),
    list(label = "each kind in its own list; other node types never match",
         xml = paste0('<S><!--Codelist--><?Codelist not-an-element?><Meta Codelist="attr">Codelist</Meta>',
                      '<ContentConstraint id="cc"/><DataStructure id="ds"/><![CDATA[<Codelist id="cdata"/>]]>',
                      '<ConceptScheme id="cs"/><Codelist id="cl"/><Dataflow id="df"/></S>'),
         want = expect_kinds("df", "cl", "cs", "ds", "cc")),
    list(label = "no structure elements at all",
         xml = '<S><Header><ID>x</ID></Header><Other id="o"/></S>',
         want = expect_kinds()),
    list(label = "a root without children",
         xml = '<Codelist id="root"/>',
         want = expect_kinds())
  )
  for (case in cases) {
    doc <- xml_doc(case$xml)
    expect_identical(indexed_ids(doc), case$want, info = case$label)
    expect_identical(walked_ids(doc), case$want, info = case$label)
  }
})

test_that("index results are node handles of the right elements", {
  doc <- xml_doc('<S><Codelist id="a"><Code id="x"/></Codelist><Codelist id="b"/></S>')
  found <- find_nodes(doc, "Codelist")
  expect_length(found, 2L)
  for (node in found) expect_identical(class(node), "QUAXxml_node")
  expect_identical(.Call(quax_xml_name, found[[1]]), "Codelist")
  # The handles lead back into the tree: the first one has its Code child.
  expect_identical(ids_of(find_nodes(found[[1]], "Code")), "x")
  expect_identical(ids_of(find_nodes(found[[2]], "Code")), character(0))
})

test_that("searches by name compare exact local names of elements only", {
  doc <- xml_doc(paste0(
    '<str:Structure xmlns:str="urn:str" xmlns:c="urn:c">',
    '<str:Codelist id="A"><c:Name id="n1"/><codelist id="lower"/></str:Codelist>',
    '<?Name pi?><!-- Name --><Group><Name id="n2"><Name id="n3"/></Name></Group>',
    '<Codelist id="B"/></str:Structure>'))
  root <- root_node(doc)
  cases <- list(
    list(name = "codelist", want = "lower"),
    list(name = "CODELIST", want = character(0)),
    list(name = "str:Codelist", want = character(0)),
    list(name = "", want = character(0)),
    list(name = "Name", want = c("n1", "n2", "n3")),
    list(name = "Structure", want = character(0)),
    list(name = "Codelist", want = c("A", "B"))
  )
  for (case in cases) {
    expect_identical(ids_of(find_nodes(doc, case$name)), case$want, info = paste("document:", case$name))
    expect_identical(ids_of(find_nodes(root, case$name)), case$want, info = paste("root node:", case$name))
  }
  # A document without lower-case elements finds nothing for a lower-case kind.
  expect_identical(find_nodes(xml_doc('<S><Codelist id="A"/></S>'), "codelist"), list())
})

test_that("the start element is never part of the result", {
  doc <- xml_doc('<Codelist id="outer"><Codelist id="inner"><Codelist id="deepest"/></Codelist></Codelist>')
  expect_identical(ids_of(find_nodes(doc, "Codelist")), c("inner", "deepest"))
  expect_identical(ids_of(find_nodes(root_node(doc), "Codelist")), c("inner", "deepest"))
  inner <- find_nodes(doc, "Codelist")[[1]]
  expect_identical(ids_of(find_nodes(inner, "Codelist")), "deepest")
  expect_identical(ids_of(find_nodes(inner, "Codelist", TRUE)), "deepest")
})

test_that("a search from an inner element stays inside its subtree", {
  doc <- xml_doc(paste0(
    '<S><Codelist id="before"/>',
    '<Wrap id="w1"><Codelist id="in1"><Deep><Deeper><Codelist id="in2"/></Deeper></Deep></Codelist></Wrap>',
    '<Wrap id="w2"><Codelist id="after"/></Wrap></S>'))
  wrap <- find_nodes(doc, "Wrap")[[1]]
  expect_identical(ids_of(find_nodes(wrap, "Codelist")), c("in1", "in2"))
  expect_identical(ids_of(find_nodes(wrap, "Codelist", TRUE)), "in1")
  # The last Wrap: its subtree ends where the document ends.
  expect_identical(ids_of(find_nodes(find_nodes(doc, "Wrap")[[2]], "Codelist")), "after")
})

test_that("children_only returns direct children only, also from a document handle", {
  doc <- xml_doc(paste0(
    '<S><Codelist id="A"/><Wrap><Codelist id="nested"/></Wrap>',
    '<Codelist id="B"><Codelist id="child-of-B"/></Codelist><Name id="n"/></S>'))
  root <- root_node(doc)
  expect_identical(ids_of(find_nodes(doc, "Codelist", TRUE)), c("A", "B"))
  expect_identical(ids_of(find_nodes(root, "Codelist", TRUE)), c("A", "B"))
  expect_identical(ids_of(find_nodes(doc, "Codelist", FALSE)), c("A", "nested", "B", "child-of-B"))
  expect_identical(ids_of(find_nodes(doc, "Name", TRUE)), "n")
  expect_identical(find_nodes(doc, "Missing", TRUE), list())

  leaf <- find_nodes(doc, "Name")[[1]]
  expect_identical(find_nodes(leaf, "Name", TRUE), list())
  expect_identical(find_nodes(leaf, "Name", FALSE), list())
})

test_that("R NULL as node gives an empty list once the other arguments are valid", {
  expect_identical(find_nodes(NULL, "Codelist", FALSE), list())
  expect_identical(find_nodes(NULL, "", TRUE), list())
})

test_that("arguments are checked in order: node, then name, then children_only", {
  doc <- xml_doc('<S><Codelist id="A"/></S>')
  bad_handle <- "Expected a native QUAX XML document or node."
  bad_name <- "`name` must be one non-missing string."
  bad_flag <- "`children_only` must be TRUE or FALSE."
  cases <- list(
    list(node = "<S/>", name = NA_character_, flag = NA, msg = bad_handle),
    list(node = list(doc), name = "Codelist", flag = FALSE, msg = bad_handle),
    list(node = 1, name = "Codelist", flag = FALSE, msg = bad_handle),
    list(node = doc, name = NA_character_, flag = NA, msg = bad_name),
    list(node = doc, name = character(0), flag = FALSE, msg = bad_name),
    list(node = doc, name = c("Codelist", "Dataflow"), flag = FALSE, msg = bad_name),
    list(node = doc, name = as.name("Codelist"), flag = FALSE, msg = bad_name),
    list(node = doc, name = factor("Codelist"), flag = FALSE, msg = bad_name),
    list(node = doc, name = "Codelist", flag = NA, msg = bad_flag),
    list(node = doc, name = "Codelist", flag = logical(0), msg = bad_flag),
    list(node = doc, name = "Codelist", flag = c(TRUE, FALSE), msg = bad_flag),
    list(node = doc, name = "Codelist", flag = 1L, msg = bad_flag),
    list(node = doc, name = "Codelist", flag = "FALSE", msg = bad_flag),
    list(node = NULL, name = NA_character_, flag = NA, msg = bad_name),
    list(node = NULL, name = "Codelist", flag = NA, msg = bad_flag)
  )
  for (case in cases) {
    result <- NULL
    expect_error(result <- .Call(quax_xml_find, case$node, case$name, case$flag), case$msg, fixed = TRUE)
    expect_null(result)
  }
  # A flag carrying names is still a flag.
  expect_identical(ids_of(find_nodes(doc, "Codelist", c(only = FALSE))), "A")
})

test_that("a message nested too deep for the parser is refused, or indexed correctly", {
  depth <- 100000L
  xml <- paste0("<S>", strrep("<L>", depth), '<Codelist id="bottom"/>', strrep("</L>", depth),
                '<Codelist id="top"/></S>')
  outcome <- tryCatch(xml_doc(xml), error = function(e) e)
  if (inherits(outcome, "error")) {
    expect_match(conditionMessage(outcome), "^Invalid XML: ")
  } else {
    expect_identical(ids_of(find_nodes(outcome, "Codelist")), c("bottom", "top"))
  }
})

test_that("a deep message is indexed and searched without losing its place", {
  depth <- 250L
  xml <- paste0(
    '<S><Codelist id="first"/>',
    strrep("<L>", depth / 2), '<Codelist id="middle">',
    strrep("<L>", depth / 2 - 5), '<Codelist id="bottom"><Code id="c"/></Codelist>', strrep("</L>", depth / 2 - 5),
    '</Codelist>', strrep("</L>", depth / 2),
    '<Codelist id="last"/></S>')
  doc <- xml_doc(xml)
  want <- c("first", "middle", "bottom", "last")
  expect_identical(ids_of(find_nodes(doc, "Codelist")), want)
  expect_identical(ids_of(find_nodes(root_node(doc), "Codelist")), want)
  expect_length(find_nodes(doc, "L"), depth - 5L)
  expect_identical(ids_of(find_nodes(root_node(doc), "Code")), "c")
  middle <- find_nodes(doc, "Codelist")[[2]]
  expect_identical(ids_of(find_nodes(middle, "Codelist")), "bottom")
})

test_that("an interrupt while a large message is read and indexed returns nothing", {
  # The parser fills the index as it goes, and the read looks for an interrupt
  # every 4 MiB of input: about a dozen looks in these 50 MB.
  n <- 20000L
  name <- strrep("x", 2500)
  xml <- paste0("<S>", paste0('<Codelist id="c', seq_len(n), '"><Name>', name, '</Name></Codelist>', collapse = ""), "</S>")
  on.exit(setTimeLimit(), add = TRUE)
  result <- NULL
  setTimeLimit(elapsed = 0.01, transient = TRUE)
  expect_error(result <- .Call(quax_xml_read, xml, FALSE), "reached elapsed time limit", fixed = TRUE)
  setTimeLimit()
  expect_null(result)
  gc()
  # Nothing is left half-built: the same message reads and indexes fully.
  doc <- xml_doc(xml)
  found <- find_nodes(doc, "Codelist")
  expect_length(found, n)
  expect_identical(ids_of(found[c(1L, n)]), c("c1", paste0("c", n)))
})
