// The structure index: every Dataflow, Codelist, ConceptScheme, DataStructure
// and ContentConstraint element below the root, per kind, in document order,
// and the count of the document's items.
//
// Both are filled while the parser builds the tree, from its element and text
// events: each new node is still in the processor's cache then. A walk over
// the finished tree fetched every node from memory again, and on a message
// larger than the cache that walk cost most of what a read added to the
// parse itself.
#include "../quax.h"

#include <libxml/SAX2.h>

#include <cstdlib>
#include <cstring>

const char *const structure_kind_names[STRUCTURE_KIND_COUNT] = {
  "Dataflow", "Codelist", "ConceptScheme", "DataStructure", "ContentConstraint"
};

// Far beyond any real message, and low enough that a count stays exact in a
// double on the R side.
static const R_xlen_t max_kind_count = static_cast<R_xlen_t>(1) << 52;
// The first allocation of a kind's list; it doubles from there.
static const R_xlen_t first_capacity = 64;

int structure_kind_of(const xmlChar *name) {
  // Every element of a message comes through here: most names start with
  // neither letter of the kinds and are settled by their first byte.
  if (name[0] != 'D' && name[0] != 'C') return -1;
  const char *text = reinterpret_cast<const char *>(name);
  for (int kind = 0; kind < STRUCTURE_KIND_COUNT; kind++)
    if (strcmp(text, structure_kind_names[kind]) == 0) return kind;
  return -1;
}

// A node with its attributes and namespace declarations.
static inline uint64_t count_items(const xmlNode *node) {
  uint64_t items = 1;
  if (node->type != XML_ELEMENT_NODE) return items;
  for (const xmlAttr *attribute = node->properties; attribute != NULL; attribute = attribute->next) items++;
  for (const xmlNs *ns = node->nsDef; ns != NULL; ns = ns->next) items++;
  return items;
}

// Appends `element` to its kind's list (a Dataflow with its facts, not
// known yet); false when the list cannot grow.
static bool append_to_index(document_owner *owner, int kind, xmlNode *element) {
  R_xlen_t count = owner->counts[kind];
  if (count == max_kind_count) return false;
  if (count == owner->capacities[kind]) {
    R_xlen_t capacity = count == 0 ? first_capacity : 2 * count;
    if (capacity > max_kind_count) capacity = max_kind_count;
    if (static_cast<uint64_t>(capacity) > SIZE_MAX / sizeof(dataflow_facts)) return false;
    void *grown = realloc(owner->nodes[kind], static_cast<size_t>(capacity) * sizeof(xmlNode *));
    if (grown == NULL) return false;
    owner->nodes[kind] = static_cast<xmlNode **>(grown);
    if (kind == KIND_DATAFLOW) {
      grown = realloc(owner->facts, static_cast<size_t>(capacity) * sizeof(dataflow_facts));
      if (grown == NULL) return false;
      owner->facts = static_cast<dataflow_facts *>(grown);
    }
    owner->capacities[kind] = capacity;
  }
  owner->nodes[kind][count] = element;
  if (kind == KIND_DATAFLOW) owner->facts[count].known = false;
  owner->counts[kind] = count + 1;
  return true;
}

static inline parse_state *state_of(void *context) {
  return static_cast<parse_state *>(static_cast<xmlParserCtxt *>(context)->_private);
}

// A text, CDATA, comment, instruction or reference event adds a node to the
// element being built, or, for text, may extend its last text node: the item
// count grows when the element's last child changed. Outside the root element
// (parser->node is NULL there) nothing is counted, as nothing there is below
// the root.
static inline xmlNode *last_child(void *context) {
  xmlNode *parent = static_cast<xmlParserCtxt *>(context)->node;
  return parent == NULL ? NULL : parent->last;
}

static inline void count_child_event(void *context, xmlNode *last_before) {
  xmlNode *parent = static_cast<xmlParserCtxt *>(context)->node;
  if (parent != NULL && parent->last != last_before) state_of(context)->owner->items++;
}

