// Language choice and annotation values: the rules every SDMX extractor uses
// to pick a text among its xml:lang siblings and to read an annotation.
#include "../quax.h"

// Picks one text among same-named sibling elements by language, and reads SDMX annotations into R
// strings. localized_text_char stops at the first sibling whose lang equals the requested
// language, otherwise using the first English one, otherwise the first of any language; annotation
// values build on that rule. annotation_values walks below the start twice, first counting
// Annotation elements and then filling that many values named by their types.
static const xmlChar *const fallback_language = xml_name("en");

bool has_language(xml_call *call, xmlNode *element, const xmlChar *language) {
  // Local name "lang": xml:lang, or a plain lang attribute, matched as stored.
  const xmlChar *element_language = attribute_text(call, element, xml_name("lang"));
  bool matches = element_language != NULL && xmlStrEqual(element_language, language);
  // The match is worked out before the attribute text is released, and only the bool outlives the
  // release.
  release_attr_text(call);
  return matches;
}

SEXP localized_text_char(xml_call *call, xmlNode *parent, const xmlChar *name,
                         const xmlChar *language, SEXP default_value, SEXP reuse) {
  if (parent == NULL) return default_value;
  xmlNode *first = NULL;
  xmlNode *english = NULL;
  xmlNode *selected = NULL;
  for (xmlNode *child = parent->children; child != NULL; child = child->next) {
    if (!is_element_named(child, name)) continue;
    if (first == NULL) first = child;
    if (has_language(call, child, language)) {
      selected = child;
      break;
    }
    if (english == NULL && has_language(call, child, fallback_language)) english = child;
  }
  // Example: requested "fr" with Name children tagged de, en: no match, so the en one is read;
  // with only de, the de one is read.
  if (selected == NULL) selected = english != NULL ? english : first;
  return node_text_char(call, selected, default_value, reuse);
}

SEXP annotation_value_char(xml_call *call, xmlNode *annotation, const xmlChar *language, SEXP reuse) {
  SEXP title = node_text_char(call, first_child_element(annotation, xml_name("AnnotationTitle")),
                              R_BlankString, reuse);
  // A non-empty title wins; otherwise AnnotationText is read under the same language rule.
  if (CHAR(title)[0] != '\0') return title;
  return localized_text_char(call, annotation, xml_name("AnnotationText"), language, R_BlankString, reuse);
}

SEXP annotation_type_char(xml_call *call, xmlNode *annotation) {
  return node_text_char(call, first_child_element(annotation, xml_name("AnnotationType")),
                        R_BlankString);
}

SEXP localized_value(xml_call *call) {
  xmlNode *parent = node_of(call->args[0]);
  const xmlChar *name = xml_name(check_string(call->args[1], "name"));
  const xmlChar *language = xml_name(check_string(call->args[2], "language"));
  // Only checks that the fallback is a string; its first element is the default passed below,
  // returned when parent is NULL.
  check_string(call->args[3], "fallback");
  SEXP result = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0,
                 localized_text_char(call, parent, name, language, STRING_ELT(call->args[3], 0)));
  UNPROTECT(1);
  return result;
}

SEXP annotation_values(xml_call *call) {
  xmlNode *start = node_of(call->args[0]);
  const xmlChar *language = xml_name(check_string(call->args[1], "language"));
  if (start == NULL) return Rf_allocVector(STRSXP, 0);

  const xmlChar *annotation_name = xml_name("Annotation");
  R_xlen_t count = 0;
  for (xmlNode *node = start->children; node != NULL; node = walk_next(node, start))
    if (is_element_named(node, annotation_name)) count++;

  SEXP values = PROTECT(Rf_allocVector(STRSXP, count));
  SEXP types = PROTECT(Rf_allocVector(STRSXP, count));
  R_xlen_t stored = 0;
  // The second walk stops at count, so it writes no more than the first walk allocated.
  for (xmlNode *node = start->children; node != NULL && stored < count; node = walk_next(node, start)) {
    if (!is_element_named(node, annotation_name)) continue;
    SET_STRING_ELT(types, stored, annotation_type_char(call, node));
    SET_STRING_ELT(values, stored, annotation_value_char(call, node, language));
    if (++stored % 4096 == 0) R_CheckUserInterrupt();
  }
  // With no annotations the empty vector is returned without a names attribute.
  if (count > 0) Rf_setAttrib(values, R_NamesSymbol, types);
  UNPROTECT(2);
  return values;
}
