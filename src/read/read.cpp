// Reading one structure message from a string, raw bytes or a file into a
// document handle that owns the parsed tree and its structure index.
#include "../quax.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Blank text between elements is dropped, and the parser never touches the
// network; it does not recover, so a malformed message gives no tree.
static const int read_options = XML_PARSE_NOBLANKS | XML_PARSE_NONET;

extern "C" {

// Refuse every external entity and DTD the document asks for.
static xmlParserInputPtr resolve_entity_none(void *context, const xmlChar *public_id,
                                             const xmlChar *system_id) {
  (void) context;
  (void) public_id;
  (void) system_id;
  return NULL;
}

// Keeps the first error the parser reports. Some leave libxml2 with a tree
// all the same: an undeclared namespace prefix (an element named
// "str:Dataflow", say), or, in some releases, a text node cut short at the
// parser's size limit. The read refuses such a tree with this message, so
// nothing is lost in silence. Warnings are not kept.
static void record_parse_error(void *user_data, libxml_error_ptr error) {
  (void) user_data;
  if (error == NULL || error->level < XML_ERR_ERROR) return;
  xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(error->ctxt);
  if (parser == NULL || parser->_private == NULL) return;
  read_input *input = &static_cast<xml_call *>(parser->_private)->input;
  if (input->parse_error[0] == '\0' && error->message != NULL)
    snprintf(input->parse_error, sizeof input->parse_error, "%s", error->message);
}

}  // extern "C"

static void accept_document(xml_call *call) {
  if (call->doc == NULL) {
    const xmlError *error = xmlCtxtGetLastError(call->parser);
    const char *message =
        (error != NULL && error->message != NULL) ? error->message : "the document could not be parsed.";
    Rf_error("Invalid XML: %s", message);
  }
  if (call->input.parse_error[0] != '\0') Rf_error("Invalid XML: %s", call->input.parse_error);
  if (!call->parser->nsWellFormed) Rf_error("Invalid XML: %s", "the document could not be parsed.");
  // libxml2 records an internal subset for any DOCTYPE, even an empty one.
  if (call->doc->intSubset != NULL || call->doc->extSubset != NULL)
    Rf_error("DTD declarations are not supported in QUAX structure XML.");
  if (xmlDocGetRootElement(call->doc) == NULL) Rf_error("XML document has no root element.");
}

// The bytes of the one string in `source`: a string R knows the encoding of
// (marked UTF-8 or Latin-1) as UTF-8, with `*marked` set; any other (native
// or "bytes") as it holds them. R's translation of a native string would
// escape every byte it cannot decode in the session's locale ("<ff>"), so
// the same bytes would read differently as a string than as raw bytes.
static const char *string_bytes(SEXP source, bool *marked) {
  if (TYPEOF(source) != STRSXP || XLENGTH(source) != 1 || STRING_ELT(source, 0) == NA_STRING)
    Rf_error("`%s` must be one non-missing string.", "source");
  SEXP element = STRING_ELT(source, 0);
  cetype_t encoding = Rf_getCharCE(element);
  *marked = encoding == CE_UTF8 || encoding == CE_LATIN1;
  // Latin-1 decodes every byte, so its translation to UTF-8 cannot fail.
  return encoding == CE_LATIN1 ? Rf_translateCharUTF8(element) : CHAR(element);
}

SEXP read_document(xml_call *call) {
  SEXP source = call->args[0];
  int is_file = check_flag(call->args[1], "is_file");
  bool from_raw = TYPEOF(source) == RAWSXP && !is_file;

  read_input *input = &call->input;
  input->kind = INPUT_MEMORY;
  const char *text = NULL;
  bool marked_text = false;
  if (from_raw) {
    if (XLENGTH(source) > INT_MAX) Rf_error("XML input exceeds libxml2's memory input limit.");
    input->bytes = reinterpret_cast<const char *>(RAW(source));
    input->length = static_cast<size_t>(XLENGTH(source));
  } else {
    if (is_file) {
      text = check_string(source, "source");
    } else {
      text = string_bytes(source, &marked_text);
    }
    size_t length = strlen(text);
    // A path is measured too, before it is converted or opened.
    if (length > static_cast<size_t>(INT_MAX)) Rf_error("XML input exceeds libxml2's memory input limit.");
    input->bytes = text;
    input->length = length;
  }
  R_CheckUserInterrupt();
  // The first look for an interrupt comes after the first stretch of input.
  input->next_poll = input_poll_interval;

  // The owner takes the structure index as the parser fills it.
  call->owner = static_cast<document_owner *>(calloc(1, sizeof(document_owner)));
  if (call->owner == NULL) Rf_error("Cannot allocate an XML document owner.");
  call->parser = xmlNewParserCtxt();
  if (call->parser == NULL) Rf_error("Cannot allocate an XML parser.");
  // The handler table belongs to this context alone.
  call->parser->sax->resolveEntity = resolve_entity_none;
  call->parser->sax->serror = record_parse_error;
  install_index_handlers(call->parser->sax);
  call->parser->_private = call;

  input->chunk_holder = PROTECT(Rf_allocVector(VECSXP, 2));
  int options = read_options;
  if (is_file) {
    input->kind = INPUT_FILE;
    const char *native_path = Rf_translateChar(STRING_ELT(source, 0));
    open_input_file(call, text, native_path);
    // A gzip, bzip2 or xz file is read decompressed, whatever its name.
    if (is_compressed_file(call->file)) open_input_connection(call, source, native_path);
  } else if (marked_text) {
    // A string R knows the encoding of is UTF-8 by now, whatever encoding
    // its XML declaration names, so the parser must not follow the
    // declaration. Any other string is read as the bytes it holds, exactly
    // as raw bytes and files are.
    options |= XML_PARSE_IGNORE_ENC;
  }
  // Every source takes the same route through the parser, so the same bytes
  // meet the same limits. From here a file belongs to the parser's input:
  // libxml2 closes it through the close callback when it releases that input.
  saved_error_handlers saved = mute_global_error_handlers();
  call->doc = xmlCtxtReadIO(call->parser, input_read_callback, input_close_callback, call, NULL, NULL, options);
  restore_global_error_handlers(&saved);
  close_input_connection(call);
  raise_stop(call);
  accept_document(call);

  xmlFreeParserCtxt(call->parser);
  call->parser = NULL;
  call->owner->doc = call->doc;
  call->doc = NULL;

  keep_library_mapped();
  SEXP handle = PROTECT(R_MakeExternalPtr(call->owner, Rf_install("QUAXdata_xml_document"), R_NilValue));
  R_RegisterCFinalizerEx(handle, finalize_document, TRUE);
  // The finalizer owns the owner now; an error from here on must not free it.
  call->owner = NULL;
  SEXP class_name = PROTECT(Rf_mkString("QUAXxml_document"));
  Rf_setAttrib(handle, R_ClassSymbol, class_name);
  UNPROTECT(3);
  return handle;
}
