// The sources a read takes its bytes from (R memory, a regular file, an R
// connection), the one read callback that serves them all, and the look for a
// pending user interrupt between the parser's requests.
//
// The parser asks for input through the callback at short, regular intervals,
// so that is where a read looks for an interrupt. An R error must not
// long-jump through the parser's frames (it would leak what they hold), so the
// look runs as a top-level R context that catches the condition; the callback
// then reports an input error, the parser stops by itself, and the read raises
// the interrupt (or the error) once the parser is released.
#include "../quax.h"

// Rf_onintr, R's own way to raise a user interrupt, is declared with the
// graphics device interface, whose interrupt macros use it.
#include <R_ext/GraphicsEngine.h>

#include <cerrno>
#include <climits>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Bytes asked of a connection at a time.
static const int connection_chunk = 1 << 20;
// The parser's input limit, the largest int.
static const uint64_t input_limit = INT_MAX;

void record_stop(xml_call *call, int stop, const char *message) {
  if (call->stop != STOP_NONE) return;
  call->stop = stop;
  snprintf(call->stop_message, sizeof call->stop_message, "%s", message == NULL ? "" : message);
}

// The condition caught while R looked for an interrupt or read a connection.
static SEXP keep_condition(SEXP condition, void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  if (Rf_inherits(condition, "interrupt")) {
    record_stop(call, STOP_INTERRUPT, NULL);
  } else {
    const char *message = "";
    if (TYPEOF(condition) == VECSXP && XLENGTH(condition) > 0) {
      SEXP text = VECTOR_ELT(condition, 0);
      if (TYPEOF(text) == STRSXP && XLENGTH(text) > 0) message = Rf_translateChar(STRING_ELT(text, 0));
    }
    record_stop(call, STOP_ERROR, message);
  }
  return R_NilValue;
}

struct guarded_step {
  SEXP (*body)(void *);
  xml_call *call;
};

static SEXP check_interrupt_body(void *data) {
  (void) data;
  R_CheckUserInterrupt();
  return R_NilValue;
}

// Runs inside R_ToplevelExec: whatever R raises stays in this frame.
static void run_guarded(void *data) {
  guarded_step *step = static_cast<guarded_step *>(data);
  SEXP classes = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(classes, 0, Rf_mkChar("interrupt"));
  SET_STRING_ELT(classes, 1, Rf_mkChar("error"));
  R_tryCatch(step->body, step->call, classes, keep_condition, step->call, NULL, NULL);
  UNPROTECT(1);
}

// Runs `body` where an R error or interrupt cannot escape; false when it
// raised one, which is then recorded in the call's input.
static bool run_without_jump(xml_call *call, SEXP (*body)(void *)) {
  guarded_step step = {body, call};
  // Only a failure outside the caught region (R out of memory) gets here.
  if (!R_ToplevelExec(run_guarded, &step)) record_stop(call, STOP_ERROR, "R could not run while reading XML.");
  return call->stop == STOP_NONE;
}

bool poll_for_stop(xml_call *call) { return !run_without_jump(call, check_interrupt_body); }

static SEXP read_chunk_body(void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  SEXP size = PROTECT(Rf_ScalarInteger(connection_chunk));
  SEXP what = PROTECT(Rf_mkString("raw"));
  SEXP expression = PROTECT(Rf_lang4(Rf_install("readBin"), call->input.connection, what, size));
  SET_VECTOR_ELT(call->input.chunk_holder, 0, Rf_eval(expression, R_BaseEnv));
  call->input.chunk_position = 0;
  UNPROTECT(3);
  return R_NilValue;
}

static int read_connection(xml_call *call, char *buffer, int length) {
  read_input *input = &call->input;
  SEXP chunk = VECTOR_ELT(input->chunk_holder, 0);
  if (TYPEOF(chunk) != RAWSXP || input->chunk_position >= static_cast<size_t>(XLENGTH(chunk))) {
    if (!run_without_jump(call, read_chunk_body)) return -1;
    chunk = VECTOR_ELT(input->chunk_holder, 0);
    if (TYPEOF(chunk) != RAWSXP) return -1;
  }
  size_t available = static_cast<size_t>(XLENGTH(chunk)) - input->chunk_position;
  size_t count = available < static_cast<size_t>(length) ? available : static_cast<size_t>(length);
  memcpy(buffer, RAW(chunk) + input->chunk_position, count);
  input->chunk_position += count;
  return static_cast<int>(count);
}

// Raises what stopped libxml2, once the parser and its input are released:
// R's own interrupt, or the R error whose message the read kept.
void raise_stop(xml_call *call) {
  if (call->stop == STOP_NONE) return;
  if (call->parser != NULL) {
    xmlFreeParserCtxt(call->parser);
    call->parser = NULL;
  }
  if (call->doc != NULL) {
    xmlFreeDoc(call->doc);
    call->doc = NULL;
  }
  if (call->stop == STOP_INTERRUPT) {
    Rf_onintr();
    // Reached only if R holds interrupts back just now: the call fails all the same.
    Rf_error("The call was interrupted.");
  }
  Rf_error("%s", call->stop_message);
}

