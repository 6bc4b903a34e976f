// The data routines: one read of a data message into columns, and the
// number rule for text columns that the R side decides are measures.
//
// A read runs the same way as a structure read: the record lives in the
// routine's frame, R_UnwindProtect releases it exactly once, and the bytes
// come through the shared parse job (memory, file, decompressing
// connection), which also looks for interrupts and moves a parse with a
// long start tag to a worker thread. libxml2 parses with the SAX handler of
// sax.cpp and builds nothing; the columns become R vectors only after the
// parser is done and freed.
#include "data.h"

#include <climits>
#include <cstring>

// The parser never touches the network; no DTD gets past the SAX handler.
// Blanks are not asked to be dropped: that would give the handler table
// libxml2's own handler for them.
static const int data_options = XML_PARSE_NONET;

static void release_data_call(void *data, Rboolean jump) {
  data_call *call = static_cast<data_call *>(data);
  // The parse job holds the reader's state, and frees it with itself.
  release_call(&call->io, jump);
}

// The job, with the reader's state in it, started from the measure ids.
static data_state *new_data_job(data_call *call) {
  SEXP measures = call->io.args[2];
  if (TYPEOF(measures) != STRSXP) Rf_error("`measures` must be a character vector.");
  call->io.job = new_parse_job();
  if (call->io.job == NULL) Rf_error("Cannot allocate an XML parse.");
  parse_job *job = call->io.job;
  job->reset_reader = reset_data_state;
  job->free_reader = free_data_reader;
  job->reader = calloc(1, sizeof(data_state));
  if (job->reader == NULL) Rf_error("Cannot allocate memory for the data.");
  data_state *state = static_cast<data_state *>(job->reader);
  for (R_xlen_t i = 0; i < XLENGTH(measures); i++) {
    if (STRING_ELT(measures, i) == NA_STRING) continue;
    const char *name = Rf_translateCharUTF8(STRING_ELT(measures, i));
    // With its NUL, which ends each name in the buffer.
    if (!buffer_append(&state->measure_names, name, strlen(name) + 1))
      Rf_error("Cannot allocate memory for the data.");
  }
  if (!start_data_state(state)) Rf_error("Cannot allocate memory for the data.");
  return state;
}

// Sets up the input exactly as a structure read does (src/read/read.cpp):
// raw bytes, a file (decompressed when it is compressed, whatever its name)
// or a string's bytes, a string R knows the encoding of as UTF-8 text.
// Returns the parser options.
static int open_data_input(data_call *call) {
  xml_call *io = &call->io;
  parse_job *job = io->job;
  SEXP source = io->args[0];
  int is_file = check_flag(io->args[1], "is_file");
  bool marked_text = false;
  const char *text = set_job_source(job, source, is_file, &marked_text);
  SET_VECTOR_ELT(call->holder, 0, Rf_allocVector(VECSXP, 3));
  io->input.chunk_holder = VECTOR_ELT(call->holder, 0);
  int options = data_options;
  if (is_file) {
    open_source_file(io, source, text);
  } else if (marked_text) {
    // UTF-8 by now, whatever its declaration says.
    options |= XML_PARSE_IGNORE_ENC;
  }
  return options;
}

static SEXP pool_strings(data_state *state) {
  string_pool *pool = &state->pool;
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(pool->count)));
  uint64_t visits = 0;
  for (size_t i = 0; i < pool->count; i++) {
    count_visit(&visits);
    SET_STRING_ELT(strings, static_cast<R_xlen_t>(i),
                   Rf_mkCharLenCE(pool->bytes.data + pool->offsets[i], static_cast<int>(pool->lengths[i]), CE_UTF8));
  }
  UNPROTECT(1);
  return strings;
}

// A measure column: double when every value present is a number of the
// lexical form, else the text as written.
static SEXP measure_vector(data_state *state, data_column *column) {
  R_xlen_t rows = static_cast<R_xlen_t>(state->rows);
  const char *text = state->measure_text.data;
  uint64_t visits = 0;
  SEXP numbers = PROTECT(Rf_allocVector(REALSXP, rows));
  double *out = REAL(numbers);
  bool numeric = true;
  for (R_xlen_t r = 0; r < rows && numeric; r++) {
    count_visit(&visits);
    cell value = cell_at(state, column, static_cast<size_t>(r));
    out[r] = NA_REAL;
    if (value.length < 0) continue;
    int parsed = parse_xs_double(text + value.offset, static_cast<size_t>(value.length), &out[r]);
    if (parsed < 0) numeric = false;
    if (parsed == 0) out[r] = NA_REAL;
  }
  if (numeric) {
    UNPROTECT(1);
    return numbers;
  }
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, rows));
  for (R_xlen_t r = 0; r < rows; r++) {
    count_visit(&visits);
    cell value = cell_at(state, column, static_cast<size_t>(r));
    SET_STRING_ELT(strings, r,
                   value.length < 0 ? NA_STRING : Rf_mkCharLenCE(text + value.offset, value.length, CE_UTF8));
  }
  UNPROTECT(2);
  return strings;
}

