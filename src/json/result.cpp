// The reader's parts as R objects, the same list as the SDMX-ML reader's
// (format, version, columns, level, first_seen, facts, set_ends, rows),
// with what SDMX-JSON adds: what other JSON is, an error message's
// errors, the labels the message gives its values, and the value indexes
// it gives that its components do not have.
//
// The columns are made as the SDMX-ML reader makes them (src/data/data.cpp):
// plain vectors, each distinct value one R string, and the strings made
// after the vectors that hold them. The measures come first, while the
// document still holds the values a text column shows as written; then the
// document goes, before the character columns take its memory.
#include "json.h"

#include <cstring>

static SEXP named_list(int count, const char *const *names) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; i++) SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  Rf_setAttrib(list, R_NamesSymbol, labels);
  UNPROTECT(2);
  return list;
}

// The rows of block `block` (from 1) end where the next block's start.
static size_t block_end(const json_reader *reader, uint32_t block) {
  return static_cast<size_t>(block < reader->blocks ? reader->block_rows[block + 1] : reader->rows);
}

// A column's code for a block: the block's value, 0 for none.
static uint32_t block_code(const json_column *column, uint32_t block) {
  return block < column->block_capacity ? column->block_codes[block] : 0;
}

static measure_cell row_cell_of(const json_column *column, size_t row) {
  return row < column->filled ? *static_cast<const measure_cell *>(row_slot(column->rows, row)) : cell_none;
}

// A measure's text at `row`: the observation's value (a number written
// out in `number`), else `fallback`, its block's code; false for none.
static bool measure_text(const json_reader *reader, const json_column *column, size_t row, uint32_t fallback,
                         const char **text, size_t *length, char (&number)[40]) {
  measure_cell cell = row_cell_of(column, row);
  if (cell == cell_none) {
    if (fallback == 0) return false;
    cell = pooled_cell(static_cast<int32_t>(fallback - 1));
  }
  if (cell_is_number(cell)) {
    *length = double_text(cell_number(cell), number, sizeof number);
    *text = number;
  } else if ((cell & cell_tag_bits) == cell_pool_tag) {
    size_t index = static_cast<size_t>(cell_payload(cell));
    *text = reader->pool.bytes.data + reader->pool.offsets[index];
    *length = reader->pool.lengths[index];
  } else {
    yyjson_val *value = reader->values + cell_payload(cell);
    if (yyjson_is_num(value)) {
      *length = number_text(value, number, sizeof number);
      *text = number;
    } else {
      *text = unsafe_yyjson_get_str(value);
      *length = unsafe_yyjson_get_len(value);
    }
  }
  return true;
}

static void no_nul(const char *text, size_t length) {
  if (memchr(text, '\0', length) != NULL)
    Rf_error("Invalid SDMX-JSON: a value holds the character U+0000, which R strings cannot hold.");
}

// Whether a measure column is text: some value present is no number of
// the xs:double form (as for SDMX-ML). The rows' values were looked at as
// they came; values of blocks (an id that another structure gives its
// series or data set) are text from the pool, read by the same rule.
static bool textual_measure(const json_reader *reader, const json_column *column) {
  if (column->textual) return true;
  for (size_t b = 0; b < column->block_capacity; b++) {
    uint32_t code = column->block_codes[b];
    double ignored = 0;
    if (code != 0 && parse_xs_double(reader->pool.bytes.data + reader->pool.offsets[code - 1],
                                     reader->pool.lengths[code - 1], &ignored) < 0)
      return true;
  }
  return false;
}

// The number of a cell that is no number: a text by the measure rule (NA
// for a missing value), or an integer beyond 10^15 rounded to a double.
static double referred_number(const json_reader *reader, measure_cell cell) {
  double number = NA_REAL;
  if (cell == cell_none) return NA_REAL;
  if ((cell & cell_tag_bits) == cell_pool_tag) {
    size_t index = static_cast<size_t>(cell_payload(cell));
    if (parse_xs_double(reader->pool.bytes.data + reader->pool.offsets[index], reader->pool.lengths[index], &number) != 1)
      number = NA_REAL;
    return number;
  }
  yyjson_val *value = reader->values + cell_payload(cell);
  if (yyjson_is_uint(value)) return static_cast<double>(unsafe_yyjson_get_uint(value));
  if (yyjson_is_sint(value)) return static_cast<double>(unsafe_yyjson_get_sint(value));
  if (yyjson_is_real(value)) return unsafe_yyjson_get_real(value);
  if (parse_xs_double(unsafe_yyjson_get_str(value), unsafe_yyjson_get_len(value), &number) != 1) number = NA_REAL;
  return number;
}