extern "C" {

int input_read_callback(void *context, char *buffer, int length) {
  xml_call *call = static_cast<xml_call *>(context);
  read_input *input = &call->input;
  // A stopped read stays stopped: every later request is an input error.
  if (call->stop != STOP_NONE) return -1;
  if (length <= 0) return 0;
  if (input->delivered >= input->next_poll) {
    input->next_poll = input->delivered + input_poll_interval;
    if (poll_for_stop(call)) return -1;
  }

  int got = 0;
  if (input->kind == INPUT_MEMORY) {
    size_t available = input->length - input->position;
    size_t count = available < static_cast<size_t>(length) ? available : static_cast<size_t>(length);
    memcpy(buffer, input->bytes + input->position, count);
    input->position += count;
    got = static_cast<int>(count);
  } else if (input->kind == INPUT_FILE) {
    if (call->file == NULL) return 0;
    size_t count = fread(buffer, 1, static_cast<size_t>(length), call->file);
    if (count == 0 && ferror(call->file)) return -1;
    got = static_cast<int>(count);
  } else {
    got = read_connection(call, buffer, length);
    if (got < 0) return -1;
  }

  // The limit holds for what streams in, not only for what was measured
  // before: a compressed file, or a file that grows while it is read.
  if (static_cast<uint64_t>(got) > input_limit - input->delivered) {
    record_stop(call, STOP_ERROR, "XML input exceeds libxml2's memory input limit.");
    return -1;
  }
  input->delivered += static_cast<uint64_t>(got);
  return got;
}

// libxml2 calls this when it lets go of its input; emptying the slot is what
// keeps release_call from closing the file a second time.
int input_close_callback(void *context) {
  xml_call *call = static_cast<xml_call *>(context);
  if (call->file == NULL) return 0;
  int result = fclose(call->file);
  call->file = NULL;
  return result;
}

}  // extern "C"

// Opens a regular file for reading, or fails with the open message. Nothing
// else is read: a pipe or a device could block for ever or never end, and a
// directory has no bytes to parse. Opening without blocking keeps a pipe with
// no writer from stalling the open itself.
void open_input_file(xml_call *call, const char *utf8_path, const char *native_path) {
#ifdef _WIN32
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path, -1, NULL, 0);
  if (units == 0) Rf_error("Cannot convert the XML file name to UTF-16.");
  wchar_t *wide_path = reinterpret_cast<wchar_t *>(R_alloc(static_cast<size_t>(units), sizeof(wchar_t)));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_path, -1, wide_path, units) == 0)
    Rf_error("Cannot convert the XML file name to UTF-16.");
  struct _stat64 status;
  if (_wstat64(wide_path, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
    Rf_error("Cannot open XML file: %s", native_path);
  call->file = _wfopen(wide_path, L"rb");
  if (call->file == NULL) Rf_error("Cannot open XML file: %s", native_path);
  if (static_cast<uint64_t>(status.st_size) > input_limit)
    Rf_error("XML input exceeds libxml2's memory input limit.");
#else
  // R's convention: file names are handed to the system in the native encoding.
  (void) utf8_path;
  int fd;
  do {
    fd = open(native_path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Rf_error("Cannot open XML file: %s", native_path);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    Rf_error("Cannot open XML file: %s", native_path);
  }
  call->file = fdopen(fd, "rb");
  if (call->file == NULL) {
    close(fd);
    Rf_error("Cannot open XML file: %s", native_path);
  }
  // Measured before a byte is read; the callback enforces the limit as well.
  if (static_cast<uint64_t>(status.st_size) > input_limit)
    Rf_error("XML input exceeds libxml2's memory input limit.");
#endif
}

// True when the file starts as a gzip, bzip2 or xz stream does; the file is
// left at its start.
bool is_compressed_file(FILE *file) {
  unsigned char head[6] = {0, 0, 0, 0, 0, 0};
  size_t got = fread(head, 1, sizeof head, file);
  rewind(file);
  if (got >= 2 && head[0] == 0x1f && head[1] == 0x8b) return true;
  if (got >= 3 && memcmp(head, "BZh", 3) == 0) return true;
  static const unsigned char xz[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
  return got == 6 && memcmp(head, xz, 6) == 0;
}

static SEXP open_connection_body(void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  SEXP path = VECTOR_ELT(call->input.chunk_holder, 1);
  SEXP mode = PROTECT(Rf_mkString("rb"));
  SEXP expression = PROTECT(Rf_lang3(Rf_install("gzfile"), path, mode));
  SET_VECTOR_ELT(call->input.chunk_holder, 1, Rf_eval(expression, R_BaseEnv));
  UNPROTECT(2);
  return R_NilValue;
}

// A compressed regular file, already checked and open as call->file, is read
// through an R connection that decompresses as the parser asks for bytes, so
// the whole text is never held. The connection is kept in the holder's
// second element and closed by close_input_connection once the parse is over.
void open_input_connection(xml_call *call, SEXP path, const char *native_path) {
  fclose(call->file);
  call->file = NULL;
  SET_VECTOR_ELT(call->input.chunk_holder, 1, path);
  if (!run_without_jump(call, open_connection_body)) {
    if (call->stop == STOP_INTERRUPT) return;
    Rf_error("Cannot open XML file: %s", native_path);
  }
  call->input.connection = VECTOR_ELT(call->input.chunk_holder, 1);
  call->input.kind = INPUT_CONNECTION;
}

static SEXP close_connection_body(void *data) {
  xml_call *call = static_cast<xml_call *>(data);
  SEXP expression = PROTECT(Rf_lang2(Rf_install("close"), call->input.connection));
  Rf_eval(expression, R_BaseEnv);
  UNPROTECT(1);
  return R_NilValue;
}

void close_input_connection(xml_call *call) {
  if (call->input.connection == NULL) return;
  run_without_jump(call, close_connection_body);
  call->input.connection = NULL;
}