extern "C" {

static void index_start_element(void *context, const xmlChar *localname, const xmlChar *prefix,
                                const xmlChar *uri, int namespace_count, const xmlChar **namespaces,
                                int attribute_count, int defaulted_count, const xmlChar **attributes) {
  xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(context);
  xmlNode *before = parser->node;
#if LIBXML_VERSION < 21200
  // Before 2.12 libxml2 appends each attribute by walking the element's list.
  start_element_in_batches(context, localname, prefix, uri, namespace_count, namespaces, attribute_count,
                           defaulted_count, attributes);
#else
  xmlSAX2StartElementNs(context, localname, prefix, uri, namespace_count, namespaces, attribute_count,
                        defaulted_count, attributes);
#endif
  xmlNode *element = parser->node;
  // The tree builder failed and said so: the parse stops as not well formed.
  if (element == before || element == NULL) return;
  parse_state *state = state_of(context);
  document_owner *owner = state->owner;
  owner->items += count_items(element);
  // The root's parent is the document: the root itself is not indexed.
  if (element->parent == NULL || element->parent->type != XML_ELEMENT_NODE) return;
  int kind = structure_kind_of(element->name);
  if (kind >= 0 && !append_to_index(owner, kind, element)) {
    state->index_failed = true;
    xmlStopParser(parser);
  }
}

// A Dataflow that closes as the last one indexed has no other inside it:
// what the catalogue needs from its annotations is found now, while its
// subtree is still in the cache (afterwards, on a message larger than the
// cache, that walk fetched every node from memory again). The subtrees of
// such Dataflows do not overlap, so the parse walks each node at most once
// more. A Dataflow with others inside it is left to the catalogue.
static void index_end_element(void *context, const xmlChar *localname, const xmlChar *prefix,
                              const xmlChar *uri) {
  xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(context);
  xmlNode *element = parser->node;
  xmlSAX2EndElementNs(context, localname, prefix, uri);
  if (element == NULL) return;
  document_owner *owner = state_of(context)->owner;
  R_xlen_t count = owner->counts[KIND_DATAFLOW];
  if (count > 0 && owner->nodes[KIND_DATAFLOW][count - 1] == element) {
    // The tree's names are the dictionary's own pointers when the parser
    // keeps names in its dictionary, as it does unless told not to; the
    // Dataflow's own name says whether it did.
    if (parser->dict == NULL || xmlDictOwns(parser->dict, element->name) != 1) return;
    xmlDict *dict = parser->dict;
    annotation_names names = {xmlDictExists(dict, xml_name("Annotation"), -1),
                              xmlDictExists(dict, xml_name("AnnotationType"), -1),
                              xmlDictExists(dict, xml_name("AnnotationTitle"), -1),
                              xmlDictExists(dict, xml_name("agencyID"), -1),
                              xmlDictExists(dict, xml_name("id"), -1),
                              xmlDictExists(dict, xml_name("version"), -1),
                              xmlDictExists(dict, xml_name("Name"), -1),
                              xmlDictExists(dict, xml_name("Description"), -1),
                              xmlDictExists(dict, xml_name("lang"), -1)};
    find_dataflow_facts(element, &names, &owner->facts[count - 1]);
  }
}

static void index_characters(void *context, const xmlChar *text, int length) {
  xmlNode *last = last_child(context);
  xmlSAX2Characters(context, text, length);
  count_child_event(context, last);
}

static void index_cdata(void *context, const xmlChar *text, int length) {
  xmlNode *last = last_child(context);
  xmlSAX2CDataBlock(context, text, length);
  count_child_event(context, last);
}

static void index_comment(void *context, const xmlChar *text) {
  xmlNode *last = last_child(context);
  xmlSAX2Comment(context, text);
  count_child_event(context, last);
}

static void index_instruction(void *context, const xmlChar *target, const xmlChar *data) {
  xmlNode *last = last_child(context);
  xmlSAX2ProcessingInstruction(context, target, data);
  count_child_event(context, last);
}

static void index_reference(void *context, const xmlChar *name) {
  xmlNode *last = last_child(context);
  xmlSAX2Reference(context, name);
  count_child_event(context, last);
}

}  // extern "C"

// The handler table belongs to the parser context alone; the read options
// applied later change only the whitespace handler, which stays libxml2's.
void install_index_handlers(xmlSAXHandler *sax) {
  sax->startElementNs = index_start_element;
  sax->endElementNs = index_end_element;
  sax->characters = index_characters;
  sax->cdataBlock = index_cdata;
  sax->comment = index_comment;
  sax->processingInstruction = index_instruction;
  sax->reference = index_reference;
}
