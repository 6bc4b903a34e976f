// The reader's buffers: the string pool, the columns and the facts. These
// run inside libxml2's callbacks, so they never call R: an allocation that
// fails is reported as false and the caller stops the parser.
#include "data.h"

#include <cstdlib>
#include <cstring>

// Doubles `*capacity` (from `initial`) until it holds `needed` items of
// `size` bytes, reallocating `*data`; false when memory runs out.
static bool grow(void **data, size_t *capacity, size_t needed, size_t size, size_t initial) {
  if (needed <= *capacity) return true;
  size_t wanted = *capacity == 0 ? initial : *capacity;
  while (wanted < needed) {
    if (wanted > SIZE_MAX / 2 / size) return false;
    wanted *= 2;
  }
  void *moved = realloc(*data, wanted * size);
  if (moved == NULL) return false;
  *data = moved;
  *capacity = wanted;
  return true;
}

bool grow_items(void **data, size_t *capacity, size_t needed, size_t size, size_t initial) {
  return grow(data, capacity, needed, size, initial);
}

bool buffer_append(byte_buffer *buffer, const char *bytes, size_t length) {
  if (length > SIZE_MAX - buffer->length - 1) return false;
  void *data = buffer->data;
  if (!grow(&data, &buffer->capacity, buffer->length + length + 1, 1, 256)) return false;
  buffer->data = static_cast<char *>(data);
  if (length > 0) memcpy(buffer->data + buffer->length, bytes, length);
  buffer->length += length;
  buffer->data[buffer->length] = '\0';
  return true;
}

// The hash of a short string: eight bytes at a time, each word mixed in by
// a multiplication, the last bits folded down. Values are a few to a few
// dozen bytes; the byte-wise hashes cost more than the lookup they serve.
static uint32_t hash_bytes(const char *bytes, size_t length) {
  uint64_t hash = UINT64_C(0x9E3779B97F4A7C15) ^ length;
  for (; length >= 8; bytes += 8, length -= 8) {
    uint64_t word;
    memcpy(&word, bytes, 8);
    hash = (hash ^ word) * UINT64_C(0xFF51AFD7ED558CCD);
    hash ^= hash >> 32;
  }
  if (length > 0) {
    uint64_t word = 0;
    for (size_t i = 0; i < length; i++) word |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    hash = (hash ^ word) * UINT64_C(0xFF51AFD7ED558CCD);
  }
  hash ^= hash >> 29;
  hash *= UINT64_C(0xC4CEB9FE1A85EC53);
  return static_cast<uint32_t>(hash >> 32);
}

static uint32_t slot_hash(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }

static bool rehash(string_pool *pool, size_t size) {
  uint64_t *table = static_cast<uint64_t *>(calloc(size, sizeof(uint64_t)));
  if (table == NULL) return false;
  for (size_t i = 0; i < pool->table_size; i++) {
    uint64_t entry = pool->table[i];
    if (entry == 0) continue;
    size_t slot = slot_hash(entry) & (size - 1);
    while (table[slot] != 0) slot = (slot + 1) & (size - 1);
    table[slot] = entry;
  }
  free(pool->table);
  pool->table = table;
  pool->table_size = size;
  return true;
}

