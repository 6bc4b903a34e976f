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

// The table of every distinct value: NA first, then the pool's strings,
// so that a code (pool index plus one, 0 for none) is a position in it.
static SEXP pool_strings(data_state *state) {
  string_pool *pool = &state->pool;
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(pool->count) + 1));
  SET_STRING_ELT(strings, 0, NA_STRING);
  uint64_t visits = 0;
  for (size_t i = 0; i < pool->count; i++) {
    count_visit(&visits);
    SET_STRING_ELT(strings, static_cast<R_xlen_t>(i) + 1,
                   Rf_mkCharLenCE(pool->bytes.data + pool->offsets[i], static_cast<int>(pool->lengths[i]), CE_UTF8));
  }
  UNPROTECT(1);
  return strings;
}

// A measure's value at `row`: the observation's, read from the column's
// text at `*cursor` (which moves to the next row), else its series', else
// none (false).
static bool measure_at(const data_state *state, const data_column *column, const char **cursor, size_t row,
                       const char **value, size_t *length) {
  if (column->observed) {
    const char *entry = *cursor;
    size_t size = strlen(entry);
    *cursor = entry + size + 1;
    if (!(size == 1 && entry[0] == measure_absent)) {
      *value = entry;
      *length = size;
      return true;
    }
  }
  uint32_t series = row_code(state->row_series, row);
  if (series == 0 || series >= column->series_capacity || column->series_cells[series].length < 0) return false;
  uint32_t pooled = column->series_cells[series].offset;
  *value = state->pool.bytes.data + state->pool.offsets[pooled];
  *length = state->pool.lengths[pooled];
  return true;
}

// A missing value by the measure rule (NaN, #N/A, blank): NA in a column
// of numbers and of text alike.
static bool is_missing_measure(const char *value, size_t length) {
  double ignored;
  return parse_xs_double(value, length, &ignored) == 0;
}

// A measure column: double when every value present is a number of the
// lexical form, else the text as written, missing values NA.
static SEXP measure_vector(data_state *state, data_column *column) {
  R_xlen_t rows = static_cast<R_xlen_t>(state->rows);
  uint64_t visits = 0;
  SEXP numbers = PROTECT(Rf_allocVector(REALSXP, rows));
  double *out = REAL(numbers);
  bool numeric = true;
  const char *cursor = column->text.data;
  const char *value = NULL;
  size_t length = 0;
  for (R_xlen_t r = 0; r < rows && numeric; r++) {
    count_visit(&visits);
    out[r] = NA_REAL;
    if (!measure_at(state, column, &cursor, static_cast<size_t>(r), &value, &length)) continue;
    int parsed = parse_xs_double(value, length, &out[r]);
    if (parsed < 0) numeric = false;
    if (parsed == 0) out[r] = NA_REAL;
  }
  if (numeric) {
    UNPROTECT(1);
    return numbers;
  }
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, rows));
  cursor = column->text.data;
  for (R_xlen_t r = 0; r < rows; r++) {
    count_visit(&visits);
    bool present = measure_at(state, column, &cursor, static_cast<size_t>(r), &value, &length) &&
                   !is_missing_measure(value, length);
    SET_STRING_ELT(strings, r, present ? Rf_mkCharLenCE(value, static_cast<int>(length), CE_UTF8) : NA_STRING);
  }
  UNPROTECT(2);
  return strings;
}

// A column that observations gave values: its codes, with the series'
// value where the observation gave none, are its index into the table of
// every value; the codes go to R as they are.
static SEXP coded_rows(data_state *state, data_column *column, SEXP strings) {
  size_t rows = static_cast<size_t>(state->rows);
  row_store *codes = column->codes;
  uint64_t visits = 0;
  if (column->series_cells != NULL) {
    for (size_t r = 0; r < rows; r++) {
      count_visit(&visits);
      uint32_t *code = static_cast<uint32_t *>(row_slot(codes, r));
      if (*code != 0) continue;
      uint32_t series = row_code(state->row_series, r);
      if (series != 0 && series < column->series_capacity && column->series_cells[series].length >= 0)
        *code = column->series_cells[series].offset + 1;
    }
  }
  SEXP index = PROTECT(new_pooled_index(static_cast<R_xlen_t>(rows)));
  R_SetExternalPtrAddr(index, codes);
  column->codes = NULL;
  SEXP values = new_pooled_strings(index, strings);
  UNPROTECT(1);
  return values;
}

