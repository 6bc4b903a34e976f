// The SDMX-JSON data reader. The message is parsed by yyjson (src/yyjson)
// into its document, in steps between looks for an interrupt; the document
// is then walked once into the parts the SDMX-ML reader gives R (columns,
// their levels and order of first sight, facts, the ends of the data sets),
// so that R assembles both kinds of message alike (R/data.R). No R object
// of the message is ever built: the columns are made from the reader's own
// buffers once the walk is done.
//
// Everything the read holds lives in the per-call record, in the slot of
// the step that acquires it, so an R error or an interrupt anywhere frees
// it. Unlike libxml2, yyjson calls nothing back: the walk runs in this
// library's own frames, which raise R errors where they find a fault.
#ifndef QUAX_JSON_H
#define QUAX_JSON_H

#include "../data/data.h"
#include "../yyjson/yyjson.h"

#include <cstring>

// Where a component's values are given in the data.
enum json_level { AT_DATASET = 0, AT_GROUP = 1, AT_SERIES = 2, AT_OBSERVATION = 3 };
enum json_role { JSON_DIMENSION = 0, JSON_MEASURE = 1, JSON_ATTRIBUTE = 2 };

// A component of a structure. A coded one (with a `values` array) is given
// in the data as indexes into that array; its values' texts are interned
// once, so an index becomes a pool index without a look at the values.
struct json_component {
  int32_t name;            // pool index of its id
  int role;
  int level;
  int64_t key_position;    // -1 when the message gives none
  int32_t column;          // its column
  bool coded;
  bool time;               // the time dimension, which gets no labels
  yyjson_val *values;
  size_t value_count;
  int32_t *resolved;       // by value index: pool index of its text, -1 for none
};

// The lists of a structure's components in the order the data give them:
// dimensions, measures and attributes at each level; every dimension level
// after level (the positions of a dimension group's key); and every
// dimension in key order (the columns' order).
enum json_list {
  DIMS_DATASET, DIMS_SERIES, DIMS_OBSERVATION, MEASURES, ATTRS_DATASET, ATTRS_GROUP, ATTRS_SERIES,
  ATTRS_OBSERVATION, DIMS_IN_LEVELS, DIMS_BY_KEY, JSON_LISTS
};

struct json_structure {
  json_component *components;
  size_t count;
  json_component **lists[JSON_LISTS];
  size_t sizes[JSON_LISTS];
};

// A column of the frame, by component id across every structure. Rows are
// grouped in blocks (a series, or the observations of a flat data set); a
// value of the series or the data set is kept once a block, an
// observation's value once a row, and the row's own value wins when the
// columns are made. A measure keeps a measure cell a row.
struct json_column {
  int32_t name;
  int level;               // the column_level R reads
  int seen;
  bool measure;
  bool textual;            // a measure with a value that is no number
  bool refers;             // a measure with a cell that refers to a value of the document
  bool given;              // some row or block has a value
  row_store *rows;         // uint32 codes (pool index + 1, 0 for none), or measure cells
  size_t filled;           // rows written to `rows`; later rows have none
  char *next;              // the slot of row `filled`, while `room` slots follow in its block
  size_t room;
  uint32_t *block_codes;   // by block (from 1): the block's code, 0 for none
  size_t block_capacity;
  int32_t *labels;         // pairs (code, label) of pool indexes, label -1 for none
  size_t label_count;
  size_t label_capacity;
};

// A measure's row, in 8 bytes: the number itself, when the value is a
// JSON number whose text the double gives back (every real yyjson reads is
// finite, and an integer under 10^15 is written as its double is); else a
// reference in the space of NaNs, which no such number is: to a value of
// the document (a string, or a larger integer) by its place after the
// document's first value, or to a text of the pool; or none. A column of
// numbers reads its rows without a look at the document.
typedef uint64_t measure_cell;
const uint64_t cell_nan_bits = UINT64_C(0x7FF0000000000000);
const uint64_t cell_tag_bits = UINT64_C(0xFFFF000000000000);
const uint64_t cell_none = UINT64_C(0xFFF8000000000000);
const uint64_t cell_value_tag = UINT64_C(0xFFF9000000000000);
const uint64_t cell_pool_tag = UINT64_C(0xFFFA000000000000);
inline bool cell_is_number(measure_cell cell) { return (cell & cell_nan_bits) != cell_nan_bits; }
inline measure_cell number_cell(double number) {
  measure_cell cell;
  memcpy(&cell, &number, sizeof cell);
  return cell;
}
inline double cell_number(measure_cell cell) {
  double number;
  memcpy(&number, &cell, sizeof number);
  return number;
}
inline measure_cell pooled_cell(int32_t index) { return cell_pool_tag | static_cast<uint64_t>(index); }
inline uint64_t cell_payload(measure_cell cell) { return cell & ~cell_tag_bits; }

