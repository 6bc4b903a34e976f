// The routine shells (the eleven exported routines and the library's two
// helper routines), the operation runner with its clean-up, and the
// argument checks every flag and string passes through.
#include "../quax.h"

// Every routine is the same shell: fill a record in its own frame and run the
// operation under R_UnwindProtect, so that release_call runs exactly once,
// whether the operation returns or an R error or interrupt unwinds through it.
static SEXP run_call(uint32_t op, SEXP a1, SEXP a2, SEXP a3, SEXP a4) {
  xml_call call = {{a1, a2, a3, a4}, op, NULL, NULL, NULL, NULL, NULL, {NULL, NULL}, STOP_NONE, {}};
  return R_UnwindProtect(run_operation, &call, release_call, &call, NULL);
}

extern "C" {

attribute_visible SEXP quax_xml_read(SEXP source, SEXP is_file) {
  return run_call(OP_READ, source, is_file, R_NilValue, R_NilValue);
}
attribute_visible SEXP quax_xml_find(SEXP node, SEXP name, SEXP children_only) {
  return run_call(OP_FIND, node, name, children_only, R_NilValue);
}
attribute_visible SEXP quax_xml_xpath(SEXP node, SEXP path, SEXP first) {
  return run_call(OP_XPATH, node, path, first, R_NilValue);
}
attribute_visible SEXP quax_xml_attr(SEXP node, SEXP name, SEXP default_value) {
  return run_call(OP_ATTR, node, name, default_value, R_NilValue);
}
attribute_visible SEXP quax_xml_text(SEXP node, SEXP default_value) {
  return run_call(OP_TEXT, node, default_value, R_NilValue, R_NilValue);
}
attribute_visible SEXP quax_xml_name(SEXP node) {
  return run_call(OP_NAME, node, R_NilValue, R_NilValue, R_NilValue);
}
attribute_visible SEXP quax_xml_localized(SEXP node, SEXP name, SEXP language, SEXP fallback) {
  return run_call(OP_LOCALIZED, node, name, language, fallback);
}
attribute_visible SEXP quax_xml_ref(SEXP node) {
  return run_call(OP_REF, node, R_NilValue, R_NilValue, R_NilValue);
}
attribute_visible SEXP quax_xml_annotations(SEXP node, SEXP language) {
  return run_call(OP_ANNOTATIONS, node, language, R_NilValue, R_NilValue);
}
attribute_visible SEXP quax_xml_codes(SEXP node, SEXP language) {
  return run_call(OP_CODES, node, language, R_NilValue, R_NilValue);
}
attribute_visible SEXP quax_xml_catalogue(SEXP node, SEXP language) {
  return run_call(OP_CATALOGUE, node, language, R_NilValue, R_NilValue);
}
SEXP quax_xml_item_values(SEXP node, SEXP item, SEXP path, SEXP attribute) {
  return run_call(OP_ITEM_VALUES, node, item, path, attribute);
}
SEXP quax_xml_code_rows(SEXP node, SEXP language, SEXP path, SEXP attribute) {
  return run_call(OP_CODE_ROWS, node, language, path, attribute);
}

}  // extern "C"

SEXP run_operation(void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  switch (call->op) {
    case OP_READ: return read_document(call);
    case OP_FIND: return find_elements(call);
    case OP_XPATH: return select_xpath(call);
    case OP_ATTR: return attr_or_text_values(call, true);
    case OP_TEXT: return attr_or_text_values(call, false);
    case OP_NAME: return element_name(call);
    case OP_LOCALIZED: return localized_value(call);
    case OP_REF: return reference_table(call);
    case OP_ANNOTATIONS: return annotation_values(call);
    case OP_CODES: return code_table(call);
    case OP_CATALOGUE: return dataflow_catalogue(call);
    case OP_ITEM_VALUES: return item_path_values(call);
    case OP_CODE_ROWS: return code_table_with_parents(call);
    default: Rf_error("Unknown native XML operation.");
  }
  return R_NilValue;
}

// Runs once per call, after a normal return or during an unwind. It touches no
// R object and cannot fail, so it is safe in the middle of a long jump.
void release_call(void *data, Rboolean jump) {
  (void) jump;
  xml_call *call = static_cast<xml_call *>(data);
  if (call->attr_text != NULL) xmlFree(call->attr_text);
  // A result refers to its context, so it goes first.
  if (call->xpath_result != NULL) xmlXPathFreeObject(call->xpath_result);
  if (call->xpath_ctx != NULL) xmlXPathFreeContext(call->xpath_ctx);
  // A parse job is freed now, or by its worker if that is still busy.
  if (call->job != NULL) release_parse_job(call->job);
  if (call->owner != NULL) free_document_owner(call->owner);
}

int check_flag(SEXP value, const char *name) {
  if (TYPEOF(value) != LGLSXP || XLENGTH(value) != 1 || LOGICAL(value)[0] == NA_LOGICAL)
    Rf_error("`%s` must be TRUE or FALSE.", name);
  return LOGICAL(value)[0];
}

const char *check_string(SEXP value, const char *name) {
  if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
    Rf_error("`%s` must be one non-missing string.", name);
  return Rf_translateCharUTF8(STRING_ELT(value, 0));
}