// A measure column of numbers, copied a block of the store at a time; a
// block's value where its row has none.
static SEXP number_vector(json_reader *reader, const json_column *column) {
  size_t rows = static_cast<size_t>(reader->rows);
  SEXP numbers = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(rows)));
  double *out = REAL(numbers);
  size_t filled = column->rows == NULL ? 0 : column->filled;
  for (size_t start = 0; start < filled; start += row_block_rows) {
    R_CheckUserInterrupt();
    const measure_cell *cells = static_cast<const measure_cell *>(row_slot(column->rows, start));
    size_t count = filled - start < row_block_rows ? filled - start : row_block_rows;
    for (size_t i = 0; i < count; i++)
      out[start + i] = cell_is_number(cells[i]) ? cell_number(cells[i]) : referred_number(reader, cells[i]);
  }
  for (size_t r = filled; r < rows; r++) out[r] = NA_REAL;
  for (uint32_t b = 1; b < column->block_capacity && b <= reader->blocks; b++) {
    uint32_t code = column->block_codes[b];
    if (code == 0) continue;
    double value = referred_number(reader, pooled_cell(static_cast<int32_t>(code - 1)));
    for (size_t r = static_cast<size_t>(reader->block_rows[b]), end = block_end(reader, b); r < end; r++) {
      count_visit(&reader->visits);
      if (row_cell_of(column, r) == cell_none) out[r] = value;
    }
  }
  UNPROTECT(1);
  return numbers;
}

// A measure column of text: each value as written, a string of its own.
static SEXP text_vector(json_reader *reader, const json_column *column) {
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(reader->rows)));
  const char *text = NULL;
  size_t length = 0;
  char number[40];
  for (uint32_t b = 1; b <= reader->blocks; b++) {
    uint32_t fallback = block_code(column, b);
    for (size_t r = static_cast<size_t>(reader->block_rows[b]), end = block_end(reader, b); r < end; r++) {
      count_visit(&reader->visits);
      if (!measure_text(reader, column, r, fallback, &text, &length, number)) {
        SET_STRING_ELT(strings, static_cast<R_xlen_t>(r), NA_STRING);
        continue;
      }
      no_nul(text, length);
      SET_STRING_ELT(strings, static_cast<R_xlen_t>(r), Rf_mkCharLenCE(text, static_cast<int>(length), CE_UTF8));
    }
  }
  UNPROTECT(1);
  return strings;
}

// The pool's strings by code (pool index + 1; 0 is NA), and for each the
// column that last took it. The table lives in transient memory, gone when
// the routine returns; the strings are held by vectors of 4,096 in the
// call's holder, which R scans whole at a collection once one holds a
// string younger than itself, so that one vector of them all is not
// scanned again at every collection while they are made.
struct string_table {
  SEXP *strings;
  uint32_t *taken_by;
};

static const int chunk_shift = 12;

static string_table pool_strings(json_call *call) {
  json_reader *reader = call->reader;
  const string_pool *pool = &reader->pool;
  size_t count = pool->count;
  string_table table;
  table.strings = reinterpret_cast<SEXP *>(R_alloc(count + 1, sizeof(SEXP)));
  table.taken_by = reinterpret_cast<uint32_t *>(R_alloc(count + 1, sizeof(uint32_t)));
  memset(table.taken_by, 0, (count + 1) * sizeof(uint32_t));
  table.strings[0] = NA_STRING;
  size_t chunk_size = static_cast<size_t>(1) << chunk_shift;
  SEXP chunks = Rf_allocVector(VECSXP, static_cast<R_xlen_t>((count + chunk_size - 1) >> chunk_shift));
  SET_VECTOR_ELT(call->holder, 1, chunks);
  for (size_t first = 0; first < count; first += chunk_size) {
    size_t size = count - first < chunk_size ? count - first : chunk_size;
    SEXP chunk = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(size));
    SET_VECTOR_ELT(chunks, static_cast<R_xlen_t>(first >> chunk_shift), chunk);
    for (size_t i = 0; i < size; i++) {
      count_visit(&reader->visits);
      size_t at = first + i;
      const char *text = pool->bytes.data + pool->offsets[at];
      no_nul(text, pool->lengths[at]);
      SEXP string = Rf_mkCharLenCE(text, static_cast<int>(pool->lengths[at]), CE_UTF8);
      SET_STRING_ELT(chunk, static_cast<R_xlen_t>(i), string);
      table.strings[at + 1] = string;
    }
  }
  return table;
}

