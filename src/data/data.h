// The data reader: SDMX-ML data messages read as a stream of SAX events into
// plain column buffers, never into a tree. The state is plain data held in
// malloc'd buffers that belong to the per-call record, so that an R error or
// an interrupt anywhere frees them through the record's clean-up.
#ifndef QUAX_DATA_H
#define QUAX_DATA_H

#include "../quax.h"

// The message families the reader knows, found from the root element.
enum data_format {
  FORMAT_UNKNOWN = 0,
  FORMAT_STRUCTURE_SPECIFIC = 1,  // 2.1 and 3.x StructureSpecific, 2.0 Compact
  FORMAT_GENERIC_21 = 2,          // 2.1 GenericData and GenericTimeSeriesData
  FORMAT_GENERIC_20 = 3           // 2.0 GenericData
};

// Where a column was first seen. Without a structure only this tells
// dimensions, measures and attributes apart.
enum column_level {
  LEVEL_SERIES = 1,     // a series key value, or any XML attribute of a series
  LEVEL_OBS_DIM = 2,    // the dimension at the observation
  LEVEL_FLAT = 3,       // an observation of a flat message: key values and attributes alike
  LEVEL_MEASURE = 4,
  LEVEL_ATTRIBUTE = 5   // an attribute of a series or an observation
};

// Facts that are not row values: the header's structure references, the
// data sets' own references and attributes, and the groups. R applies them.
enum fact_kind {
  FACT_HEADER = 1,        // owner: the header structure; id: a field name
  FACT_DATASET_REF = 2,   // owner: the data set; id: structureRef, namespace, ...
  FACT_DATASET = 3,       // owner: the data set; a data-set attribute
  FACT_GROUP_KEY = 4,     // owner: the group; a key value
  FACT_GROUP_ATTR = 5,    // owner: the group; an attribute value
  FACT_GROUP_ANY = 6,     // owner: the group; an XML attribute, key or attribute
  FACT_GROUP_TYPE = 7,    // owner: the group; the group's type
  FACT_HEADER_FIELD = 8   // owner 0; id: DataSetAction, ReportingBegin or ReportingEnd
};

// A growable byte buffer.
struct byte_buffer {
  char *data;
  size_t length;
  size_t capacity;
};

// Distinct strings: each once in `bytes`, found again through an open
// addressing table, so a value that repeats on every row becomes one R
// string when the result is built. A slot holds the string's hash in its
// high half and its index plus one in its low half (0: empty), so a probe
// compares hashes without a look at the strings or at other arrays.
struct string_pool {
  byte_buffer bytes;
  uint64_t *offsets;
  uint32_t *lengths;
  size_t count;
  size_t capacity;
  uint64_t *table;      // size a power of two
  size_t table_size;
};

// One value a row, in blocks of 65,536 rows: a column grows without
// copying what it holds, so every page is written once. Blocks start
// zeroed, so a row that gets no value holds 0 without being written.
const int row_block_shift = 16;
const size_t row_block_rows = static_cast<size_t>(1) << row_block_shift;
struct row_store {
  char **blocks;
  size_t block_count;
  size_t block_capacity;
  size_t item_size;
};

row_store *new_row_store(size_t item_size);
bool add_row_block(row_store *store);
void free_row_store(row_store *store);
// Room for `row`, which is at most one past the rows stored.
inline bool row_store_reach(row_store *store, size_t row) {
  return (row >> row_block_shift) < store->block_count || add_row_block(store);
}
inline void *row_slot(const row_store *store, size_t row) {
  return store->blocks[row >> row_block_shift] + (row & (row_block_rows - 1)) * store->item_size;
}
inline uint32_t row_code(const row_store *store, size_t row) {
  return *static_cast<const uint32_t *>(row_slot(store, row));
}

// A value kept once a series, or one an observation gives: a pool index in
// `offset`; length -1: absent.
struct cell {
  uint32_t offset;
  int32_t length;
};

// A measure's text (or a text column's), row after row: each row's value
// and a NUL, or measure_absent and a NUL. Values are UTF-8 from the parser,
// which has no NUL and no byte 0xFF, so neither can be mistaken for a value.
const char measure_absent = '\xFF';

// A column's recent values (see column_value in sax.cpp): the bytes of a
// value of at most eight, as written, and its pool index plus one (0: an
// empty slot).
struct recent_value {
  uint64_t word;
  uint32_t length;
  int32_t id_plus_one;
};
const int recent_value_bits = 8;

