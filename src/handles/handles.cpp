// Document and node handles: the owner record, the finalizer, and the
// resolution of R arguments into document handles and elements.
#include "../quax.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static SEXP document_tag(void) { return Rf_install("QUAXdata_xml_document"); }
static SEXP node_tag(void) { return Rf_install("QUAXdata_xml_node"); }

void free_document_owner(document_owner *owner) {
  for (int kind = 0; kind < STRUCTURE_KIND_COUNT; kind++) free(owner->nodes[kind]);
  free(owner->facts);
  if (owner->doc != NULL) xmlFreeDoc(owner->doc);
  free(owner);
}

void finalize_document(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != document_tag()) return;
  document_owner *owner = static_cast<document_owner *>(R_ExternalPtrAddr(handle));
  if (owner != NULL) free_document_owner(owner);
  R_ClearExternalPtr(handle);
}

// R cannot unregister a C finalizer: once a document handle exists, its
// finalizer may run whenever R collects it, also after the library was
// unloaded (dyn.unload, or a package developer's reload), which would call
// code that is gone. So the first handle keeps the library mapped until the
// process ends. A library that made no handle can still be unloaded.
void keep_library_mapped(void) {
#ifdef _WIN32
  HMODULE module;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&finalize_document), &module);
#else
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&finalize_document), &info) == 0 || info.dli_fname == NULL) return;
  // With RTLD_NOLOAD nothing new is loaded: the loaded library is marked
  // never to be unmapped.
  dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

bool is_document_handle(SEXP x) {
  return TYPEOF(x) == EXTPTRSXP && R_ExternalPtrTag(x) == document_tag();
}

SEXP document_handle_of(SEXP x) {
  if (TYPEOF(x) != EXTPTRSXP) Rf_error("Expected a native QUAX XML document or node.");
  SEXP tag = R_ExternalPtrTag(x);
  SEXP candidate = R_NilValue;
  if (tag == document_tag()) {
    candidate = x;
  } else if (tag == node_tag()) {
    candidate = R_ExternalPtrProtected(x);
  }
  // A handle restored from a saved session comes back with a null address.
  if (!is_document_handle(candidate) || R_ExternalPtrAddr(candidate) == NULL)
    Rf_error("Invalid native QUAX XML handle (documents cannot be serialized).");
  return candidate;
}

xmlNode *node_of(SEXP x) {
  if (x == R_NilValue) return NULL;
  SEXP document = document_handle_of(x);
  document_owner *owner = static_cast<document_owner *>(R_ExternalPtrAddr(document));
  if (x == document) return xmlDocGetRootElement(owner->doc);
  xmlNode *node = static_cast<xmlNode *>(R_ExternalPtrAddr(x));
  if (node == NULL || node->doc != owner->doc) Rf_error("Invalid native QUAX XML node.");
  return node;
}

SEXP make_node_handle(xmlNode *node, SEXP document_handle) {
  SEXP handle = PROTECT(R_MakeExternalPtr(node, node_tag(), document_handle));
  SEXP class_name = PROTECT(Rf_mkString("QUAXxml_node"));
  Rf_setAttrib(handle, R_ClassSymbol, class_name);
  UNPROTECT(2);
  return handle;
}