static SEXP pooled(const string_table *table, int32_t index) { return table->strings[index < 0 ? 0 : index + 1]; }

// Writes the string of `code` into a row of a character column. A string's
// first row in a column goes through SET_STRING_ELT, which tells R's
// collector when the column is older than the string (the columns are made
// before the strings); its other rows are copied straight into the vector:
// a column that holds a string again adds no reference R does not track
// already, and SET_STRING_ELT on every row was most of the time spent
// filling the columns.
static inline void put_string(SEXP vector, SEXP *out, size_t row, const string_table *table, uint32_t code,
                              uint32_t stamp) {
  if (table->taken_by[code] != stamp) {
    table->taken_by[code] = stamp;
    SET_STRING_ELT(vector, static_cast<R_xlen_t>(row), table->strings[code]);
  } else {
    out[row] = table->strings[code];
  }
}

// Fills a character column, block by block: the rows' own codes where the
// rows gave values, else the block's value, which a series gives once for
// all its rows. `stamp` tells this column from the others.
static void fill_characters(json_reader *reader, const json_column *column, SEXP vector, const string_table *table,
                            uint32_t stamp) {
  SEXP *out = const_cast<SEXP *>(STRING_PTR_RO(vector));
  size_t filled = column->rows == NULL ? 0 : column->filled;
  for (uint32_t b = 1; b <= reader->blocks; b++) {
    uint32_t fallback = block_code(column, b);
    size_t r = static_cast<size_t>(reader->block_rows[b]), end = block_end(reader, b);
    for (size_t coded = filled < end ? filled : end; r < coded; r++) {
      count_visit(&reader->visits);
      uint32_t code = row_code(column->rows, r);
      put_string(vector, out, r, table, code != 0 ? code : fallback, stamp);
    }
    if (r == end) continue;
    count_visit(&reader->visits);
    put_string(vector, out, r, table, fallback, stamp);
    SEXP string = table->strings[fallback];
    // A flat data set is one block, however many rows it has.
    for (r++; r < end;) {
      size_t stop = end - r > row_block_rows ? r + row_block_rows : end;
      for (; r < stop; r++) out[r] = string;
      if (r < end) R_CheckUserInterrupt();
    }
  }
}

static SEXP fact_list(const json_reader *reader, const string_table *table) {
  static const char *const names[] = {"kind", "set", "owner", "id", "value", "seen"};
  static const SEXPTYPE types[] = {INTSXP, INTSXP, INTSXP, STRSXP, STRSXP, INTSXP};
  SEXP facts = PROTECT(named_list(6, names));
  R_xlen_t count = static_cast<R_xlen_t>(reader->fact_count);
  for (int field = 0; field < 6; field++) SET_VECTOR_ELT(facts, field, Rf_allocVector(types[field], count));
  for (R_xlen_t i = 0; i < count; i++) {
    const fact *f = &reader->facts[i];
    INTEGER(VECTOR_ELT(facts, 0))[i] = f->kind;
    INTEGER(VECTOR_ELT(facts, 1))[i] = f->set;
    INTEGER(VECTOR_ELT(facts, 2))[i] = f->owner;
    SET_STRING_ELT(VECTOR_ELT(facts, 3), i, pooled(table, f->id));
    SET_STRING_ELT(VECTOR_ELT(facts, 4), i, pooled(table, f->value));
    INTEGER(VECTOR_ELT(facts, 5))[i] = f->seen;
  }
  UNPROTECT(1);
  return facts;
}