static SEXP coded_vector(data_state *state, data_column *column, SEXP strings) {
  R_xlen_t rows = static_cast<R_xlen_t>(state->rows);
  SEXP values = PROTECT(Rf_allocVector(STRSXP, rows));
  // One R string per distinct value, made once (pool_strings); each row
  // takes its pointer.
  const SEXP *pooled = STRING_PTR_RO(strings);
  uint64_t visits = 0;
  for (R_xlen_t r = 0; r < rows; r++) {
    count_visit(&visits);
    cell value = cell_at(state, column, static_cast<size_t>(r));
    SET_STRING_ELT(values, r, value.length < 0 ? NA_STRING : pooled[value.offset]);
  }
  UNPROTECT(1);
  return values;
}

static SEXP mk_utf8(const char *text) { return Rf_mkCharCE(text, CE_UTF8); }

static SEXP named_list(int count, const char *const *names) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; i++) SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  Rf_setAttrib(list, R_NamesSymbol, labels);
  UNPROTECT(2);
  return list;
}

static SEXP build_result(data_call *call, data_state *state) {
  static const char *const names[] = {"format", "version", "root", "namespace", "columns", "level",
                                      "first_seen", "facts", "set_ends", "rows"};
  SEXP result = PROTECT(named_list(10, names));
  SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(state->format));
  SET_VECTOR_ELT(result, 1, Rf_ScalarInteger(state->version));
  SET_VECTOR_ELT(result, 2, Rf_ScalarString(mk_utf8(state->root)));
  SET_VECTOR_ELT(result, 3, Rf_ScalarString(mk_utf8(state->root_namespace)));
  SET_VECTOR_ELT(result, 9, Rf_ScalarReal(static_cast<double>(state->rows)));
  if (state->unsupported) {
    UNPROTECT(1);
    return result;
  }
  SEXP strings = pool_strings(state);
  SET_VECTOR_ELT(call->holder, 1, strings);

  R_xlen_t ncol = static_cast<R_xlen_t>(state->column_count);
  SEXP columns = PROTECT(Rf_allocVector(VECSXP, ncol));
  SEXP column_names = PROTECT(Rf_allocVector(STRSXP, ncol));
  SEXP level = PROTECT(Rf_allocVector(INTSXP, ncol));
  SEXP first_seen = PROTECT(Rf_allocVector(INTSXP, ncol));
  for (R_xlen_t i = 0; i < ncol; i++) {
    data_column *column = &state->columns[i];
    SET_STRING_ELT(column_names, i, STRING_ELT(strings, column->name));
    INTEGER(level)[i] = column->level;
    INTEGER(first_seen)[i] = column->first_seen;
  }
  // Columns with rows of their own first: each frees its rows (and, when no
  // measure is left, the measure text goes too) before the next vector is
  // allocated, so R can take that memory instead of memory fresh from the
  // system. A column is done once its vector is in the list.
  for (int pass = 0; pass < 2; pass++) {
    for (R_xlen_t i = 0; i < ncol; i++) {
      data_column *column = &state->columns[i];
      if (VECTOR_ELT(columns, i) != R_NilValue || (pass == 0 && column->rows == NULL)) continue;
      SET_VECTOR_ELT(columns, i, column->measure ? measure_vector(state, column) : coded_vector(state, column, strings));
      // The rows of a column are in R now.
      free(column->rows);
      column->rows = NULL;
      column->capacity = 0;
      free(column->series_cells);
      column->series_cells = NULL;
      column->series_capacity = 0;
    }
    bool text_needed = false;
    for (R_xlen_t i = 0; i < ncol; i++)
      if (state->columns[i].measure && VECTOR_ELT(columns, i) == R_NilValue) text_needed = true;
    if (!text_needed) {
      free(state->measure_text.data);
      state->measure_text.data = NULL;
      state->measure_text.length = state->measure_text.capacity = 0;
    }
  }
  Rf_setAttrib(columns, R_NamesSymbol, column_names);
  SET_VECTOR_ELT(result, 4, columns);
  SET_VECTOR_ELT(result, 5, level);
  SET_VECTOR_ELT(result, 6, first_seen);
  UNPROTECT(4);

  static const char *const fact_names[] = {"kind", "set", "owner", "id", "value", "seen"};
  SEXP facts = PROTECT(named_list(6, fact_names));
  R_xlen_t nfact = static_cast<R_xlen_t>(state->fact_count);
  SEXP kind = Rf_allocVector(INTSXP, nfact);
  SET_VECTOR_ELT(facts, 0, kind);
  SEXP set = Rf_allocVector(INTSXP, nfact);
  SET_VECTOR_ELT(facts, 1, set);
  SEXP owner = Rf_allocVector(INTSXP, nfact);
  SET_VECTOR_ELT(facts, 2, owner);
  SEXP id = Rf_allocVector(STRSXP, nfact);
  SET_VECTOR_ELT(facts, 3, id);
  SEXP value = Rf_allocVector(STRSXP, nfact);
  SET_VECTOR_ELT(facts, 4, value);
  SEXP seen = Rf_allocVector(INTSXP, nfact);
  SET_VECTOR_ELT(facts, 5, seen);
  for (R_xlen_t i = 0; i < nfact; i++) {
    const fact *f = &state->facts[i];
    INTEGER(kind)[i] = f->kind;
    INTEGER(set)[i] = f->set;
    INTEGER(owner)[i] = f->owner;
    INTEGER(seen)[i] = f->seen;
    SET_STRING_ELT(id, i, STRING_ELT(strings, f->id));
    SET_STRING_ELT(value, i, STRING_ELT(strings, f->value));
  }
  SET_VECTOR_ELT(result, 7, facts);
  UNPROTECT(1);

  SEXP ends = PROTECT(Rf_allocVector(REALSXP, state->datasets));
  for (int i = 0; i < state->datasets; i++)
    REAL(ends)[i] = static_cast<size_t>(i) < state->set_end_capacity ? static_cast<double>(state->set_ends[i]) : 0;
  SET_VECTOR_ELT(result, 8, ends);
  UNPROTECT(2);
  return result;
}

