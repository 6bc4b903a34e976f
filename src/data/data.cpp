// The data routines: one read of a data message into columns, and the
// number rule for text columns that the R side decides are measures.
//
// A read runs the same way as a structure read: the record lives in the
// routine's frame, R_UnwindProtect releases it exactly once, and the bytes
// come through the shared input callback (memory, file, decompressing
// connection), which also looks for interrupts. libxml2 parses with the
// SAX handler of sax.cpp and builds nothing; the columns become R vectors
// only after the parser is done and freed.
#include "data.h"

#include <climits>
#include <cstring>

// The parser never touches the network; no DTD gets past the SAX handler.
static const int data_options = XML_PARSE_NONET;

static void release_data_call(void *data, Rboolean jump) {
  data_call *call = static_cast<data_call *>(data);
  release_call(&call->io, jump);
  free_data_state(&call->state);
}

static int32_t intern_or_fail(data_state *state, const char *text) {
  int32_t index = pool_intern(&state->pool, text, strlen(text));
  if (index < 0) Rf_error("Cannot allocate memory for the data.");
  return index;
}

// Sets up the input exactly as a structure read does.
static int open_data_input(data_call *call) {
  SEXP source = call->io.args[0];
  int is_file = check_flag(call->io.args[1], "is_file");
  bool from_raw = TYPEOF(source) == RAWSXP && !is_file;
  read_input *input = &call->io.input;
  input->kind = INPUT_MEMORY;
  const char *text = NULL;
  if (from_raw) {
    if (XLENGTH(source) > INT_MAX) Rf_error("XML input exceeds libxml2's memory input limit.");
    input->bytes = reinterpret_cast<const char *>(RAW(source));
    input->length = static_cast<size_t>(XLENGTH(source));
  } else {
    text = check_string(source, "source");
    size_t length = strlen(text);
    if (length > static_cast<size_t>(INT_MAX)) Rf_error("XML input exceeds libxml2's memory input limit.");
    input->bytes = text;
    input->length = length;
  }
  input->next_poll = input_poll_interval;
  SET_VECTOR_ELT(call->holder, 0, Rf_allocVector(VECSXP, 2));
  input->chunk_holder = VECTOR_ELT(call->holder, 0);
  int options = data_options;
  if (is_file) {
    input->kind = INPUT_FILE;
    const char *native_path = Rf_translateChar(STRING_ELT(source, 0));
    open_input_file(&call->io, text, native_path);
    if (is_compressed_file(call->io.file)) open_input_connection(&call->io, source, native_path);
  } else if (!from_raw) {
    // A string reaches us as UTF-8 whatever its declaration says.
    options |= XML_PARSE_IGNORE_ENC;
  }
  return options;
}

static void init_state(data_call *call) {
  data_state *state = &call->state;
  SEXP measures = call->io.args[2];
  if (TYPEOF(measures) != STRSXP) Rf_error("`measures` must be a character vector.");
  R_xlen_t count = XLENGTH(measures);
  state->measures = static_cast<int32_t *>(malloc((static_cast<size_t>(count) + 1) * sizeof(int32_t)));
  if (state->measures == NULL) Rf_error("Cannot allocate memory for the data.");
  for (R_xlen_t i = 0; i < count; i++) {
    if (STRING_ELT(measures, i) == NA_STRING) continue;
    state->measures[state->measure_count++] = intern_or_fail(state, Rf_translateCharUTF8(STRING_ELT(measures, i)));
  }
  state->pool_name_ids[0] = intern_or_fail(state, "OBS_VALUE");
  state->pool_name_ids[1] = intern_or_fail(state, "TIME_PERIOD");
  state->default_obs_dimension = state->pool_name_ids[1];
  state->obs_dimension = state->pool_name_ids[1];
  for (int i = 0; i < 8; i++) state->header_structure_id[i] = state->header_dimension[i] = -1;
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
  uint64_t visits = 0;
  for (R_xlen_t r = 0; r < rows; r++) {
    count_visit(&visits);
    cell value = cell_at(state, column, static_cast<size_t>(r));
    SET_STRING_ELT(values, r, value.length < 0 ? NA_STRING : STRING_ELT(strings, static_cast<R_xlen_t>(value.offset)));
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

static SEXP build_result(data_call *call) {
  data_state *state = &call->state;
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
    SET_VECTOR_ELT(columns, i, column->measure ? measure_vector(state, column) : coded_vector(state, column, strings));
    // The rows of a column are in R now.
    free(column->rows);
    column->rows = NULL;
    column->capacity = 0;
    free(column->series_cells);
    column->series_cells = NULL;
    column->series_capacity = 0;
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
  data_state *state = &call->state;
  init_state(call);
  int options = open_data_input(call);
  R_CheckUserInterrupt();

  xmlSAXHandler sax;
  init_data_sax(&sax);
  // On failure libxml2 has closed the input through the close callback.
  call->io.parser = xmlCreateIOParserCtxt(&sax, state, input_read_callback, input_close_callback, &call->io,
                                          XML_CHAR_ENCODING_NONE);
  if (call->io.parser == NULL) Rf_error("Cannot allocate an XML parser.");
  state->parser = call->io.parser;
  call->io.parser->_private = state;
  xmlCtxtUseOptions(call->io.parser, options);

  saved_error_handlers saved = mute_global_error_handlers();
  xmlParseDocument(call->io.parser);
  restore_global_error_handlers(&saved);
  close_input_connection(&call->io);
  raise_stop(&call->io);
  if (state->failure[0] != '\0') Rf_error("%s", state->failure);
  if (state->dtd) Rf_error("DTD declarations are not supported in QUAX data XML.");
  if (!state->unsupported) {
    if (state->parse_error[0] != '\0') Rf_error("Invalid XML: %s", state->parse_error);
    if (!call->io.parser->wellFormed || !call->io.parser->nsWellFormed)
      Rf_error("Invalid XML: %s", "the document could not be parsed.");
  }
  xmlFreeParserCtxt(call->io.parser);
  call->io.parser = NULL;
  state->parser = NULL;
  return build_result(call);
}

extern "C" {

SEXP quax_data_read(SEXP source, SEXP is_file, SEXP measures) {
  data_call call;
  memset(&call, 0, sizeof call);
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
