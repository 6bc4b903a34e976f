// The SDMX-JSON routine: the bytes gathered whole through the input layer
// of the XML readers (src/read/input.cpp: raw bytes, a string, a file, a
// compressed file through an R connection; the size limit, and a look for
// an interrupt every 4 MiB), parsed by yyjson's incremental reader in steps
// with a look for an interrupt between them, then walked into the parts
// the data reader gives R.
//
// yyjson parses from one buffer: R's own memory for raw bytes and strings,
// else the bytes read whole from the file or connection. R's memory is the
// user's and stays as it is: yyjson copies it, and its document holds its
// strings in that copy. A buffer read here is this call's own, and yyjson
// parses it in place (YYJSON_READ_INSITU), as its own file reader does:
// the document's strings point into it, so it lives as long as the
// document; a second copy of a large file would cost its size again in
// memory and a tenth of the read in time. A parse stopped by an interrupt or a time limit
// ends within one step: yyjson calls nothing back, so no worker thread is
// needed to keep R's thread free.
#include "json.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// The bytes parsed between two looks for an interrupt: a few hundredths of
// a second of parsing.
static const size_t parse_step = static_cast<size_t>(4) << 20;
// Bytes asked of the input at a time, and the first buffer for input of
// unknown size (a decompressing connection).
static const int read_chunk = 1 << 20;
// The input limit of every reader of the package: the largest int.
static const uint64_t json_input_limit = INT_MAX;

static void release_json_call(void *data, Rboolean jump) {
  json_call *call = static_cast<json_call *>(data);
  if (call->incr != NULL) yyjson_incr_free(call->incr);
  if (call->doc != NULL) yyjson_doc_free(call->doc);
  free(call->bytes);
  free_json_reader(call->reader);
  release_call(&call->io, jump);
}

static void too_large(void) { Rf_error("JSON input exceeds %llu bytes.", static_cast<unsigned long long>(json_input_limit)); }

// Room for `more` bytes after those held.
static void reserve(json_call *call, size_t *capacity, size_t more) {
  size_t needed = call->length + more;
  if (needed <= *capacity) return;
  size_t wanted = *capacity + *capacity / 2;
  if (wanted < needed) wanted = needed;
  void *moved = realloc(call->bytes, wanted);
  if (moved == NULL) Rf_error("Cannot allocate memory for the data.");
  call->bytes = static_cast<char *>(moved);
  *capacity = wanted;
}

void read_json_input(json_call *call) {
  xml_call *io = &call->io;
  SEXP source = io->args[0];
  int is_file = check_flag(io->args[1], "is_file");
  if (!is_file && TYPEOF(source) == RAWSXP && static_cast<uint64_t>(XLENGTH(source)) > json_input_limit) too_large();
  io->job = new_parse_job();
  if (io->job == NULL) Rf_error("Cannot allocate memory for the data.");
  parse_job *job = io->job;
  job->raw_bytes = true;
  bool marked = false;
  const char *text = set_job_source(job, source, is_file, &marked);
  SET_VECTOR_ELT(call->holder, 0, Rf_allocVector(VECSXP, 3));
  io->input.chunk_holder = VECTOR_ELT(call->holder, 0);
  if (is_file) open_source_file(io, source, text);
  size_t capacity = 0;
  if (job->kind == INPUT_MEMORY) {
    // R's memory, which the call's arguments (or R_alloc) keep alive.
    call->input = job->bytes;
    call->length = job->length;
  } else {
    // A file is held in a buffer of its size (and one byte, to see its
    // end); other input grows the buffer as it comes.
    struct stat status;
    bool sized = job->kind == INPUT_FILE && job->file != NULL && fstat(fileno(job->file), &status) == 0;
    reserve(call, &capacity,
            sized ? static_cast<size_t>(status.st_size) + 1 + YYJSON_PADDING_SIZE : static_cast<size_t>(read_chunk));
    job->call = io;
    job->next_poll = input_poll_interval;
    int got = 0;
    for (;;) {
      size_t room = capacity - call->length;
      if (room == 0) {
        reserve(call, &capacity, read_chunk);
        room = capacity - call->length;
      }
      got = input_read_callback(job, call->bytes + call->length, room > static_cast<size_t>(read_chunk) ? read_chunk : static_cast<int>(room));
      if (got <= 0) break;
      call->length += static_cast<size_t>(got);
    }
    close_input_connection(io);
    raise_stop(io);
    if (job->too_large) too_large();
    if (got < 0) Rf_error("Cannot read JSON file: %s", Rf_translateChar(STRING_ELT(source, 0)));
    // The padding an in-place parse needs after the input.
    reserve(call, &capacity, YYJSON_PADDING_SIZE);
    call->input = call->bytes;
  }
  io->job = NULL;
  free_parse_job(job);
}

