// The target of the first reference below an element, a code list as a
// code/label table, and one value read along a path from every item of a list.
#include "../quax.h"


static const char *const reference_columns[] = {"agency", "id", "version", "parent", "parent_version"};
static const char *const reference_attributes[] = {"agencyID", "id", "version", "maintainableParentID",
                                                   "maintainableParentVersion"};
static const char *const code_columns[] = {"code", "label", "parent"};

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

// The deepest steps a value path may have: an item's parent code is at most
// two elements below it in every SDMX version.
static const R_xlen_t max_path_steps = 8;

// The end of the first element path below `node` whose local names are
// `steps`: at each step the first child of that name from which the rest of
// the path goes on (2.1's first Parent that holds a Ref, then its first Ref).
// The recursion is as deep as the path, never as the tree.
static xmlNode *path_end(xmlNode *node, const xmlChar *const *steps, R_xlen_t count) {
  if (count == 0) return node;
  for (xmlNode *child = node->children; child != NULL; child = child->next) {
    if (!is_element_named(child, steps[0])) continue;
    xmlNode *end = path_end(child, steps + 1, count - 1);
    if (end != NULL) return end;
  }
  return NULL;
}

// The path's element names, at most max_path_steps of them, into `steps`.
static R_xlen_t read_path(SEXP path, const xmlChar **steps) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) > max_path_steps)
    Rf_error("`path` must be at most %d element names.", static_cast<int>(max_path_steps));
  R_xlen_t count = XLENGTH(path);
  for (R_xlen_t i = 0; i < count; i++) {
    if (STRING_ELT(path, i) == NA_STRING)
      Rf_error("`path` must be at most %d element names.", static_cast<int>(max_path_steps));
    steps[i] = xml_name(Rf_translateCharUTF8(STRING_ELT(path, i)));
  }
  return count;
}

// The attribute (or, for "", the trimmed text) of the end of the path below
// `item`; "" where the path has no end.
static SEXP path_value(xml_call *call, xmlNode *item, const xmlChar *const *steps, R_xlen_t count,
                       const xmlChar *attribute) {
  xmlNode *end = path_end(item, steps, count);
  return attribute[0] != '\0' ? attribute_char(call, end, attribute, R_BlankString)
                               : node_text_char(call, end, R_BlankString);
}

// For each child element of the list named `item`, in document order, the
// attribute `attribute` (or, for "", the trimmed text) of the end of the
// path `steps` below it; "" where it has none. One pass over the list's
// items, in the order every item column of a code table is read in.
SEXP item_path_values(xml_call *call) {
  xmlNode *list = node_of(call->args[0]);
  const xmlChar *item = xml_name(check_string(call->args[1], "item"));
  const xmlChar *steps[max_path_steps];
  R_xlen_t step_count = read_path(call->args[2], steps);
  const xmlChar *attribute = xml_name(check_string(call->args[3], "attribute"));
  if (list == NULL) return Rf_allocVector(STRSXP, 0);

  R_xlen_t rows = 0;
  for (xmlNode *child = list->children; child != NULL; child = child->next)
    if (is_element_named(child, item)) rows++;
  SEXP values = PROTECT(Rf_allocVector(STRSXP, rows));
  R_xlen_t row = 0;
  for (xmlNode *child = list->children; child != NULL && row < rows; child = child->next) {
    if (!is_element_named(child, item)) continue;
    SET_STRING_ELT(values, row, path_value(call, child, steps, step_count, attribute));
    if (++row % 4096 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return values;
}

// Codes and labels of a list's Code items and, with `with_parent`, the
// parent code at the end of the path `call->args[2]` (attribute
// `call->args[3]`) below each, all in one pass: a second pass over a large
// list costs as much as the first, its nodes being out of the cache by then.
static SEXP code_rows(xml_call *call, bool with_parent) {
  xmlNode *list = node_of(call->args[0]);
  const xmlChar *language = xml_name(check_string(call->args[1], "language"));
  const xmlChar *steps[max_path_steps];
  R_xlen_t step_count = 0;
  const xmlChar *attribute = NULL;
  if (with_parent) {
    step_count = read_path(call->args[2], steps);
    attribute = xml_name(check_string(call->args[3], "attribute"));
  }
  int columns = with_parent ? 3 : 2;
  if (list == NULL) return make_string_columns(0, columns, code_columns);

  const xmlChar *code_name = xml_name("Code");
  R_xlen_t rows = 0;
  for (xmlNode *child = list->children; child != NULL; child = child->next)
    if (is_element_named(child, code_name)) rows++;

  SEXP table = PROTECT(make_string_columns(rows, columns, code_columns));
  SEXP codes = VECTOR_ELT(table, 0);
  SEXP labels = VECTOR_ELT(table, 1);
  SEXP parents = with_parent ? VECTOR_ELT(table, 2) : R_NilValue;
  R_xlen_t row = 0;
  for (xmlNode *child = list->children; child != NULL && row < rows; child = child->next) {
    if (!is_element_named(child, code_name)) continue;
    SET_STRING_ELT(codes, row, attribute_char(call, child, xml_name("id"), R_BlankString));
    SET_STRING_ELT(labels, row, localized_text_char(call, child, xml_name("Name"), language, R_BlankString));
    // Without a path the column stays as allocated: all "".
    if (with_parent && step_count > 0)
      SET_STRING_ELT(parents, row, path_value(call, child, steps, step_count, attribute));
    if (++row % 4096 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return table;
}

SEXP code_table(xml_call *call) { return code_rows(call, false); }

SEXP code_table_with_parents(xml_call *call) { return code_rows(call, true); }
