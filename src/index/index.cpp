// The structure index: every Dataflow, Codelist, ConceptScheme, DataStructure
// and ContentConstraint element below the root, per kind, in document order.
#include "../quax.h"

#include <cstdlib>
#include <cstring>

const char *const structure_kind_names[STRUCTURE_KIND_COUNT] = {
  "Dataflow", "Codelist", "ConceptScheme", "DataStructure", "ContentConstraint"
};

// Far beyond any real message, and low enough that a count stays exact in a
// double on the R side.
static const R_xlen_t max_kind_count = static_cast<R_xlen_t>(1) << 52;

int structure_kind_of(const xmlChar *name) {
  const char *text = reinterpret_cast<const char *>(name);
  for (int kind = 0; kind < STRUCTURE_KIND_COUNT; kind++)
    if (strcmp(text, structure_kind_names[kind]) == 0) return kind;
  return -1;
}

static inline int element_kind(const xmlNode *node) {
  return node->type == XML_ELEMENT_NODE ? structure_kind_of(node->name) : -1;
}


// A node with its attributes and namespace declarations.
static inline uint64_t count_items(const xmlNode *node) {
  uint64_t items = 1;
  if (node->type != XML_ELEMENT_NODE) return items;
  for (const xmlAttr *attribute = node->properties; attribute != NULL; attribute = attribute->next) items++;
  for (const xmlNs *ns = node->nsDef; ns != NULL; ns = ns->next) items++;
  return items;
}

// Two passes, so each kind's array is allocated once at its exact size.
void build_structure_index(document_owner *owner) {
  xmlNode *root = xmlDocGetRootElement(owner->doc);
  // One visit counter over both passes keeps the interrupt checks evenly spaced.
  uint64_t visits = 0;

  owner->items = count_items(root);
  for (xmlNode *node = root->children; node != NULL; node = walk_next(node, root)) {
    int kind = element_kind(node);
    if (kind >= 0) {
      if (owner->counts[kind] == max_kind_count) Rf_error("Too many XML structure definitions.");
      owner->counts[kind]++;
    }
    owner->items += count_items(node);
    count_visit(&visits);
  }

  for (int kind = 0; kind < STRUCTURE_KIND_COUNT; kind++) {
    if (owner->counts[kind] == 0) continue;
    if (static_cast<uint64_t>(owner->counts[kind]) > SIZE_MAX / sizeof(xmlNode *))
      Rf_error("XML index exceeds addressable memory.");
    owner->nodes[kind] =
        static_cast<xmlNode **>(malloc(static_cast<size_t>(owner->counts[kind]) * sizeof(xmlNode *)));
    if (owner->nodes[kind] == NULL) Rf_error("Cannot allocate the XML structure index.");
  }

  R_xlen_t filled[STRUCTURE_KIND_COUNT] = {0, 0, 0, 0, 0};
  for (xmlNode *node = root->children; node != NULL; node = walk_next(node, root)) {
    int kind = element_kind(node);
    if (kind >= 0) owner->nodes[kind][filled[kind]++] = node;
    count_visit(&visits);
  }
}