// The pool index of the string, added when new; -1 when memory runs out or
// the pool is full.
int32_t pool_intern(string_pool *pool, const char *bytes, size_t length) {
  if (pool->table_size == 0 && !rehash(pool, 1024)) return -1;
  uint32_t hash = hash_bytes(bytes, length);
  size_t mask = pool->table_size - 1;
  size_t slot = hash & mask;
  for (;;) {
    uint64_t entry = pool->table[slot];
    if (entry == 0) break;
    if (slot_hash(entry) == hash) {
      uint32_t found = static_cast<uint32_t>(entry) - 1;
      if (pool->lengths[found] == length && memcmp(pool->bytes.data + pool->offsets[found], bytes, length) == 0)
        return static_cast<int32_t>(found);
    }
    slot = (slot + 1) & mask;
  }
  if (pool->count >= static_cast<size_t>(INT32_MAX) - 1 || length > UINT32_MAX) return -1;
  size_t capacity = pool->capacity;
  void *offsets = pool->offsets;
  if (!grow(&offsets, &capacity, pool->count + 1, sizeof(uint64_t), 1024)) return -1;
  pool->offsets = static_cast<uint64_t *>(offsets);
  capacity = pool->capacity;
  void *lengths = pool->lengths;
  if (!grow(&lengths, &capacity, pool->count + 1, sizeof(uint32_t), 1024)) return -1;
  pool->lengths = static_cast<uint32_t *>(lengths);
  pool->capacity = capacity;

  uint64_t offset = pool->bytes.length;
  if (!buffer_append(&pool->bytes, bytes, length)) return -1;
  int32_t index = static_cast<int32_t>(pool->count++);
  pool->offsets[index] = offset;
  pool->lengths[index] = static_cast<uint32_t>(length);
  pool->table[slot] = static_cast<uint64_t>(hash) << 32 | (static_cast<uint64_t>(index) + 1);
  // At most half full, so probes stay short.
  if (pool->count * 2 > pool->table_size && !rehash(pool, pool->table_size * 2)) return -1;
  return index;
}

void free_string_pool(string_pool *pool) {
  free(pool->bytes.data);
  free(pool->offsets);
  free(pool->lengths);
  free(pool->table);
  memset(pool, 0, sizeof *pool);
}

// The order in which component ids first appear, over the rows and the
// facts alike; 0 when memory runs out.
static int32_t seen_of(data_state *state, int32_t id) {
  size_t needed = static_cast<size_t>(id) + 1;
  if (needed > state->seen_capacity) {
    size_t old = state->seen_capacity;
    void *order = state->seen_order;
    if (!grow(&order, &state->seen_capacity, needed, sizeof(int32_t), 256)) return 0;
    state->seen_order = static_cast<int32_t *>(order);
    memset(state->seen_order + old, 0, (state->seen_capacity - old) * sizeof(int32_t));
  }
  if (state->seen_order[id] == 0) state->seen_order[id] = ++state->next_seen;
  return state->seen_order[id];
}

bool append_fact(data_state *state, int kind, int32_t owner, int32_t id, int32_t value) {
  void *facts = state->facts;
  if (!grow(&facts, &state->fact_capacity, state->fact_count + 1, sizeof(fact), 64)) return false;
  state->facts = static_cast<fact *>(facts);
  fact *added = &state->facts[state->fact_count++];
  added->kind = kind;
  added->set = state->datasets;
  added->owner = owner;
  added->id = id;
  added->value = value;
  added->seen = 0;
  if (kind == FACT_DATASET || kind == FACT_GROUP_KEY || kind == FACT_GROUP_ATTR || kind == FACT_GROUP_ANY) {
    added->seen = seen_of(state, id);
    if (added->seen == 0) return false;
  }
  return true;
}

bool is_measure(const data_state *state, int32_t name) {
  for (size_t i = 0; i < state->measure_count; i++)
    if (state->measures[i] == name) return true;
  return false;
}

// The column of a component, made on first sight with every earlier row
// absent; NULL when memory runs out. Messages have tens of components, so a
// scan finds one as fast as a table would.
data_column *column_for(data_state *state, int32_t name, column_level level) {
  int32_t hint = state->column_hints[name & 63];
  if (hint > 0 && state->columns[hint - 1].name == name) return &state->columns[hint - 1];
  for (size_t i = 0; i < state->column_count; i++) {
    if (state->columns[i].name == name) {
      state->column_hints[name & 63] = static_cast<int32_t>(i) + 1;
      return &state->columns[i];
    }
  }
  void *columns = state->columns;
  if (!grow(&columns, &state->column_capacity, state->column_count + 1, sizeof(data_column), 16)) return NULL;
  state->columns = static_cast<data_column *>(columns);
  data_column *column = &state->columns[state->column_count];
  memset(column, 0, sizeof *column);
  column->name = name;
  // A generic ObsValue is a measure whatever its id.
  column->measure = level == LEVEL_MEASURE || is_measure(state, name);
  column->level = column->measure ? LEVEL_MEASURE : level;
  column->first_seen = seen_of(state, name);
  if (column->first_seen == 0) return NULL;
  state->column_count++;
  state->column_hints[name & 63] = static_cast<int32_t>(state->column_count);
  return column;
}

