// Attribute values (as stored), trimmed element text and local names, and the
// value rules the SDMX extractors read every attribute and text through.
#include "../quax.h"

static const xmlChar empty_text[] = "";

// At most one libxml2-allocated text is alive per call; it is let go as soon
// as its R string exists, and release_call frees it if an error comes first.
void release_attr_text(xml_call *call) {
  if (call->attr_text != NULL) {
    xmlFree(call->attr_text);
    call->attr_text = NULL;
  }
}

bool is_element_named(const xmlNode *node, const xmlChar *name) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, name);
}

xmlNode *first_child_element(xmlNode *parent, const xmlChar *name) {
  for (xmlNode *child = parent->children; child != NULL; child = child->next)
    if (is_element_named(child, name)) return child;
  return NULL;
}

const xmlChar *attribute_text(xml_call *call, xmlNode *element, const xmlChar *name) {
  release_attr_text(call);
  if (element == NULL || element->type != XML_ELEMENT_NODE) return NULL;
  for (xmlAttr *attribute = element->properties; attribute != NULL; attribute = attribute->next) {
    if (!xmlStrEqual(attribute->name, name)) continue;
    xmlNode *child = attribute->children;
    if (child == NULL) return empty_text;
    // The usual case: one text child, read in place without a copy.
    if (child->type == XML_TEXT_NODE && child->next == NULL)
      return child->content != NULL ? child->content : empty_text;
    call->attr_text = xmlNodeListGetString(element->doc, child, 1);
    if (call->attr_text == NULL) Rf_error("Cannot allocate XML attribute text.");
    return call->attr_text;
  }
  return NULL;
}

SEXP attribute_char(xml_call *call, xmlNode *element, const xmlChar *name, SEXP default_value, SEXP reuse) {
  const xmlChar *value = attribute_text(call, element, name);
  SEXP result = value != NULL ? make_utf8_char(value, false, reuse) : default_value;
  release_attr_text(call);
  return result;
}

SEXP node_text_char(xml_call *call, xmlNode *node, SEXP default_value, SEXP reuse) {
  if (node == NULL) return default_value;
  release_attr_text(call);
  xmlNode *child = node->children;
  // A single text or CDATA child is read in place; anything else is joined.
  if (child != NULL && child->next == NULL &&
      (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
    return make_utf8_char(child->content, true, reuse);
  call->attr_text = xmlNodeGetContent(node);
  if (call->attr_text == NULL) Rf_error("Cannot allocate XML node text.");
  SEXP result = make_utf8_char(call->attr_text, true, reuse);
  release_attr_text(call);
  return result;
}

SEXP attr_or_text_values(xml_call *call, bool attribute_mode) {
  SEXP nodes = call->args[0];
  bool is_list = TYPEOF(nodes) == VECSXP;
  R_xlen_t count = is_list ? XLENGTH(nodes) : 1;

  const xmlChar *name = NULL;
  SEXP default_arg;
  if (attribute_mode) {
    name = xml_name(check_string(call->args[1], "name"));
    default_arg = call->args[2];
  } else {
    default_arg = call->args[1];
  }
  check_string(default_arg, "default");
  // The default is the caller's own string, kept with its encoding mark.
  SEXP default_value = STRING_ELT(default_arg, 0);

  SEXP values = PROTECT(Rf_allocVector(STRSXP, count));
  for (R_xlen_t i = 0; i < count; i++) {
    xmlNode *node = node_of(is_list ? VECTOR_ELT(nodes, i) : nodes);
    SET_STRING_ELT(values, i,
                   attribute_mode ? attribute_char(call, node, name, default_value)
                                  : node_text_char(call, node, default_value));
    if (i % 8192 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return values;
}

SEXP element_name(xml_call *call) {
  xmlNode *node = node_of(call->args[0]);
  SEXP result = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, node == NULL ? R_BlankString : make_utf8_char(node->name, false));
  UNPROTECT(1);
  return result;
}
