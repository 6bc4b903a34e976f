// The target of the first reference below an element, and a code list as a
// code/label table.
#include "../quax.h"


static const char *const reference_columns[] = {"agency", "id", "version", "parent", "parent_version"};
static const char *const reference_attributes[] = {"agencyID", "id", "version", "maintainableParentID",
                                                   "maintainableParentVersion"};
static const char *const code_columns[] = {"code", "label"};

SEXP reference_table(xml_call *call) {
  xmlNode *start = node_of(call->args[0]);
  xmlNode *reference = NULL;
  if (start != NULL) {
    uint64_t visits = 0;
    for (xmlNode *node = start->children; node != NULL; node = walk_next(node, start)) {
      if (is_element_named(node, xml_name("Ref"))) {
        reference = node;
        break;
      }
      count_visit(&visits);
    }
  }
  SEXP table = PROTECT(make_string_columns(1, 5, reference_columns));
  for (int column = 0; column < 5; column++)
    SET_STRING_ELT(VECTOR_ELT(table, column), 0,
                   attribute_char(call, reference, xml_name(reference_attributes[column]), R_BlankString));
  UNPROTECT(1);
  return table;
}

SEXP code_table(xml_call *call) {
  xmlNode *list = node_of(call->args[0]);
  const xmlChar *language = xml_name(check_string(call->args[1], "language"));
  if (list == NULL) return make_string_columns(0, 2, code_columns);

  const xmlChar *code_name = xml_name("Code");
  R_xlen_t rows = 0;
  for (xmlNode *child = list->children; child != NULL; child = child->next)
    if (is_element_named(child, code_name)) rows++;

  SEXP table = PROTECT(make_string_columns(rows, 2, code_columns));
  SEXP codes = VECTOR_ELT(table, 0);
  SEXP labels = VECTOR_ELT(table, 1);
  R_xlen_t row = 0;
  for (xmlNode *child = list->children; child != NULL && row < rows; child = child->next) {
    if (!is_element_named(child, code_name)) continue;
    SET_STRING_ELT(codes, row, attribute_char(call, child, xml_name("id"), R_BlankString));
    SET_STRING_ELT(labels, row, localized_text_char(call, child, xml_name("Name"), language, R_BlankString));
    if (++row % 4096 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return table;
}
