// Elements of one local name below a start element, as node handles.
#include "../quax.h"

static inline xmlNode *next_searched(xmlNode *node, const xmlNode *start, bool children_only) {
  return children_only ? node->next : walk_next(node, start);
}

// Whole-document searches for an indexed kind read the index: no walk at all.
static SEXP indexed_elements(const document_owner *owner, int kind, SEXP document) {
  R_xlen_t count = owner->counts[kind];
  SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
  for (R_xlen_t i = 0; i < count; i++) {
    SET_VECTOR_ELT(list, i, make_node_handle(owner->nodes[kind][i], document));
    if (i % 4096 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return list;
}

SEXP find_elements(xml_call *call) {
  xmlNode *start = node_of(call->args[0]);
  const xmlChar *name = xml_name(check_string(call->args[1], "name"));
  bool children_only = check_flag(call->args[2], "children_only");
  if (start == NULL) return Rf_allocVector(VECSXP, 0);
  SEXP document = document_handle_of(call->args[0]);

  if (!children_only && is_document_handle(call->args[0])) {
    int kind = structure_kind_of(name);
    if (kind >= 0) {
      const document_owner *owner = static_cast<const document_owner *>(R_ExternalPtrAddr(document));
      return indexed_elements(owner, kind, document);
    }
  }

  // Count first, so the list is allocated once at its final length.
  R_xlen_t matches = 0;
  uint64_t visits = 0;
  for (xmlNode *node = start->children; node != NULL; node = next_searched(node, start, children_only)) {
    if (is_element_named(node, name)) matches++;
    count_visit(&visits);
  }

  SEXP list = PROTECT(Rf_allocVector(VECSXP, matches));
  R_xlen_t stored = 0;
  for (xmlNode *node = start->children; node != NULL && stored < matches;
       node = next_searched(node, start, children_only)) {
    if (!is_element_named(node, name)) continue;
    SET_VECTOR_ELT(list, stored++, make_node_handle(node, document));
    if (stored % 4096 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return list;
}