static const cell no_value = {0, -1};

bool set_series_value(data_column *column, uint32_t series, cell value) {
  size_t old = column->series_capacity;
  if (series >= old) {
    void *cells = column->series_cells;
    if (!grow(&cells, &column->series_capacity, static_cast<size_t>(series) + 1, sizeof(cell), 64)) return false;
    column->series_cells = static_cast<cell *>(cells);
    for (size_t i = old; i < column->series_capacity; i++) column->series_cells[i] = no_value;
  }
  column->series_cells[series] = value;
  return true;
}

row_store *new_row_store(size_t item_size) {
  row_store *store = static_cast<row_store *>(calloc(1, sizeof(row_store)));
  if (store != NULL) store->item_size = item_size;
  return store;
}

bool add_row_block(row_store *store) {
  if (store->block_count == store->block_capacity) {
    size_t wanted = store->block_capacity == 0 ? 16 : store->block_capacity * 2;
    void *blocks = realloc(store->blocks, wanted * sizeof(char *));
    if (blocks == NULL) return false;
    store->blocks = static_cast<char **>(blocks);
    store->block_capacity = wanted;
  }
  char *block = static_cast<char *>(calloc(row_block_rows, store->item_size));
  if (block == NULL) return false;
  store->blocks[store->block_count++] = block;
  return true;
}

void free_row_store(row_store *store) {
  if (store == NULL) return;
  for (size_t i = 0; i < store->block_count; i++) free(store->blocks[i]);
  free(store->blocks);
  free(store);
}

// A measure's entry for a row without a value (see measure_absent).
static const char absent_entry[2] = {measure_absent, '\0'};

// Lists a column among those whose text every row extends; false when
// memory runs out.
static bool list_text_column(data_state *state, data_column *column) {
  // One slot per column at most: room for every column there is.
  int32_t *listed = static_cast<int32_t *>(realloc(state->row_columns, (state->column_count + 1) * sizeof(int32_t)));
  if (listed == NULL) return false;
  state->row_columns = listed;
  state->row_columns[state->row_column_count++] = static_cast<int32_t>(column - state->columns);
  return true;
}

// The first value an observation gives a component starts its rows, with
// every earlier row left to its series (code 0, or the absent mark).
static bool observe(data_state *state, data_column *column) {
  if (column->measure) {
    for (size_t r = 0; r < state->rows; r++)
      if (!buffer_append(&column->text, absent_entry, 2)) return false;
    if (!list_text_column(state, column)) return false;
  } else if ((column->codes = new_row_store(sizeof(uint32_t))) == NULL) {
    return false;
  }
  column->observed = true;
  return true;
}

// From the current row on, the column's values are kept as text; the rows
// before keep their codes.
bool keep_as_text(data_state *state, data_column *column) {
  column->as_text = true;
  column->text_from = state->rows;
  return list_text_column(state, column);
}

// A value of the current observation, written at once at the place of the
// row it becomes; a second value for the same observation replaces the first.
bool set_obs_value(data_state *state, data_column *column, cell value) {
  if (!column->observed && !observe(state, column)) return false;
  size_t row = static_cast<size_t>(state->rows);
  if (!row_store_reach(column->codes, row)) return false;
  *static_cast<uint32_t *>(row_slot(column->codes, row)) = value.offset + 1;
  return true;
}