// The labels of the coded components, by id: list(code, label). R keeps
// those of the columns it shows (a dimension group's attribute has its
// column from facts, in R).
static SEXP label_list(const json_reader *reader, const string_table *table) {
  R_xlen_t count = 0;
  for (size_t i = 0; i < reader->column_count; i++) count += reader->columns[i].label_count > 0;
  SEXP labels = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP ids = PROTECT(Rf_allocVector(STRSXP, count));
  static const char *const names[] = {"code", "label"};
  R_xlen_t at = 0;
  for (size_t i = 0; i < reader->column_count; i++) {
    const json_column *column = &reader->columns[i];
    if (column->label_count == 0) continue;
    SEXP pair = PROTECT(named_list(2, names));
    R_xlen_t size = static_cast<R_xlen_t>(column->label_count);
    SEXP codes = Rf_allocVector(STRSXP, size);
    SET_VECTOR_ELT(pair, 0, codes);
    SEXP texts = Rf_allocVector(STRSXP, size);
    SET_VECTOR_ELT(pair, 1, texts);
    for (R_xlen_t k = 0; k < size; k++) {
      SET_STRING_ELT(codes, k, pooled(table, column->labels[2 * k]));
      SET_STRING_ELT(texts, k, pooled(table, column->labels[2 * k + 1]));
    }
    SET_VECTOR_ELT(labels, at, pair);
    SET_STRING_ELT(ids, at++, pooled(table, column->name));
    UNPROTECT(1);
  }
  Rf_setAttrib(labels, R_NamesSymbol, ids);
  UNPROTECT(2);
  return labels;
}

// An error message's errors: their codes and texts ("title: detail").
static SEXP error_list(json_reader *reader, yyjson_val *errors) {
  static const char *const names[] = {"code", "text"};
  R_xlen_t count = static_cast<R_xlen_t>(yyjson_arr_size(errors));
  SEXP list = PROTECT(named_list(2, names));
  SEXP codes = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(list, 0, codes);
  SEXP texts = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(list, 1, texts);
  size_t i, max;
  yyjson_val *error;
  yyjson_arr_foreach(errors, i, max, error) {
    int32_t code = text_of(reader, member(error, "code"));
    reader->scratch.length = 0;
    for (const char *field : {"title", "detail"}) {
      yyjson_val *text = member(error, field);
      if (!yyjson_is_str(text)) continue;
      if (reader->scratch.length > 0 && !buffer_append(&reader->scratch, ": ", 2)) Rf_error("Cannot allocate memory for the data.");
      if (!buffer_append(&reader->scratch, unsafe_yyjson_get_str(text), unsafe_yyjson_get_len(text)))
        Rf_error("Cannot allocate memory for the data.");
    }
    const string_pool *pool = &reader->pool;
    SET_STRING_ELT(codes, static_cast<R_xlen_t>(i),
                   code < 0 ? R_BlankString
                            : Rf_mkCharLenCE(pool->bytes.data + pool->offsets[code], static_cast<int>(pool->lengths[code]), CE_UTF8));
    no_nul(reader->scratch.data == NULL ? "" : reader->scratch.data, reader->scratch.length);
    SET_STRING_ELT(texts, static_cast<R_xlen_t>(i),
                   Rf_mkCharLenCE(reader->scratch.data == NULL ? "" : reader->scratch.data,
                                  static_cast<int>(reader->scratch.length), CE_UTF8));
  }
  UNPROTECT(1);
  return list;
}

// The document and the input its strings are in, given back as soon as
// nothing reads them.
static void free_document(json_call *call) {
  yyjson_doc *doc = call->doc;
  call->doc = NULL;
  yyjson_doc_free(doc);
  char *bytes = call->bytes;
  call->bytes = NULL;
  call->input = NULL;
  free(bytes);
}

enum result_field {
  FIELD_FORMAT, FIELD_VERSION, FIELD_WHAT, FIELD_ERRORS, FIELD_COLUMNS, FIELD_LEVEL, FIELD_SEEN, FIELD_FACTS,
  FIELD_SET_ENDS, FIELD_ROWS, FIELD_LABELS, FIELD_BAD, FIELD_FIRST_BAD, FIELD_COUNT
};

