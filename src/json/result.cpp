// The reader's parts as R objects, the same list as the SDMX-ML reader's
// (format, version, columns, level, first_seen, facts, set_ends, rows),
// with what SDMX-JSON adds: what other JSON is, an error message's
// errors, the labels the message gives its values, and the value indexes
// it gives that its components do not have.
//
// The measures are made first, while the document holds their values as
// written; the document then goes, and the character columns are made from
// the pool: each distinct value becomes one R string, and every row of a
// column takes its string by position, as a plain character vector.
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

static uint32_t block_of(const json_reader *reader, size_t row) { return row_code(reader->row_blocks, row); }

// A measure's text at `row`: the observation's value (a number written
// out in `number`), else its block's; false for none.
static bool measure_text(const json_reader *reader, const json_column *column, size_t row, const char **text,
                         size_t *length, char (&number)[40]) {
  uint64_t where = row < column->filled ? static_cast<const measure_cell *>(row_slot(column->rows, row))->where : 0;
  if (where == 0) {
    uint32_t block = block_of(reader, row);
    uint32_t code = block < column->block_capacity ? column->block_codes[block] : 0;
    if (code == 0) return false;
    where = pooled_cell(static_cast<int32_t>(code - 1));
  }
  if (where & 1u) {
    size_t index = static_cast<size_t>(where >> 1);
    *text = reader->pool.bytes.data + reader->pool.offsets[index];
    *length = reader->pool.lengths[index];
  } else {
    yyjson_val *value = reinterpret_cast<yyjson_val *>(static_cast<uintptr_t>(where));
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

// A measure column: double when every value present is a number of the
// xs:double form (as for SDMX-ML), else the text as written. The numbers
// were read as the rows came; a column of rows' own values only is copied.
static SEXP measure_vector(json_reader *reader, const json_column *column) {
  R_xlen_t rows = static_cast<R_xlen_t>(reader->rows);
  const char *text = NULL;
  size_t length = 0;
  char number[40];
  // Values of blocks (an id that another structure gives its series or
  // data set) are text from the pool, read by the same rule.
  bool textual = column->textual;
  for (size_t b = 0; b < column->block_capacity && !textual; b++) {
    uint32_t code = column->block_codes[b];
    double ignored = 0;
    textual = code != 0 && parse_xs_double(reader->pool.bytes.data + reader->pool.offsets[code - 1],
                                           reader->pool.lengths[code - 1], &ignored) < 0;
  }
  if (!textual) {
    SEXP numbers = PROTECT(Rf_allocVector(REALSXP, rows));
    double *out = REAL(numbers);
    for (R_xlen_t r = 0; r < rows; r++) {
      count_visit(&reader->visits);
      size_t row = static_cast<size_t>(r);
      out[r] = row < column->filled ? static_cast<const measure_cell *>(row_slot(column->rows, row))->number : NA_REAL;
      // A value of the block (an id given as a measure elsewhere): rare.
      if (column->block_capacity > 0 && ISNA(out[r]) && measure_text(reader, column, row, &text, &length, number) &&
          parse_xs_double(text, length, &out[r]) <= 0)
        out[r] = NA_REAL;
    }
    UNPROTECT(1);
    return numbers;
  }
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, rows));
  for (R_xlen_t r = 0; r < rows; r++) {
    count_visit(&reader->visits);
    if (!measure_text(reader, column, static_cast<size_t>(r), &text, &length, number)) {
      SET_STRING_ELT(strings, r, NA_STRING);
      continue;
    }
    no_nul(text, length);
    SET_STRING_ELT(strings, r, Rf_mkCharLenCE(text, static_cast<int>(length), CE_UTF8));
  }
  UNPROTECT(1);
  return strings;
}

// Every string of the pool, as R strings: table[i] for pool index i.
static SEXP pool_strings(json_reader *reader) {
  const string_pool *pool = &reader->pool;
  SEXP table = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(pool->count)));
  for (size_t i = 0; i < pool->count; i++) {
    count_visit(&reader->visits);
    const char *text = pool->bytes.data + pool->offsets[i];
    no_nul(text, pool->lengths[i]);
    SET_STRING_ELT(table, static_cast<R_xlen_t>(i), Rf_mkCharLenCE(text, static_cast<int>(pool->lengths[i]), CE_UTF8));
  }
  UNPROTECT(1);
  return table;
}