struct data_column {
  int32_t name;          // pool index of the component id
  column_level level;
  int first_seen;        // order of first appearance among all ids
  bool measure;
  // Whether observations gave values: then one entry a row, in `codes`
  // (the pool index plus one, 0 for none, written at the row's place as
  // the observation gives it) or, for a measure, in `text`. Otherwise the
  // component was only seen on series, whose values are kept once a series.
  bool observed;
  row_store *codes;
  // A column whose values are mostly new (a long series' periods) keeps
  // them as text from row `text_from` on, as a measure does, rather than
  // pool values R would make into strings once each anyway.
  bool as_text;
  uint64_t text_from;
  uint32_t window_values;  // values pooled in the current window, and of them new ones
  uint32_t window_new;
  byte_buffer text;
  size_t text_row_start; // where the current observation's text starts
  uint64_t obs_stamp;    // the observation that last wrote `text`
  cell *series_cells;    // by series number, from 1
  size_t series_capacity;
  recent_value *recent;  // 2^recent_value_bits slots, made on first need
};

// Rows of one series follow each other, so the rows' series are kept as
// runs: from `first_row` to the next run's, series `series` (0: none).
struct series_run {
  uint64_t first_row;
  uint32_t series;
};

struct fact {
  int32_t kind;
  int32_t set;           // the data set, from 1
  int32_t owner;         // the header structure, data set or group, from 1
  int32_t id;            // pool index
  int32_t value;         // pool index
  int32_t seen;          // order of first appearance of the id (components only)
};

// The element roles the reader follows.
enum element_role {
  ROLE_OTHER = 0, ROLE_ROOT, ROLE_HEADER, ROLE_HEADER_STRUCTURE, ROLE_HEADER_HOLDER,
  ROLE_HEADER_REF, ROLE_HEADER_URN, ROLE_DATASET, ROLE_GROUP, ROLE_SERIES, ROLE_OBS,
  ROLE_KEY, ROLE_ATTRIBUTES, ROLE_VALUE, ROLE_OBS_DIMENSION, ROLE_OBS_VALUE, ROLE_TIME,
  ROLE_KEY_FAMILY_REF, ROLE_COMP, ROLE_COMP_VALUE, ROLE_COMP_TEXT, ROLE_HEADER_FIELD
};

// Elements deeper than this are followed by count only; no data element of
// any version sits that deep.
const int data_max_depth = 64;

struct data_state {
  xmlParserCtxt *parser;       // the parser, to stop it from a callback
  byte_buffer measure_names;   // the measure ids asked for, each ended by a NUL
  int format;
  int version;                 // 20, 21, 30 or 31
  char root[128];              // the root's local name and namespace, for errors
  char root_namespace[256];
  bool unsupported;            // the root is no data message: stopped at once
  bool dtd;                    // a DOCTYPE: refused
  char failure[512];           // what stopped the parse in a callback (memory, a fault of the message)
  char parse_error[512];       // the first error the parser reported

  int depth;
  int roles[data_max_depth];

  string_pool pool;
  data_column *columns;
  size_t column_count;
  size_t column_capacity;
  // The last column found for each of 64 name slots (by pool index), so
  // that a value finds its column without a scan; checked on every hit.
  int32_t column_hints[64];
  // The columns kept as text (measures, and columns of mostly new values)
  // that observations gave values: each row adds an entry to their text,
  // the absent mark when the observation gave none.
  int32_t *row_columns;
  size_t row_column_count;
  int next_seen;
  int32_t *seen_order;         // by pool index: order of first appearance as a component id
  size_t seen_capacity;
  int32_t *measures;           // pool indices of the measure ids
  size_t measure_count;

  uint64_t rows;
  uint64_t max_rows;           // the most rows a result may have: more stop the read
  uint32_t series_number;      // of the current or last series, from 1
  bool in_series;
  uint64_t series_first_row;   // the row count when the current series began
  bool obs_key_done;           // the flat observation's key values are past
  series_run *runs;            // the rows' series
  size_t run_count;
  size_t run_capacity;
  uint64_t obs_count;
  bool obs_value_given;        // the current generic observation's ObsValue is past
  // The name cache: libxml2 hands every element and attribute name over
  // from its dictionary, where each name has one pointer for the whole
  // parse, so the pointer alone finds a name seen before (see name_slot in
  // sax.cpp): its pool index, and its column plus one (0: none yet).
  const xmlChar *name_keys[256];
  int32_t name_ids[256];
  int32_t name_columns[256];

