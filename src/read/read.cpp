// Reading one structure message from a string, raw bytes or a file into a
// document handle that owns the parsed tree and its structure index.
#include "../quax.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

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

static int file_read_callback(void *context, char *buffer, int length) {
  xml_call *call = static_cast<xml_call *>(context);
  if (call->file == NULL || length <= 0) return 0;
  size_t got = fread(buffer, 1, static_cast<size_t>(length), call->file);
  if (got > 0) return static_cast<int>(got);
  return ferror(call->file) ? -1 : 0;
}

// libxml2 calls this when it lets go of its input; emptying the slot is what
// keeps release_call from closing the file a second time.
static int file_close_callback(void *context) {
  xml_call *call = static_cast<xml_call *>(context);
  if (call->file == NULL) return 0;
  int result = fclose(call->file);
  call->file = NULL;
  return result;
}

}  // extern "C"

static FILE *open_input_file(xml_call *call, const char *utf8_path, const char *native_path) {
#ifdef _WIN32
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path, -1, NULL, 0);
  if (units == 0) Rf_error("Cannot convert the XML file name to UTF-16.");
  wchar_t *wide_path = reinterpret_cast<wchar_t *>(R_alloc(static_cast<size_t>(units), sizeof(wchar_t)));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path, -1, wide_path, units) == 0)
    Rf_error("Cannot convert the XML file name to UTF-16.");
  call->file = _wfopen(wide_path, L"rb");
#else
  // R's convention: file names are handed to the system in the native encoding.
  (void) utf8_path;
  call->file = fopen(native_path, "rb");
#endif
  if (call->file == NULL) Rf_error("Cannot open XML file: %s", native_path);
  return call->file;
}

static void accept_document(xml_call *call) {
  if (call->doc == NULL) {
    const xmlError *error = xmlCtxtGetLastError(call->parser);
    const char *message =
        (error != NULL && error->message != NULL) ? error->message : "the document could not be parsed.";
    Rf_error("Invalid XML: %s", message);
  }
  // libxml2 records an internal subset for any DOCTYPE, even an empty one.
  if (call->doc->intSubset != NULL || call->doc->extSubset != NULL)
    Rf_error("DTD declarations are not supported in QUAX structure XML.");
  if (xmlDocGetRootElement(call->doc) == NULL) Rf_error("XML document has no root element.");
}

SEXP read_document(xml_call *call) {
  SEXP source = call->args[0];
  int is_file = check_flag(call->args[1], "is_file");
  bool from_raw = TYPEOF(source) == RAWSXP && !is_file;

  const char *input;
  int input_length;
  if (from_raw) {
    if (XLENGTH(source) > INT_MAX) Rf_error("XML input exceeds libxml2's memory input limit.");
    input = reinterpret_cast<const char *>(RAW(source));
    input_length = static_cast<int>(XLENGTH(source));
  } else {
    input = check_string(source, "source");
    size_t length = strlen(input);
    // A path is measured too, before it is converted or opened.
    if (length > static_cast<size_t>(INT_MAX)) Rf_error("XML input exceeds libxml2's memory input limit.");
    input_length = static_cast<int>(length);
  }
  R_CheckUserInterrupt();

  call->parser = xmlNewParserCtxt();
  if (call->parser == NULL) Rf_error("Cannot allocate an XML parser.");
  // The handler table belongs to this context alone.
  call->parser->sax->resolveEntity = resolve_entity_none;
  call->parser->sax->serror = ignore_structured_error;

  if (is_file) {
    const char *native_path = Rf_translateChar(STRING_ELT(source, 0));
    open_input_file(call, input, native_path);
    saved_error_handlers saved = mute_global_error_handlers();
    // From here the file belongs to the parser's input: libxml2 closes it
    // through file_close_callback when it releases that input.
    call->doc = xmlCtxtReadIO(call->parser, file_read_callback, file_close_callback, call, NULL,
                              NULL, read_options);
    restore_global_error_handlers(&saved);
  } else {
    // R hands over a string as its UTF-8 translation, whatever encoding the
    // XML declaration names, so the parser must not follow the declaration;
    // raw bytes keep the encoding they declare.
    int options = from_raw ? read_options : (read_options | XML_PARSE_IGNORE_ENC);
    saved_error_handlers saved = mute_global_error_handlers();
    call->doc = xmlCtxtReadMemory(call->parser, input, input_length, NULL, NULL, options);
    restore_global_error_handlers(&saved);
  }
  accept_document(call);

  // The parser, its buffers and the open file go before the index is built.
  xmlFreeParserCtxt(call->parser);
  call->parser = NULL;

  call->owner = static_cast<document_owner *>(calloc(1, sizeof(document_owner)));
  if (call->owner == NULL) Rf_error("Cannot allocate an XML document owner.");
  call->owner->doc = call->doc;
  call->doc = NULL;
  build_structure_index(call->owner);

  SEXP handle = PROTECT(R_MakeExternalPtr(call->owner, Rf_install("QUAXdata_xml_document"), R_NilValue));
  R_RegisterCFinalizerEx(handle, finalize_document, TRUE);
  // The finalizer owns the owner now; an error from here on must not free it.
  call->owner = NULL;
  SEXP class_name = PROTECT(Rf_mkString("QUAXxml_document"));
  Rf_setAttrib(handle, R_ClassSymbol, class_name);
  UNPROTECT(2);
  return handle;
}