// Where the JSON starts: after a byte order mark, which is no part of it.
static size_t json_start(const json_call *call) {
  return call->length >= 3 && memcmp(call->input, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// The first error of the parse, where it stops: line and column (in
// characters) of the input. A parse in place has rewritten the strings
// before that point (an escaped "\n" is a line feed there now), so the
// input is read again to count its lines as written.
static void parse_error(json_call *call, const yyjson_read_err *error) {
  if (error->code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) Rf_error("Cannot allocate memory for the data.");
  if (call->bytes != NULL) {
    char *changed = call->bytes;
    call->bytes = NULL;
    call->input = NULL;
    call->length = 0;
    free(changed);
    read_json_input(call);
  }
  size_t skip = json_start(call);
  const char *bytes = call->input + skip;
  size_t length = call->length - skip;
  size_t at = error->pos > length ? length : error->pos;
  size_t line = 0, column = 0, character = 0;
  const char *what = error->msg == NULL ? "the input could not be parsed" : error->msg;
  if (yyjson_locate_pos(bytes, length, at, &line, &column, &character))
    Rf_error("Invalid JSON: %s at line %llu, column %llu.", what, static_cast<unsigned long long>(line),
             static_cast<unsigned long long>(column));
  Rf_error("Invalid JSON: %s at byte %llu.", what, static_cast<unsigned long long>(at));
}

void parse_json_input(json_call *call) {
  size_t skip = json_start(call);
  const char *bytes = call->input + skip;
  size_t length = call->length - skip;
  size_t blank = 0;
  while (blank < length && (bytes[blank] == ' ' || bytes[blank] == '\t' || bytes[blank] == '\n' || bytes[blank] == '\r'))
    blank++;
  if (blank == length) Rf_error("Invalid JSON: the input is empty.");
  // Numbers become doubles and integers as they are read; only those
  // beyond a double stay text, read as SDMX-ML's text is (a measure of
  // 1e400 is Inf, as it would be in XML).
  // yyjson writes to the buffer in its in-place mode only: R's memory is
  // passed without it.
  bool in_place = call->bytes != NULL;
  call->incr = yyjson_incr_new(const_cast<char *>(bytes), length,
                               YYJSON_READ_BIGNUM_AS_RAW | (in_place ? YYJSON_READ_INSITU : 0), NULL);
  if (call->incr == NULL) Rf_error("Cannot allocate memory for the data.");
  size_t offered = 0;
  yyjson_read_err error;
  memset(&error, 0, sizeof error);
  for (;;) {
    offered = length - offered > parse_step ? offered + parse_step : length;
    call->doc = yyjson_incr_read(call->incr, offered, &error);
    if (call->doc != NULL) break;
    if (error.code != YYJSON_READ_ERROR_MORE || offered == length) parse_error(call, &error);
    R_CheckUserInterrupt();
  }
  yyjson_incr_state *done = call->incr;
  call->incr = NULL;
  yyjson_incr_free(done);
  // The reader stops at the end of the first value: anything but blanks
  // after it makes the input no JSON.
  size_t end = yyjson_doc_get_read_size(call->doc);
  while (end < length && (bytes[end] == ' ' || bytes[end] == '\t' || bytes[end] == '\n' || bytes[end] == '\r')) end++;
  if (end < length) {
    yyjson_read_err after;
    after.code = YYJSON_READ_ERROR_UNEXPECTED_CONTENT;
    after.msg = "unexpected content after the document";
    after.pos = end;
    parse_error(call, &after);
  }
}

static SEXP read_json(void *data) {
  json_call *call = static_cast<json_call *>(data);
  SEXP language = call->io.args[2];
  if (language != R_NilValue) check_string(language, "language");
  uint64_t max_rows = row_limit(call->io.args[3]);
  read_json_input(call);
  R_CheckUserInterrupt();
  parse_json_input(call);
  json_message message;
  classify_message(call->doc, &message);
  call->reader = static_cast<json_reader *>(calloc(1, sizeof(json_reader)));
  if (call->reader == NULL) Rf_error("Cannot allocate memory for the data.");
  json_reader *reader = call->reader;
  reader->max_rows = max_rows;
  if (language != R_NilValue) reader->language = Rf_translateCharUTF8(STRING_ELT(language, 0));
  if (message.kind == JSON_DATA) {
    reader->values = yyjson_doc_get_root(call->doc);
    read_structures(reader, &message);
    read_data_sets(reader, &message);
  }
  return json_result(call, &message);
}

extern "C" {

SEXP quax_json_read(SEXP source, SEXP is_file, SEXP language, SEXP max_rows) {
  json_call call;
  memset(&call, 0, sizeof call);
  call.io.stop = STOP_NONE;
  call.io.args[0] = source;
  call.io.args[1] = is_file;
  call.io.args[2] = language;
  call.io.args[3] = max_rows;
  call.io.op = OP_READ;
  call.holder = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP result = R_UnwindProtect(read_json, &call, release_json_call, &call, NULL);
  UNPROTECT(1);
  return result;
}

// yyjson's own parse of a file, with its default options, and nothing
// else: the floor the benchmarks measure the reader against. Gives the
// number of values read.
SEXP quax_json_parse(SEXP path) {
  check_string(path, "path");
  const char *file = Rf_translateChar(STRING_ELT(path, 0));
  yyjson_read_err error;
  yyjson_doc *doc = yyjson_read_file(file, 0, NULL, &error);
  if (doc == NULL) Rf_error("Invalid JSON: %s at byte %llu.", error.msg, static_cast<unsigned long long>(error.pos));
  double count = static_cast<double>(yyjson_doc_get_val_count(doc));
  yyjson_doc_free(doc);
  return Rf_ScalarReal(count);
}

}  // extern "C"
