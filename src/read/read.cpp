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
  parse_state *state = static_cast<parse_state *>(parser->_private);
  if (state->parse_error[0] == '\0' && error->message != NULL)
    snprintf(state->parse_error, sizeof state->parse_error, "%s", error->message);
}

}  // extern "C"

static void accept_document(parse_job *job) {
  if (job->doc == NULL) {
    const xmlError *error = xmlCtxtGetLastError(job->parser);
    const char *message =
        (error != NULL && error->message != NULL) ? error->message : "the document could not be parsed.";
    Rf_error("Invalid XML: %s", message);
  }
  if (job->state.parse_error[0] != '\0') Rf_error("Invalid XML: %s", job->state.parse_error);
  if (!job->parser->nsWellFormed) Rf_error("Invalid XML: %s", "the document could not be parsed.");
  // libxml2 records an internal subset for any DOCTYPE, even an empty one.
  if (job->doc->intSubset != NULL || job->doc->extSubset != NULL)
    Rf_error("DTD declarations are not supported in QUAX structure XML.");
  if (xmlDocGetRootElement(job->doc) == NULL) Rf_error("XML document has no root element.");
}

// The bytes of the one string in `source`: a string R knows the encoding of
// (marked UTF-8 or Latin-1) as UTF-8, with `*marked` set; any other (native
// or "bytes") as it holds them. R's translation of a native string would
// escape every byte it cannot decode in the session's locale ("<ff>"), so
// the same bytes would read differently as a string than as raw bytes. The
// data reader takes its strings by the same rule.
const char *string_bytes(SEXP source, bool *marked) {
  if (TYPEOF(source) != STRSXP || XLENGTH(source) != 1 || STRING_ELT(source, 0) == NA_STRING)
    Rf_error("`%s` must be one non-missing string.", "source");
  SEXP element = STRING_ELT(source, 0);
  cetype_t encoding = Rf_getCharCE(element);
  *marked = encoding == CE_UTF8 || encoding == CE_LATIN1;
  // Latin-1 decodes every byte, so its translation to UTF-8 cannot fail.
  return encoding == CE_LATIN1 ? Rf_translateCharUTF8(element) : CHAR(element);
}

// Points the job at its source: raw bytes, a string's bytes, or a path
// (measured too, before it is converted or opened). Gives the string, NULL
// for raw bytes; `marked`: a string R knows the encoding of.
const char *set_job_source(parse_job *job, SEXP source, int is_file, bool *marked) {
  *marked = false;
  job->kind = INPUT_MEMORY;
  if (TYPEOF(source) == RAWSXP && !is_file) {
    if (XLENGTH(source) > INT_MAX) Rf_error("XML input exceeds libxml2's memory input limit.");
    job->bytes = reinterpret_cast<const char *>(RAW(source));
    job->length = static_cast<size_t>(XLENGTH(source));
    return NULL;
  }
  const char *text = is_file ? check_string(source, "source") : string_bytes(source, marked);
  size_t length = strlen(text);
  if (length > static_cast<size_t>(INT_MAX)) Rf_error("XML input exceeds libxml2's memory input limit.");
  job->bytes = text;
  job->length = length;
  return text;
}

// Opens the file a path names; a gzip, bzip2 or xz file is read
// decompressed, whatever its name.
void open_source_file(xml_call *call, SEXP source, const char *utf8_path) {
  call->job->kind = INPUT_FILE;
  const char *native_path = Rf_translateChar(STRING_ELT(source, 0));
  open_input_file(call, utf8_path, native_path);
  if (is_compressed_file(call->job->file)) open_input_connection(call, source, native_path);
  raise_stop(call);
}

SEXP read_document(xml_call *call) {
  SEXP source = call->args[0];
  int is_file = check_flag(call->args[1], "is_file");

  call->job = new_parse_job();
  if (call->job == NULL) Rf_error("Cannot allocate an XML parse.");
  parse_job *job = call->job;
  bool marked_text = false;
  const char *text = set_job_source(job, source, is_file, &marked_text);
  // The first look for an interrupt; the next come while the worker parses.
  R_CheckUserInterrupt();

  // The owner takes the structure index as the parser fills it.
  job->state.owner = static_cast<document_owner *>(calloc(1, sizeof(document_owner)));
  if (job->state.owner == NULL) Rf_error("Cannot allocate an XML document owner.");
  job->parser = xmlNewParserCtxt();
  if (job->parser == NULL) Rf_error("Cannot allocate an XML parser.");
  // The handler table belongs to this context alone.
  job->parser->sax->resolveEntity = resolve_entity_none;
  job->parser->sax->serror = record_parse_error;
  install_index_handlers(job->parser->sax);
  job->parser->_private = &job->state;

  call->input.chunk_holder = PROTECT(Rf_allocVector(VECSXP, 3));
  job->options = read_options;
  if (is_file) {
    open_source_file(call, source, text);
  } else if (marked_text) {
    // A string R knows the encoding of is UTF-8 by now, whatever encoding
    // its XML declaration names, so the parser must not follow the
    // declaration. Any other string is read as the bytes it holds, exactly
    // as raw bytes and files are.
    job->options |= XML_PARSE_IGNORE_ENC;
  }
  // Every source takes the same route through the parser, so the same bytes
  // meet the same limits. From here a file belongs to the parser's input:
  // libxml2 closes it through the close callback when it releases that input.
  run_parse(call, job);
  close_input_connection(call);
  if (call->job != NULL) {
    if (job->too_large) record_stop(call, STOP_ERROR, "XML input exceeds libxml2's memory input limit.");
    if (job->state.index_failed) record_stop(call, STOP_ERROR, "Cannot allocate the XML structure index.");
  }
  raise_stop(call);
  accept_document(job);

  // The owner takes the tree; the parser, its buffers and the file go.
  call->owner = job->state.owner;
  job->state.owner = NULL;
  call->owner->doc = job->doc;
  job->doc = NULL;
  call->job = NULL;
  free_parse_job(job);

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