// Fills a character column from the pool's strings: the row's own code,
// else its block's, a block of rows at a time. The vector was allocated
// with the others before any was filled, so no collection runs meanwhile.
static void fill_characters(json_reader *reader, const json_column *column, SEXP out, SEXP table) {
  size_t rows = static_cast<size_t>(reader->rows);
  const SEXP *strings = STRING_PTR_RO(table);
  size_t filled = column->rows == NULL ? 0 : column->filled;
  uint32_t last_block = 0;
  SEXP last = NA_STRING;
  for (size_t start = 0; start < rows; start += row_block_rows) {
    R_CheckUserInterrupt();
    size_t end = rows - start < row_block_rows ? rows : start + row_block_rows;
    const uint32_t *blocks = reinterpret_cast<const uint32_t *>(reader->row_blocks->blocks[start >> row_block_shift]);
    const uint32_t *codes =
      start < filled ? reinterpret_cast<const uint32_t *>(column->rows->blocks[start >> row_block_shift]) : NULL;
    size_t coded = codes == NULL ? start : (filled < end ? filled : end);
    for (size_t row = start; row < end; row++) {
      uint32_t code = row < coded ? codes[row - start] : 0;
      SEXP value;
      if (code != 0) {
        value = strings[code - 1];
      } else {
        // Rows of one series follow each other: their block's string is
        // the one before.
        uint32_t block = blocks[row - start];
        if (block != last_block) {
          uint32_t given = block < column->block_capacity ? column->block_codes[block] : 0;
          last = given == 0 ? NA_STRING : strings[given - 1];
          last_block = block;
        }
        value = last;
      }
      SET_STRING_ELT(out, static_cast<R_xlen_t>(row), value);
    }
  }
}

static SEXP pooled(SEXP table, int32_t index) { return index < 0 ? NA_STRING : STRING_ELT(table, index); }

static SEXP fact_list(const json_reader *reader, SEXP table) {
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
static SEXP label_list(const json_reader *reader, SEXP table) {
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
    SET_STRING_ELT(ids, at++, STRING_ELT(table, column->name));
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

  R_xlen_t shown = 0;
  for (size_t i = 0; i < reader->column_count; i++) shown += reader->columns[i].given;
  SEXP columns = PROTECT(Rf_allocVector(VECSXP, shown));
  SEXP table = PROTECT(pool_strings(reader));
  R_xlen_t at = 0;
  for (size_t i = 0; i < reader->column_count; i++) {
    const json_column *column = &reader->columns[i];
    if (!column->given) continue;
    if (column->measure) SET_VECTOR_ELT(columns, at, measure_vector(reader, column));
    at++;
  }
  // The document's values are no longer needed.
  yyjson_doc *doc = call->doc;
  call->doc = NULL;
  yyjson_doc_free(doc);

  SEXP column_names = PROTECT(Rf_allocVector(STRSXP, shown));
  SEXP level = PROTECT(Rf_allocVector(INTSXP, shown));
  SEXP seen = PROTECT(Rf_allocVector(INTSXP, shown));
  R_xlen_t rows = static_cast<R_xlen_t>(reader->rows);
  at = 0;
  for (size_t i = 0; i < reader->column_count; i++) {
    const json_column *column = &reader->columns[i];
    if (!column->given) continue;
    if (!column->measure) SET_VECTOR_ELT(columns, at, Rf_allocVector(STRSXP, rows));
    SET_STRING_ELT(column_names, at, STRING_ELT(table, column->name));
    INTEGER(level)[at] = column->level;
    INTEGER(seen)[at] = column->seen;
    at++;
  }
  at = 0;
  for (size_t i = 0; i < reader->column_count; i++) {
    const json_column *column = &reader->columns[i];
    if (!column->given) continue;
    if (!column->measure) fill_characters(reader, column, VECTOR_ELT(columns, at), table);
    at++;
  }
  Rf_setAttrib(columns, R_NamesSymbol, column_names);
  SET_VECTOR_ELT(result, FIELD_COLUMNS, columns);
  SET_VECTOR_ELT(result, FIELD_LEVEL, level);
  SET_VECTOR_ELT(result, FIELD_SEEN, seen);
  SET_VECTOR_ELT(result, FIELD_FACTS, fact_list(reader, table));
  SEXP ends = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(reader->set_count));
  SET_VECTOR_ELT(result, FIELD_SET_ENDS, ends);
  for (size_t i = 0; i < reader->set_count; i++) REAL(ends)[i] = static_cast<double>(reader->set_ends[i]);
  SET_VECTOR_ELT(result, FIELD_ROWS, Rf_ScalarReal(static_cast<double>(reader->rows)));
  if (reader->language != NULL) SET_VECTOR_ELT(result, FIELD_LABELS, label_list(reader, table));
  SET_VECTOR_ELT(result, FIELD_BAD, Rf_ScalarReal(static_cast<double>(reader->bad_indexes)));
  SET_VECTOR_ELT(result, FIELD_FIRST_BAD, Rf_ScalarString(Rf_mkCharCE(reader->first_bad, CE_UTF8)));
  UNPROTECT(6);
  return result;
}