// A column that only series gave values: the series' values are its table
// (NA first, for rows outside a series), the rows' series numbers its
// index, which every such column shares.
static SEXP coded_series(data_state *state, data_column *column, SEXP strings, SEXP series_index) {
  R_xlen_t count = static_cast<R_xlen_t>(state->series_number) + 1;
  SEXP table = PROTECT(Rf_allocVector(STRSXP, count));
  SET_STRING_ELT(table, 0, NA_STRING);
  uint64_t visits = 0;
  for (R_xlen_t s = 1; s < count; s++) {
    count_visit(&visits);
    cell value = static_cast<size_t>(s) < column->series_capacity ? column->series_cells[s] : cell{0, -1};
    SET_STRING_ELT(table, s, value.length < 0 ? NA_STRING : STRING_ELT(strings, static_cast<R_xlen_t>(value.offset) + 1));
  }
  SEXP values = new_pooled_strings(series_index, table);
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
    SET_STRING_ELT(column_names, i, STRING_ELT(strings, column->name + 1));
    INTEGER(level)[i] = column->level;
    INTEGER(first_seen)[i] = column->first_seen;
  }
  // The measures first, each freeing its cells before the next vector is
  // allocated, so R can take that memory instead of memory fresh from the
  // system. Then the coded columns, which take the reader's own arrays as
  // they are and make no vector of a row's size; the columns that only
  // series gave values last, since they take the rows' series numbers,
  // which the others still read.
  for (R_xlen_t i = 0; i < ncol; i++) {
    data_column *column = &state->columns[i];
    if (!column->measure) continue;
    SET_VECTOR_ELT(columns, i, measure_vector(state, column));
    free(column->text.data);
    memset(&column->text, 0, sizeof column->text);
  }
  for (R_xlen_t i = 0; i < ncol; i++) {
    data_column *column = &state->columns[i];
    if (!column->measure && column->codes != NULL) SET_VECTOR_ELT(columns, i, coded_rows(state, column, strings));
  }
  SEXP series_index = R_NilValue;
  for (R_xlen_t i = 0; i < ncol; i++) {
    data_column *column = &state->columns[i];
    if (column->measure || VECTOR_ELT(columns, i) != R_NilValue) continue;
    if (series_index == R_NilValue) {
      series_index = new_pooled_index(static_cast<R_xlen_t>(state->rows));
      SET_VECTOR_ELT(call->holder, 2, series_index);
      R_SetExternalPtrAddr(series_index, state->row_series);
      state->row_series = NULL;
    }
    SET_VECTOR_ELT(columns, i, coded_series(state, column, strings, series_index));
  }
  Rf_setAttrib(columns, R_NamesSymbol, column_names);
  SET_VECTOR_ELT(result, 4, columns);
  SET_VECTOR_ELT(result, 5, level);
  SET_VECTOR_ELT(result, 6, first_seen);
  UNPROTECT(4);

  static const char *const fact_names[] = {"kind", "set", "owner", "id", "value", "seen"};
  static const SEXPTYPE fact_types[] = {INTSXP, INTSXP, INTSXP, STRSXP, STRSXP, INTSXP};
  SEXP facts = PROTECT(named_list(6, fact_names));
  R_xlen_t nfact = static_cast<R_xlen_t>(state->fact_count);
  for (int field = 0; field < 6; field++) SET_VECTOR_ELT(facts, field, Rf_allocVector(fact_types[field], nfact));
  SEXP kind = VECTOR_ELT(facts, 0), set = VECTOR_ELT(facts, 1), owner = VECTOR_ELT(facts, 2);
  SEXP id = VECTOR_ELT(facts, 3), value = VECTOR_ELT(facts, 4), seen = VECTOR_ELT(facts, 5);
  for (R_xlen_t i = 0; i < nfact; i++) {
    const fact *f = &state->facts[i];
    INTEGER(kind)[i] = f->kind;
    INTEGER(set)[i] = f->set;
    INTEGER(owner)[i] = f->owner;
    INTEGER(seen)[i] = f->seen;
    SET_STRING_ELT(id, i, STRING_ELT(strings, f->id + 1));
    SET_STRING_ELT(value, i, STRING_ELT(strings, f->value + 1));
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
  call.holder = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP result = R_UnwindProtect(read_data, &call, release_data_call, &call, NULL);
  UNPROTECT(1);
  return result;
}

// Text by the measure rule: a double vector when every value present is a
// number, else the text with its missing values (NaN, #N/A, blanks) NA.
SEXP quax_data_numbers(SEXP text) {
  if (TYPEOF(text) != STRSXP) Rf_error("`text` must be a character vector.");
  R_xlen_t n = XLENGTH(text);
  SEXP numbers = PROTECT(Rf_allocVector(REALSXP, n));
  double *out = REAL(numbers);
  uint64_t visits = 0;
  R_xlen_t i = 0;
  for (; i < n; i++) {
    count_visit(&visits);
    SEXP value = STRING_ELT(text, i);
    out[i] = NA_REAL;
    if (value == NA_STRING) continue;
    int parsed = parse_xs_double(CHAR(value), static_cast<size_t>(LENGTH(value)), &out[i]);
    if (parsed < 0) break;
    if (parsed == 0) out[i] = NA_REAL;
  }
  if (i == n) {
    UNPROTECT(1);
    return numbers;
  }
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, n));
  for (i = 0; i < n; i++) {
    count_visit(&visits);
    SEXP value = STRING_ELT(text, i);
    bool missing = value == NA_STRING || is_missing_measure(CHAR(value), static_cast<size_t>(LENGTH(value)));
    SET_STRING_ELT(strings, i, missing ? NA_STRING : value);
  }
  UNPROTECT(2);
  return strings;
}

}  // extern "C"
