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
  state->max_rows = row_limit(call->io.args[3]);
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

// Every distinct value as an R string, and for each the column that took
// it last (see put_string). The strings are kept alive by vectors of 4,096
// each, in `holder` slot 1, not by one vector of them all: a collection
// during the loop makes the filled vectors old, and R scans an old vector
// in full at every later collection once it has been given a young string.
// One vector of a million distinct values (a long series' periods) was
// scanned at each of the loop's collections; a full chunk never changes.
struct string_table {
  SEXP *strings;        // NA, then the pool's strings: a code is a position
  uint32_t *taken_by;   // by position: the stamp of the column that took it last
};

static const int chunk_shift = 12;

// The table lives in transient memory, gone when the routine returns.
static string_table pool_strings(data_call *call, data_state *state) {
  string_pool *pool = &state->pool;
  size_t count = pool->count;
  string_table table;
  table.strings = reinterpret_cast<SEXP *>(R_alloc(count + 1, sizeof(SEXP)));
  table.taken_by = reinterpret_cast<uint32_t *>(R_alloc(count + 1, sizeof(uint32_t)));
  memset(table.taken_by, 0, (count + 1) * sizeof(uint32_t));
  table.strings[0] = NA_STRING;
  size_t chunk_size = static_cast<size_t>(1) << chunk_shift;
  SEXP chunks = Rf_allocVector(VECSXP, static_cast<R_xlen_t>((count + chunk_size - 1) >> chunk_shift));
  SET_VECTOR_ELT(call->holder, 1, chunks);
  uint64_t visits = 0;
  for (size_t first = 0; first < count; first += chunk_size) {
    size_t size = count - first < chunk_size ? count - first : chunk_size;
    SEXP chunk = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(size));
    SET_VECTOR_ELT(chunks, static_cast<R_xlen_t>(first >> chunk_shift), chunk);
    for (size_t i = 0; i < size; i++) {
      count_visit(&visits);
      size_t at = first + i;
      SEXP string = Rf_mkCharLenCE(pool->bytes.data + pool->offsets[at], static_cast<int>(pool->lengths[at]), CE_UTF8);
      SET_STRING_ELT(chunk, static_cast<R_xlen_t>(i), string);
      table.strings[at + 1] = string;
    }
  }
  return table;
}

// Writes the table's string at `index` into a row of a character column.
// A string's first row in a column goes through SET_STRING_ELT, which tells
// R's collector when the column is older than the string (the columns are
// made before the strings); its other rows are copied straight into the
// vector. R needs to hear of a string in a column once: a column holding
// it again adds no reference R does not track already. And a million rows
// a column made SET_STRING_ELT's checks and reference counts most of the
// time spent filling columns.
static inline void put_string(SEXP vector, SEXP *out, size_t row, const string_table *table, uint32_t index,
                              uint32_t stamp) {
  if (table->taken_by[index] != stamp) {
    table->taken_by[index] = stamp;
    SET_STRING_ELT(vector, static_cast<R_xlen_t>(row), table->strings[index]);
  } else {
    out[row] = table->strings[index];
  }
}

// The rows of one run of the rows' series: [first, end).
static size_t run_end(const data_state *state, size_t run) {
  return run + 1 < state->run_count ? static_cast<size_t>(state->runs[run + 1].first_row) : static_cast<size_t>(state->rows);
}

// A column's value for the rows of `series`, or none (length -1).
static cell series_value(const data_column *column, uint32_t series) {
  if (series == 0 || series >= column->series_capacity) return cell{0, -1};
  return column->series_cells[series];
}

// A measure's value at a row: the observation's, read from the column's
// text at `*cursor` (which moves to the next row), else the series' value
// `fallback`, else none (false).
static bool measure_at(const data_state *state, const data_column *column, const char **cursor, cell fallback,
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
  if (fallback.length < 0) return false;
  *value = state->pool.bytes.data + state->pool.offsets[fallback.offset];
  *length = state->pool.lengths[fallback.offset];
  return true;
}

// A missing value by the measure rule (NaN, #N/A, blank): NA in a column
// of numbers and of text alike.
static bool is_missing_measure(const char *value, size_t length) {
  double ignored;
  return parse_xs_double(value, length, &ignored) == 0;
}

// A measure column: double when every value present is a number of the
// lexical form, else the text as written, missing values NA. `numbers` is
// the column's double vector, made before; the text makes a character
// vector of its own.
static SEXP measure_vector(data_state *state, data_column *column, SEXP numbers) {
  R_xlen_t rows = static_cast<R_xlen_t>(state->rows);
  uint64_t visits = 0;
  double *out = REAL(numbers);
  bool numeric = true;
  const char *cursor = column->text.data;
  const char *value = NULL;
  size_t length = 0;
  for (size_t run = 0; run < state->run_count && numeric; run++) {
    cell fallback = series_value(column, state->runs[run].series);
    for (size_t r = static_cast<size_t>(state->runs[run].first_row), end = run_end(state, run); r < end; r++) {
      count_visit(&visits);
      out[r] = NA_REAL;
      if (!measure_at(state, column, &cursor, fallback, &value, &length)) continue;
      int parsed = parse_xs_double(value, length, &out[r]);
      if (parsed < 0) {
        numeric = false;
        break;
      }
      if (parsed == 0) out[r] = NA_REAL;
    }
  }
  if (numeric) return numbers;
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, rows));
  cursor = column->text.data;
  for (size_t run = 0; run < state->run_count; run++) {
    cell fallback = series_value(column, state->runs[run].series);
    for (size_t r = static_cast<size_t>(state->runs[run].first_row), end = run_end(state, run); r < end; r++) {
      count_visit(&visits);
      bool present = measure_at(state, column, &cursor, fallback, &value, &length) && !is_missing_measure(value, length);
      SET_STRING_ELT(strings, static_cast<R_xlen_t>(r),
                     present ? Rf_mkCharLenCE(value, static_cast<int>(length), CE_UTF8) : NA_STRING);
    }
  }
  UNPROTECT(1);
  return strings;
}

