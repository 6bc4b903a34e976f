// XPath 1.0 selection of elements from a start element.
#include "../quax.h"

static SEXP no_selection(bool first) { return first ? R_NilValue : Rf_allocVector(VECSXP, 0); }

static void require_element(const xmlNode *node) {
  if (node->type != XML_ELEMENT_NODE)
    Rf_error("Only element nodes are supported by the native XML XPath interface.");
}

SEXP select_xpath(xml_call *call) {
  xmlNode *start = node_of(call->args[0]);
  const xmlChar *path = xml_name(check_string(call->args[1], "path"));
  bool first = check_flag(call->args[2], "first");
  if (start == NULL) return no_selection(first);
  SEXP document = document_handle_of(call->args[0]);

  call->xpath_ctx = xmlXPathNewContext(start->doc);
  if (call->xpath_ctx == NULL) Rf_error("Cannot allocate an XPath context.");
  // Relative paths start at the element; absolute ones still at the document.
  call->xpath_ctx->node = start;
  // A faulty expression is reported by our own message only: its diagnostic
  // must reach neither the console nor another package's handlers.
  call->xpath_ctx->error = ignore_structured_error;
  call->xpath_ctx->userData = NULL;
  saved_error_handlers saved = mute_global_error_handlers();
  call->xpath_result = xmlXPathEvalExpression(path, call->xpath_ctx);
  restore_global_error_handlers(&saved);
  if (call->xpath_result == NULL || call->xpath_result->type != XPATH_NODESET)
    Rf_error("Invalid node-selection XPath expression.");

  const xmlNodeSet *set = call->xpath_result->nodesetval;
  if (set == NULL) return no_selection(first);
  if (first) {
    if (set->nodeNr == 0) return R_NilValue;
    require_element(set->nodeTab[0]);
    return make_node_handle(set->nodeTab[0], document);
  }

  SEXP list = PROTECT(Rf_allocVector(VECSXP, set->nodeNr));
  for (int i = 0; i < set->nodeNr; i++) {
    require_element(set->nodeTab[i]);
    SET_VECTOR_ELT(list, i, make_node_handle(set->nodeTab[i], document));
    if (i % 4096 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return list;
}