  fact *facts;
  size_t fact_count;
  size_t fact_capacity;
  int32_t header_structures;
  int32_t datasets;
  int32_t groups;
  uint64_t *set_ends;          // rows at the end of each data set
  size_t set_end_capacity;

  // The current data set's observation dimension (pool index), -1 for a
  // flat message, -2 before one is known.
  int32_t obs_dimension;
  int32_t default_obs_dimension;
  int32_t header_dimension[8]; // dimensionAtObservation of the first header structures
  int32_t header_structure_id[8];

  // Text being gathered for a value written as element text.
  byte_buffer text;
  bool capture;
  // An attribute value with its entities decoded (see decoded() in
  // sax.cpp): a buffer of its own, as a value may be decoded while text is
  // being gathered (a header Ref inside the element whose text is a URN).
  byte_buffer decoded;
  int32_t comp_id;             // pool index of the current Comp's id
  int comp_values;             // values of the current Comp so far
  int comp_texts;              // Text elements of the current Comp value so far
  byte_buffer comp_text;       // several values of one Comp, joined
  int32_t obs_value_id;        // pool index of OBS_VALUE, the id of an ObsValue that gives none
  int32_t time_period_id;      // pool index of TIME_PERIOD
};

// The record of one data read: the record of a structure read, whose parse
// job holds the input and the reader's state (its `reader`), so the same
// input layer and clean-up serve both.
struct data_call {
  xml_call io;
  SEXP holder;                 // protected list that keeps R objects alive
};
static_assert(std::is_trivially_destructible<data_call>::value, "data_call must survive a long jump");

// The reader's routines, registered in init.cpp (never exported).
extern "C" {
SEXP quax_data_read(SEXP source, SEXP is_file, SEXP measures, SEXP max_rows);
SEXP quax_data_numbers(SEXP text);
SEXP quax_csv_scanner(void);
SEXP quax_csv_scan(SEXP scanner, SEXP bytes, SEXP end);
SEXP quax_csv_crc32(SEXP bytes, SEXP crc);
SEXP quax_csv_numbers(SEXP values);
}

// Buffers and the string pool (columns.cpp). They never call R: false on
// an allocation failure. grow_items doubles *capacity (from `initial`)
// until it holds `needed` items of `size` bytes.
bool grow_items(void **data, size_t *capacity, size_t needed, size_t size, size_t initial);
bool buffer_append(byte_buffer *buffer, const char *bytes, size_t length);
int32_t pool_intern(string_pool *pool, const char *bytes, size_t length);
void free_string_pool(string_pool *pool);
bool append_fact(data_state *state, int kind, int32_t owner, int32_t id, int32_t value);
data_column *column_for(data_state *state, int32_t name, column_level level);
bool is_measure(const data_state *state, int32_t name);
bool set_series_value(data_column *column, uint32_t series, cell value);
bool set_obs_value(data_state *state, data_column *column, cell value);
bool set_obs_text(data_state *state, data_column *column, const char *value, size_t length);
bool keep_as_text(data_state *state, data_column *column);
bool put_row(data_state *state);
void free_data_state(data_state *state);
// The state at the start of a parse, from its measure names; false when
// memory runs out. reset_data_state puts a used state back there.
bool start_data_state(data_state *state);
bool reset_data_state(void *state);
void free_data_reader(void *state);

// Numbers (numbers.cpp): the xs:double lexical form, correctly rounded.
// Returns 1 for a number (in *value), 0 for a missing value (NaN, #N/A or
// blank), -1 for text that is no number.
int parse_xs_double(const char *text, size_t length, double *value);

// The error of a result with more rows than `max_rows` (a data frame holds
// at most 2^31 - 1), raised by the SDMX-ML and SDMX-JSON readers alike
// before any column is made. One unsigned long long argument: the limit.
#define QUAX_TOO_MANY_ROWS "Too many rows: the data hold more than %llu, the most a data frame can have."
// The limit from a routine's argument `max_rows`: one number of at least
// 0 (R passes the largest int; the tests pass less).
inline uint64_t row_limit(SEXP max_rows) {
  double limit = (TYPEOF(max_rows) == REALSXP || TYPEOF(max_rows) == INTSXP) && XLENGTH(max_rows) == 1
                     ? Rf_asReal(max_rows) : R_NaN;
  if (ISNAN(limit) || limit < 0) Rf_error("`max_rows` must be one number of at least 0.");
  return limit >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(limit);
}

// The SAX handler (sax.cpp).
void init_data_sax(xmlSAXHandler *sax);

#endif