// A character column, filled into `vector` (made before, see put_string):
// each row's value from the table, the observation's where it gave one
// (its code, or its text in a column kept as text), else its series'.
// `stamp` tells this column from the others.
static void coded_vector(data_state *state, data_column *column, const string_table *table, SEXP vector,
                         uint32_t stamp) {
  SEXP *out = const_cast<SEXP *>(STRING_PTR_RO(vector));
  const row_store *codes = column->codes;
  size_t reach = codes == NULL ? 0 : codes->block_count << row_block_shift;
  size_t text_from = column->as_text ? static_cast<size_t>(column->text_from) : SIZE_MAX;
  const char *cursor = column->text.data;
  uint64_t visits = 0;
  for (size_t run = 0; run < state->run_count; run++) {
    cell fallback = series_value(column, state->runs[run].series);
    uint32_t series_index = fallback.length < 0 ? 0 : fallback.offset + 1;
    size_t r = static_cast<size_t>(state->runs[run].first_row), end = run_end(state, run);
    if (codes == NULL && r < end) {
      // Only series gave values: the run's value on every row.
      put_string(vector, out, r, table, series_index, stamp);
      SEXP string = table->strings[series_index];
      for (r++; r < end; r++) {
        count_visit(&visits);
        out[r] = string;
      }
      continue;
    }
    for (; r < end; r++) {
      count_visit(&visits);
      if (r >= text_from) {
        // A string of its own, made here: younger than the column.
        const char *entry = cursor;
        size_t size = strlen(entry);
        cursor = entry + size + 1;
        if (!(size == 1 && entry[0] == measure_absent)) {
          SET_STRING_ELT(vector, static_cast<R_xlen_t>(r), Rf_mkCharLenCE(entry, static_cast<int>(size), CE_UTF8));
          continue;
        }
        put_string(vector, out, r, table, series_index, stamp);
        continue;
      }
      // Rows after the last one the observations gave have no block.
      uint32_t code = r < reach ? row_code(codes, r) : 0;
      put_string(vector, out, r, table, code != 0 ? code : series_index, stamp);
    }
  }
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
  // The columns' vectors first, then the strings: R collects garbage when
  // the vectors' 8 bytes a row outgrow its heap, and a collection marks
  // every young object, which would be each new string if they came first.
  R_xlen_t ncol = static_cast<R_xlen_t>(state->column_count);
  R_xlen_t rows = static_cast<R_xlen_t>(state->rows);
  SEXP columns = PROTECT(Rf_allocVector(VECSXP, ncol));
  for (R_xlen_t i = 0; i < ncol; i++)
    SET_VECTOR_ELT(columns, i, Rf_allocVector(state->columns[i].measure ? REALSXP : STRSXP, rows));
  string_table table = pool_strings(call, state);
  SEXP column_names = PROTECT(Rf_allocVector(STRSXP, ncol));
  SEXP level = PROTECT(Rf_allocVector(INTSXP, ncol));
  SEXP first_seen = PROTECT(Rf_allocVector(INTSXP, ncol));
  for (R_xlen_t i = 0; i < ncol; i++) {
    data_column *column = &state->columns[i];
    SET_STRING_ELT(column_names, i, table.strings[column->name + 1]);
    INTEGER(level)[i] = column->level;
    INTEGER(first_seen)[i] = column->first_seen;
  }
  // Each column's rows are given back as soon as its vector is filled.
  for (R_xlen_t i = 0; i < ncol; i++) {
    data_column *column = &state->columns[i];
    if (column->measure) {
      SET_VECTOR_ELT(columns, i, measure_vector(state, column, VECTOR_ELT(columns, i)));
      free(column->text.data);
      memset(&column->text, 0, sizeof column->text);
    } else {
      coded_vector(state, column, &table, VECTOR_ELT(columns, i), static_cast<uint32_t>(i) + 1);
      free_row_store(column->codes);
      column->codes = NULL;
      free(column->text.data);
      memset(&column->text, 0, sizeof column->text);
    }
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
    SET_STRING_ELT(id, i, table.strings[f->id + 1]);
    SET_STRING_ELT(value, i, table.strings[f->value + 1]);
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

SEXP quax_data_read(SEXP source, SEXP is_file, SEXP measures, SEXP max_rows) {
  data_call call;
  memset(&call, 0, sizeof call);
  call.io.stop = STOP_NONE;
  call.io.args[0] = source;
  call.io.args[1] = is_file;
  call.io.args[2] = measures;
  call.io.args[3] = max_rows;
  call.io.op = OP_READ;
  call.holder = PROTECT(Rf_allocVector(VECSXP, 2));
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