// A measure's value for the current observation, written at once to the
// column's text; a second value for the same observation replaces the first.
bool set_obs_text(data_state *state, data_column *column, const char *value, size_t length) {
  if (!column->observed && !observe(state, column)) return false;
  if (column->obs_stamp == state->obs_count) column->text.length = column->text_row_start;
  else column->text_row_start = column->text.length;
  column->obs_stamp = state->obs_count;
  // With its NUL, which buffer_append writes after the bytes.
  if (!buffer_append(&column->text, value, length)) return false;
  column->text.length++;
  return true;
}

// Ends the current observation's row: its series, and the absent mark of
// each measure it gave no value. Coded values are in place already, and
// values of the series are looked up when the columns are built, so a
// series value is written once, not once a row.
bool put_row(data_state *state) {
  uint32_t series = state->in_series ? state->series_number : 0;
  if (state->run_count == 0 || state->runs[state->run_count - 1].series != series) {
    void *runs = state->runs;
    if (!grow(&runs, &state->run_capacity, state->run_count + 1, sizeof(series_run), 64)) return false;
    state->runs = static_cast<series_run *>(runs);
    state->runs[state->run_count++] = series_run{state->rows, series};
  }
  for (size_t i = 0; i < state->row_column_count; i++) {
    data_column *column = &state->columns[state->row_columns[i]];
    if (column->obs_stamp != state->obs_count && !buffer_append(&column->text, absent_entry, 2)) return false;
  }
  state->rows++;
  return true;
}

void free_data_state(data_state *state) {
  free_string_pool(&state->pool);
  for (size_t i = 0; i < state->column_count; i++) {
    free(state->columns[i].text.data);
    free_row_store(state->columns[i].codes);
    free(state->columns[i].series_cells);
    free(state->columns[i].recent);
  }
  free(state->runs);
  free(state->columns);
  free(state->row_columns);
  free(state->measures);
  free(state->facts);
  free(state->seen_order);
  free(state->set_ends);
  free(state->text.data);
  free(state->decoded.data);
  free(state->comp_text.data);
  free(state->measure_names.data);
  memset(state, 0, sizeof *state);
}

bool start_data_state(data_state *state) {
  size_t count = 0;
  const char *names = state->measure_names.data;
  size_t length = state->measure_names.length;
  for (size_t i = 0; i < length; i++) count += names[i] == '\0';
  state->measures = static_cast<int32_t *>(malloc((count + 1) * sizeof(int32_t)));
  if (state->measures == NULL) return false;
  for (size_t at = 0; at < length;) {
    size_t name_length = strlen(names + at);
    int32_t id = pool_intern(&state->pool, names + at, name_length);
    if (id < 0) return false;
    state->measures[state->measure_count++] = id;
    at += name_length + 1;
  }
  state->obs_value_id = pool_intern(&state->pool, "OBS_VALUE", 9);
  state->time_period_id = pool_intern(&state->pool, "TIME_PERIOD", 11);
  if (state->obs_value_id < 0 || state->time_period_id < 0) return false;
  state->default_obs_dimension = state->time_period_id;
  state->obs_dimension = state->time_period_id;
  for (int i = 0; i < 8; i++) state->header_structure_id[i] = state->header_dimension[i] = -1;
  return true;
}

// A parse that starts again from the first byte (on a worker) starts from an
// empty state: only the measure names, the row limit and the parser stay.
bool reset_data_state(void *reader) {
  data_state *state = static_cast<data_state *>(reader);
  byte_buffer names = state->measure_names;
  xmlParserCtxt *parser = state->parser;
  uint64_t max_rows = state->max_rows;
  state->measure_names.data = NULL;
  free_data_state(state);
  state->measure_names = names;
  state->parser = parser;
  state->max_rows = max_rows;
  return start_data_state(state);
}

void free_data_reader(void *reader) {
  data_state *state = static_cast<data_state *>(reader);
  free_data_state(state);
  free(state);
}