// What the JSON is, found from its members.
enum json_kind { JSON_OTHER = 0, JSON_DATA = 1, JSON_ERRORS = 2 };

struct json_message {
  int kind;
  int version;             // 10 or 20 for data
  yyjson_val *structures;  // 2.0: the array; 1.0: the one structure object
  yyjson_val *data_sets;
  yyjson_val *errors;
  char what[512];          // what other JSON is, in words
};

struct json_reader {
  string_pool pool;
  yyjson_val *values;      // the document's first value: measure cells count from it
  const char *language;    // for labels; NULL: no labels wanted
  json_structure *structures;
  size_t structure_count;
  json_column *columns;
  size_t column_count;
  size_t column_capacity;
  int32_t *seen_order;     // by pool index: order of first sight as a component id
  size_t seen_capacity;
  int32_t *column_of;      // by pool index: its column + 1, 0 for none
  size_t column_of_capacity;
  uint32_t *set_structure; // by data set: the structure that lists it + 1, 0 for none
  size_t set_structure_count;
  int next_seen;
  fact *facts;
  size_t fact_count;
  size_t fact_capacity;
  uint64_t *set_ends;
  size_t set_count;
  size_t set_capacity;
  // Rows of a block follow each other, and blocks follow in the order of
  // their rows: a block's rows run from its first to the next block's.
  uint64_t *block_rows;    // by block (from 1): its first row
  size_t block_rows_capacity;
  uint64_t rows;
  uint64_t max_rows;       // the most rows a result may have: more stop the read
  uint32_t blocks;
  int32_t groups;
  byte_buffer scratch;     // joined texts
  uint64_t bad_indexes;    // value indexes outside their component's values
  char first_bad[300];
  uint64_t visits;
};

// The record of one read. The input layer's record (its parse job gathers
// the bytes from memory, a file or a decompressing connection) comes first.
struct json_call {
  xml_call io;
  SEXP holder;             // protected list that keeps R objects alive
  const char *input;       // the whole input: R's memory, or `bytes`
  size_t length;
  char *bytes;             // the input read here, parsed in place: the document's strings
  yyjson_incr_state *incr;
  yyjson_doc *doc;
  json_reader *reader;
};
static_assert(std::is_trivially_destructible<json_call>::value, "json_call must survive a long jump");

// Digits only, as a key writes an index; false for anything else.
inline bool index_of(const char *text, size_t length, uint64_t *index) {
  if (length == 0 || length > 18) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  *index = value;
  return true;
}

// A non-negative integer value: an index into values, a structure or a
// key position. yyjson reads every such JSON integer as unsigned.
inline bool index_value(yyjson_val *value, uint64_t *index) {
  if (!yyjson_is_uint(value)) return false;
  *index = unsafe_yyjson_get_uint(value);
  return true;
}

// The routines, registered in init.cpp (never exported): the reader, and
// yyjson's own parse of a file for the benchmarks.
extern "C" {
SEXP quax_json_read(SEXP source, SEXP is_file, SEXP language, SEXP max_rows);
SEXP quax_json_parse(SEXP path);
}

// input.cpp
void read_json_input(json_call *call);
void parse_json_input(json_call *call);

// message.cpp: what the JSON is, its structures and their columns.
void classify_message(yyjson_doc *doc, json_message *message);
void read_structures(json_reader *reader, const json_message *message);
void free_json_reader(json_reader *reader);
int32_t json_intern(json_reader *reader, const char *bytes, size_t length);
int32_t text_of(json_reader *reader, yyjson_val *value);
bool append_json_fact(json_reader *reader, int kind, int32_t set, int32_t owner, int32_t id, int32_t value);
yyjson_val *member(yyjson_val *object, const char *name);
size_t number_text(yyjson_val *number, char *out, size_t size);
size_t double_text(double number, char *out, size_t size);
const char *shown_text(const char *text, size_t length, char *out, size_t size);

// walk.cpp: the data sets into rows.
void read_data_sets(json_reader *reader, const json_message *message);

// result.cpp: the parts for R.
SEXP json_result(json_call *call, const json_message *message);

#endif
