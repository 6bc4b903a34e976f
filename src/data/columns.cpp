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

// FNV-1a: short keys, no need for more.
static uint32_t hash_bytes(const char *bytes, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; i++) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 16777619u;
  }
  return hash;
}

static bool rehash(string_pool *pool, size_t size) {
  int32_t *table = static_cast<int32_t *>(malloc(size * sizeof(int32_t)));
  if (table == NULL) return false;
  for (size_t i = 0; i < size; i++) table[i] = -1;
  for (size_t i = 0; i < pool->count; i++) {
    size_t slot = pool->hashes[i] & (size - 1);
    while (table[slot] >= 0) slot = (slot + 1) & (size - 1);
    table[slot] = static_cast<int32_t>(i);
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
    int32_t found = pool->table[slot];
    if (found < 0) break;
    if (pool->hashes[found] == hash && pool->lengths[found] == length &&
        memcmp(pool->bytes.data + pool->offsets[found], bytes, length) == 0)
      return found;
    slot = (slot + 1) & mask;
  }
  if (pool->count >= static_cast<size_t>(INT32_MAX) || length > UINT32_MAX) return -1;
  size_t capacity = pool->capacity;
  void *offsets = pool->offsets;
  if (!grow(&offsets, &capacity, pool->count + 1, sizeof(uint64_t), 1024)) return -1;
  pool->offsets = static_cast<uint64_t *>(offsets);
  capacity = pool->capacity;
  void *lengths = pool->lengths;
  if (!grow(&lengths, &capacity, pool->count + 1, sizeof(uint32_t), 1024)) return -1;
  pool->lengths = static_cast<uint32_t *>(lengths);
  capacity = pool->capacity;
  void *hashes = pool->hashes;
  if (!grow(&hashes, &capacity, pool->count + 1, sizeof(uint32_t), 1024)) return -1;
  pool->hashes = static_cast<uint32_t *>(hashes);
  pool->capacity = capacity;

  uint64_t offset = pool->bytes.length;
  if (!buffer_append(&pool->bytes, bytes, length)) return -1;
  int32_t index = static_cast<int32_t>(pool->count++);
  pool->offsets[index] = offset;
  pool->lengths[index] = static_cast<uint32_t>(length);
  pool->hashes[index] = hash;
  pool->table[slot] = index;
  // At most half full, so probes stay short.
  if (pool->count * 2 > pool->table_size && !rehash(pool, pool->table_size * 2)) return -1;
  return index;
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
data_column *column_for(data_state *state, int32_t name, int level) {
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
  char *block = static_cast<char *>(malloc(row_block_rows * store->item_size));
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

// The first value an observation gives a component starts its rows, with
// every earlier row left to its series.
static bool observe(data_state *state, data_column *column) {
  // One slot per column at most: room for every column there is.
  int32_t *listed = static_cast<int32_t *>(realloc(state->row_columns, (state->column_count + 1) * sizeof(int32_t)));
  if (listed == NULL) return false;
  state->row_columns = listed;
  if (column->measure) {
    for (size_t r = 0; r < state->rows; r++)
      if (!buffer_append(&column->text, absent_entry, 2)) return false;
  } else {
    if ((column->codes = new_row_store(sizeof(uint32_t))) == NULL) return false;
    for (size_t r = 0; r < state->rows; r++) {
      if (!row_store_reach(column->codes, r)) return false;
      *static_cast<uint32_t *>(row_slot(column->codes, r)) = 0;
    }
  }
  column->observed = true;
  state->row_columns[state->row_column_count++] = static_cast<int32_t>(column - state->columns);
  return true;
}

bool set_obs_value(data_state *state, data_column *column, cell value) {
  if (!column->observed && !observe(state, column)) return false;
  column->obs_value = value;
  column->obs_stamp = state->obs_count;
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

// Appends the current observation as a row: its series, and the values
// the observation gave. Values of the series are looked up when the
// columns are built, so a series value is written once, not once a row.
bool put_row(data_state *state) {
  size_t row = static_cast<size_t>(state->rows);
  if (state->row_series == NULL && (state->row_series = new_row_store(sizeof(uint32_t))) == NULL) return false;
  if (!row_store_reach(state->row_series, row)) return false;
  *static_cast<uint32_t *>(row_slot(state->row_series, row)) = state->in_series ? state->series_number : 0;
  for (size_t i = 0; i < state->row_column_count; i++) {
    data_column *column = &state->columns[state->row_columns[i]];
    bool given = column->obs_stamp == state->obs_count;
    if (column->measure) {
      if (!given && !buffer_append(&column->text, absent_entry, 2)) return false;
    } else {
      if (!row_store_reach(column->codes, row)) return false;
      *static_cast<uint32_t *>(row_slot(column->codes, row)) = given ? column->obs_value.offset + 1 : 0;
    }
  }
  state->rows++;
  return true;
}


void free_string_pool(string_pool *pool) {
  free(pool->bytes.data);
  free(pool->offsets);
  free(pool->lengths);
  free(pool->hashes);
  free(pool->table);
}

void free_data_state(data_state *state) {
  free_string_pool(&state->pool);
  for (size_t i = 0; i < state->column_count; i++) {
    free(state->columns[i].text.data);
    free_row_store(state->columns[i].codes);
    free(state->columns[i].series_cells);
  }
  free_row_store(state->row_series);
  free(state->columns);
  free(state->row_columns);
  free(state->measures);
  free(state->facts);
  free(state->seen_order);
  free(state->set_ends);
  free(state->text.data);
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
  state->pool_name_ids[0] = pool_intern(&state->pool, "OBS_VALUE", 9);
  state->pool_name_ids[1] = pool_intern(&state->pool, "TIME_PERIOD", 11);
  if (state->pool_name_ids[0] < 0 || state->pool_name_ids[1] < 0) return false;
  state->default_obs_dimension = state->pool_name_ids[1];
  state->obs_dimension = state->pool_name_ids[1];
  for (int i = 0; i < 8; i++) state->header_structure_id[i] = state->header_dimension[i] = -1;
  return true;
}

// A parse that starts again from the first byte (on a worker) starts from an
// empty state: only the measure names and the parser stay.
bool reset_data_state(void *reader) {
  data_state *state = static_cast<data_state *>(reader);
  byte_buffer names = state->measure_names;
  xmlParserCtxt *parser = state->parser;
  state->measure_names.data = NULL;
  free_data_state(state);
  state->measure_names = names;
  state->parser = parser;
  return start_data_state(state);
}

void free_data_reader(void *reader) {
  data_state *state = static_cast<data_state *>(reader);
  free_data_state(state);
  free(state);
}
