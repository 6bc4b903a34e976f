// libxml2 reports some problems through its process-wide handlers rather than
// the parser context's own (encoding and I/O errors, several XPath failures).
// Other packages in the same R session install handlers there that raise R
// warnings or errors; an R error long-jumping out of libxml2 would leak its
// state, and our callers must get only our own message. So while libxml2 works
// for us those handlers are swapped for silent ones, and put back exactly as
// they were. Nothing that can long-jump runs while they are swapped.
#include "../quax.h"

extern "C" {

void ignore_structured_error(void *user_data, libxml_error_ptr error) {
  (void) user_data;
  (void) error;
}

static void ignore_generic_error(void *context, const char *message, ...) {
  (void) context;
  (void) message;
}

}  // extern "C"

saved_error_handlers mute_global_error_handlers(void) {
  saved_error_handlers saved = {xmlGenericError, xmlGenericErrorContext, xmlStructuredError,
                                xmlStructuredErrorContext};
  xmlSetGenericErrorFunc(NULL, ignore_generic_error);
  xmlSetStructuredErrorFunc(NULL, ignore_structured_error);
  return saved;
}

void restore_global_error_handlers(const saved_error_handlers *saved) {
  xmlSetGenericErrorFunc(saved->generic_context, saved->generic);
  xmlSetStructuredErrorFunc(saved->structured_context, saved->structured);
}