static SEXP read_data(void *data) {
  data_call *call = static_cast<data_call *>(data);
  data_state *state = new_data_job(call);
  parse_job *job = call->io.job;
  job->options = open_data_input(call);
  R_CheckUserInterrupt();

  job->parser = xmlNewParserCtxt();
  if (job->parser == NULL) Rf_error("Cannot allocate an XML parser.");
  // The handler table belongs to this context alone; the handlers find the
  // state through the parser, which a parse that starts again keeps.
  init_data_sax(job->parser->sax);
  job->parser->_private = state;
  state->parser = job->parser;

  run_parse(&call->io, job);
  close_input_connection(&call->io);
  if (call->io.job != NULL && job->too_large)
    record_stop(&call->io, STOP_ERROR, "XML input exceeds libxml2's memory input limit.");
  raise_stop(&call->io);
  if (state->failure[0] != '\0') Rf_error("%s", state->failure);
  if (state->dtd) Rf_error("DTD declarations are not supported in QUAX data XML.");
  if (!state->unsupported) {
    if (state->parse_error[0] != '\0') Rf_error("Invalid XML: %s", state->parse_error);
    if (!job->parser->wellFormed || !job->parser->nsWellFormed)
      Rf_error("Invalid XML: %s", "the document could not be parsed.");
  }
  // The parser and its buffers go before the columns are built.
  xmlFreeParserCtxt(job->parser);
  job->parser = NULL;
  state->parser = NULL;
  return build_result(call, state);
}

extern "C" {

SEXP quax_data_read(SEXP source, SEXP is_file, SEXP measures) {
  data_call call;
  memset(&call, 0, sizeof call);
  call.io.stop = STOP_NONE;
  call.io.args[0] = source;
  call.io.args[1] = is_file;
  call.io.args[2] = measures;
  call.io.args[3] = R_NilValue;
  call.io.op = OP_READ;
  call.holder = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP result = R_UnwindProtect(read_data, &call, release_data_call, &call, NULL);
  UNPROTECT(1);
  return result;
}

// Text to numbers by the measure rule: a double vector when every value
// present is a number (NaN and blanks are NA), else NULL.
SEXP quax_data_numbers(SEXP text) {
  if (TYPEOF(text) != STRSXP) Rf_error("`text` must be a character vector.");
  R_xlen_t n = XLENGTH(text);
  SEXP numbers = PROTECT(Rf_allocVector(REALSXP, n));
  double *out = REAL(numbers);
  uint64_t visits = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    count_visit(&visits);
    SEXP value = STRING_ELT(text, i);
    out[i] = NA_REAL;
    if (value == NA_STRING) continue;
    int parsed = parse_xs_double(CHAR(value), static_cast<size_t>(LENGTH(value)), &out[i]);
    if (parsed < 0) {
      UNPROTECT(1);
      return R_NilValue;
    }
    if (parsed == 0) out[i] = NA_REAL;
  }
  UNPROTECT(1);
  return numbers;
}

}  // extern "C"