SEXP json_result(json_call *call, const json_message *message) {
  static const char *const names[] = {"format", "version", "what", "errors", "columns", "level", "first_seen",
                                      "facts", "set_ends", "rows", "labels", "bad_indexes", "first_bad"};
  json_reader *reader = call->reader;
  SEXP result = PROTECT(named_list(FIELD_COUNT, names));
  SET_VECTOR_ELT(result, FIELD_FORMAT, Rf_ScalarInteger(message->kind == JSON_DATA ? message->version : 0));
  SET_VECTOR_ELT(result, FIELD_VERSION, Rf_ScalarInteger(message->version));
  SET_VECTOR_ELT(result, FIELD_WHAT, Rf_ScalarString(Rf_mkCharCE(message->what, CE_UTF8)));
  if (message->kind == JSON_ERRORS) SET_VECTOR_ELT(result, FIELD_ERRORS, error_list(reader, message->errors));
  if (message->kind != JSON_DATA) {
    UNPROTECT(1);
    return result;
  }

  // The measures, while the document holds the values their cells refer
  // to; without such cells the document goes first, before any column
  // takes memory.
  bool refers = false;
  for (size_t i = 0; i < reader->column_count; i++) {
    json_column *column = &reader->columns[i];
    column->textual = column->given && column->measure && textual_measure(reader, column);
    refers = refers || (column->given && column->refers);
  }
  if (!refers) free_document(call);
  R_xlen_t shown = 0;
  for (size_t i = 0; i < reader->column_count; i++) shown += reader->columns[i].given;
  SEXP columns = PROTECT(Rf_allocVector(VECSXP, shown));
  R_xlen_t at = 0;
  for (size_t i = 0; i < reader->column_count; i++) {
    json_column *column = &reader->columns[i];
    if (!column->given) continue;
    if (column->measure) {
      SET_VECTOR_ELT(columns, at, column->textual ? text_vector(reader, column) : number_vector(reader, column));
      free_row_store(column->rows);
      column->rows = NULL;
      column->filled = 0;
    }
    at++;
  }
  free_document(call);

  // The character columns' vectors, then the strings they hold (see
  // put_string), then the rows.
  R_xlen_t rows = static_cast<R_xlen_t>(reader->rows);
  at = 0;
  for (size_t i = 0; i < reader->column_count; i++) {
    const json_column *column = &reader->columns[i];
    if (!column->given) continue;
    if (!column->measure) SET_VECTOR_ELT(columns, at, Rf_allocVector(STRSXP, rows));
    at++;
  }
  string_table table = pool_strings(call);
  SEXP column_names = PROTECT(Rf_allocVector(STRSXP, shown));
  SEXP level = PROTECT(Rf_allocVector(INTSXP, shown));
  SEXP seen = PROTECT(Rf_allocVector(INTSXP, shown));
  at = 0;
  for (size_t i = 0; i < reader->column_count; i++) {
    json_column *column = &reader->columns[i];
    if (!column->given) continue;
    SET_STRING_ELT(column_names, at, pooled(&table, column->name));
    INTEGER(level)[at] = column->level;
    INTEGER(seen)[at] = column->seen;
    if (!column->measure) {
      fill_characters(reader, column, VECTOR_ELT(columns, at), &table, static_cast<uint32_t>(at) + 1);
      // Its rows are given back as soon as its vector is filled.
      free_row_store(column->rows);
      column->rows = NULL;
      column->filled = 0;
    }
    at++;
  }
  Rf_setAttrib(columns, R_NamesSymbol, column_names);
  SET_VECTOR_ELT(result, FIELD_COLUMNS, columns);
  SET_VECTOR_ELT(result, FIELD_LEVEL, level);
  SET_VECTOR_ELT(result, FIELD_SEEN, seen);
  SET_VECTOR_ELT(result, FIELD_FACTS, fact_list(reader, &table));
  SEXP ends = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(reader->set_count));
  SET_VECTOR_ELT(result, FIELD_SET_ENDS, ends);
  for (size_t i = 0; i < reader->set_count; i++) REAL(ends)[i] = static_cast<double>(reader->set_ends[i]);
  SET_VECTOR_ELT(result, FIELD_ROWS, Rf_ScalarReal(static_cast<double>(reader->rows)));
  if (reader->language != NULL) SET_VECTOR_ELT(result, FIELD_LABELS, label_list(reader, &table));
  SET_VECTOR_ELT(result, FIELD_BAD, Rf_ScalarReal(static_cast<double>(reader->bad_indexes)));
  SET_VECTOR_ELT(result, FIELD_FIRST_BAD, Rf_ScalarString(Rf_mkCharCE(reader->first_bad, CE_UTF8)));
  UNPROTECT(5);
  return result;
}
