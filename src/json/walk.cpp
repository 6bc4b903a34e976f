// The data sets of an SDMX-JSON message, walked into rows. Keys and value
// arrays hold indexes into the values of the structure's components, so a
// value is a pool index found by position; only values written out in the
// data (an uncoded attribute, a measure) are looked at as text.
//
// Each series is a block of rows: its key, its attributes and the values of
// its data set are kept once for the block; a flat data set is one block.
// A key that does not fit its dimensions (too few or too many indexes, an
// index outside a dimension's values) leaves the row without its identity:
// the read stops with an error that names it. An attribute or measure index
// outside its values is read as missing and counted, and R warns once.
#include "json.h"

#include <cmath>
#include <cstring>

static void out_of_memory(void) { Rf_error("Cannot allocate memory for the data."); }

// Where an observation's value goes, by its position in the observation:
// the measures, then the attributes.
struct value_slot {
  const json_component *component;
  json_column *column;
  bool number;               // a measure given as written, mostly a number
};

// The data set being read.
struct set_context {
  json_reader *reader;
  json_structure *structure;
  int32_t set;               // from 1
  uint32_t *dataset_codes;   // by position in DIMS_DATASET, then ATTRS_DATASET
  json_component **flat_key; // series then observation dimensions, for flat keys that give both
  value_slot *slots;
  size_t slot_count;
};

static const char *pool_text(const json_reader *reader, int32_t index, int *length) {
  *length = static_cast<int>(reader->pool.lengths[index]);
  return reader->pool.bytes.data + reader->pool.offsets[index];
}

static void bad_index(set_context *context, const json_component *component, uint64_t index) {
  json_reader *reader = context->reader;
  if (reader->bad_indexes++ > 0) return;
  int length = 0;
  const char *name = pool_text(reader, component->name, &length);
  char id[64];
  snprintf(reader->first_bad, sizeof reader->first_bad, "index %llu of %s, which has %llu value%s, in data set %d",
           static_cast<unsigned long long>(index), shown_text(name, static_cast<size_t>(length), id, sizeof id),
           static_cast<unsigned long long>(component->value_count), component->value_count == 1 ? "" : "s",
           context->set);
}

// The code (pool index + 1; 0 for none) of a value the data give for a
// component: an index into its values when it has them, else the value.
static inline uint32_t code_of(set_context *context, const json_component *component, yyjson_val *entry) {
  if (entry == NULL || yyjson_is_null(entry)) return 0;
  uint64_t index = 0;
  if (component->coded && index_value(entry, &index)) {
    if (index >= component->value_count) {
      bad_index(context, component, index);
      return 0;
    }
    int32_t text = component->resolved[index];
    return text < 0 ? 0 : static_cast<uint32_t>(text) + 1;
  }
  int32_t text = text_of(context->reader, entry);
  return text < 0 ? 0 : static_cast<uint32_t>(text) + 1;
}

// The slot of `row` in a column's rows, for a row that has none yet; the
// rows before it that were not written have none. Most writes take the
// next slot of the block at hand, inline (row_cell).
static void *new_row_cell(json_column *column, uint64_t row) {
  size_t size = column->measure ? sizeof(measure_cell) : sizeof(uint32_t);
  if (column->rows == NULL && (column->rows = new_row_store(size)) == NULL) out_of_memory();
  for (; column->filled < row; column->filled++) {
    if (!row_store_reach(column->rows, column->filled)) out_of_memory();
    void *slot = row_slot(column->rows, column->filled);
    if (column->measure) *static_cast<measure_cell *>(slot) = cell_none;
    else *static_cast<uint32_t *>(slot) = 0;
  }
  if (!row_store_reach(column->rows, row)) out_of_memory();
  column->filled = row + 1;
  column->given = true;
  char *slot = static_cast<char *>(row_slot(column->rows, row));
  column->next = slot + size;
  column->room = row_block_rows - 1 - (row & (row_block_rows - 1));
  return slot;
}

static inline void *row_cell(json_column *column, uint64_t row, size_t size) {
  if (column->filled == row && column->room > 0) {
    void *slot = column->next;
    column->next += size;
    column->room--;
    column->filled = row + 1;
    return slot;
  }
  return new_row_cell(column, row);
}

// A measure's value; a value that is no number makes the column text.
static inline void put_measure(json_column *column, uint64_t row, measure_cell cell, bool is_number) {
  *static_cast<measure_cell *>(row_cell(column, row, sizeof(measure_cell))) = cell;
  if (!is_number) column->textual = true;
}

// A value of the document, kept by its place: its number or its text is
// read when the column is made.
static measure_cell value_cell(const json_reader *reader, json_column *column, yyjson_val *value) {
  column->refers = true;
  return cell_value_tag | static_cast<uint64_t>(value - reader->values);
}

// A measure's text, by the rule of SDMX-ML's measures: a number of the
// xs:double form, else (not NaN, not blank) no number.
static void put_measure_text(json_column *column, uint64_t row, measure_cell cell, const char *text, size_t length) {
  double ignored = 0;
  put_measure(column, row, cell, parse_xs_double(text, length, &ignored) >= 0);
}

static inline void put_code(const json_reader *reader, json_column *column, uint64_t row, uint32_t code) {
  if (code == 0) return;
  if (column->measure) {
    int32_t index = static_cast<int32_t>(code - 1);
    put_measure_text(column, row, pooled_cell(index), reader->pool.bytes.data + reader->pool.offsets[index],
                     reader->pool.lengths[index]);
    return;
  }
  *static_cast<uint32_t *>(row_cell(column, row, sizeof(uint32_t))) = code;
}

// Integers below this are written as their doubles are.
static const double exact_integers = 1e15;

// A value the data give at an observation. A measure's number is kept as
// yyjson read it, its string by the measure rule; a value whose double does
// not give its text back is kept by its place in the document, should the
// column be text.
static inline void put_entry(set_context *context, const value_slot *slot, uint64_t row, yyjson_val *entry) {
  const json_component *component = slot->component;
  json_column *column = slot->column;
  if (slot->number) {
    const json_reader *reader = context->reader;
    switch (unsafe_yyjson_get_tag(entry)) {
      case YYJSON_TYPE_NUM | YYJSON_SUBTYPE_REAL: {
        double number = unsafe_yyjson_get_real(entry);
        return put_measure(column, row, std::isfinite(number) ? number_cell(number) : value_cell(reader, column, entry), true);
      }
      case YYJSON_TYPE_NUM | YYJSON_SUBTYPE_UINT: {
        uint64_t number = unsafe_yyjson_get_uint(entry);
        return put_measure(column, row,
                           number < exact_integers ? number_cell(static_cast<double>(number)) : value_cell(reader, column, entry),
                           true);
      }
      case YYJSON_TYPE_NUM | YYJSON_SUBTYPE_SINT: {
        int64_t number = unsafe_yyjson_get_sint(entry);
        return put_measure(column, row,
                           number > -exact_integers && number < exact_integers ? number_cell(static_cast<double>(number))
                                                                             : value_cell(reader, column, entry),
                           true);
      }
      default:
        if (yyjson_is_str(entry) || yyjson_is_raw(entry))
          return put_measure_text(column, row, value_cell(reader, column, entry), unsafe_yyjson_get_str(entry),
                                  unsafe_yyjson_get_len(entry));
    }
  }
  put_code(context->reader, column, row, code_of(context, component, entry));
}

static void set_block_code(json_column *column, uint32_t block, uint32_t code) {
  if (code == 0) return;
  if (block >= column->block_capacity) {
    size_t old = column->block_capacity;
    void *codes = column->block_codes;
    if (!grow_items(&codes, &column->block_capacity, static_cast<size_t>(block) + 1, sizeof(uint32_t), 64))
      out_of_memory();
    column->block_codes = static_cast<uint32_t *>(codes);
    memset(column->block_codes + old, 0, (column->block_capacity - old) * sizeof(uint32_t));
  }
  column->block_codes[block] = code;
  column->given = true;
}

// A new block of rows, with the values of its data set.
static uint32_t new_block(set_context *context) {
  json_reader *reader = context->reader;
  if (reader->blocks == UINT32_MAX) Rf_error("Too many series in the data message.");
  uint32_t block = reader->blocks + 1;
  void *firsts = reader->block_rows;
  if (!grow_items(&firsts, &reader->block_rows_capacity, static_cast<size_t>(block) + 1, sizeof(uint64_t), 64))
    out_of_memory();
  reader->block_rows = static_cast<uint64_t *>(firsts);
  reader->block_rows[block] = reader->rows;
  reader->blocks = block;
  json_structure *structure = context->structure;
  size_t at = 0;
  for (int list : {DIMS_DATASET, ATTRS_DATASET}) {
    for (size_t i = 0; i < structure->sizes[list]; i++, at++) {
      const json_component *component = structure->lists[list][i];
      set_block_code(&reader->columns[component->column], block, context->dataset_codes[at]);
    }
  }
  return block;
}

static size_t key_parts(yyjson_val *key) {
  const char *text = unsafe_yyjson_get_str(key);
  size_t length = unsafe_yyjson_get_len(key), parts = 1;
  for (size_t i = 0; i < length; i++) parts += text[i] == ':';
  return parts;
}

// Reads a key "i:j:k" against `count` dimensions; with `block`, each value
// goes to the block (a series), else to its column at `row`.
static void read_key(set_context *context, yyjson_val *key, json_component **dimensions, size_t count,
                     const char *what, uint64_t row, uint32_t block) {
  const char *text = unsafe_yyjson_get_str(key);
  size_t length = unsafe_yyjson_get_len(key);
  json_reader *reader = context->reader;
  char shown_key[64];
  size_t parts = count == 0 && length == 0 ? 0 : key_parts(key);
  if (parts != count)
    Rf_error("Invalid SDMX-JSON: the %s key \"%s\" of data set %d has %llu index%s for %llu dimension%s.", what,
             shown_text(text, length, shown_key, sizeof shown_key), context->set, static_cast<unsigned long long>(parts),
             parts == 1 ? "" : "es", static_cast<unsigned long long>(count), count == 1 ? "" : "s");
  size_t start = 0;
  for (size_t part = 0; part < count; part++) {
    size_t end = start;
    while (end < length && text[end] != ':') end++;
    const json_component *dimension = dimensions[part];
    uint64_t index = 0;
    if (!index_of(text + start, end - start, &index) || index >= dimension->value_count) {
      int name_length = 0;
      const char *name = pool_text(reader, dimension->name, &name_length);
      Rf_error("Invalid SDMX-JSON: the %s key \"%s\" of data set %d gives no value of %.*s, which has %llu value%s.",
               what, shown_text(text, length, shown_key, sizeof shown_key), context->set, name_length, name,
               static_cast<unsigned long long>(dimension->value_count), dimension->value_count == 1 ? "" : "s");
    }
    int32_t resolved = dimension->resolved[index];
    uint32_t code = resolved < 0 ? 0 : static_cast<uint32_t>(resolved) + 1;
    json_column *column = &reader->columns[dimension->column];
    if (block != 0) set_block_code(column, block, code);
    else put_code(reader, column, row, code);
    start = end + 1;
  }
}

// A row past `max_rows` stops the read before the row is written, and
// long before any R vector is made: a data frame has at most 2^31 - 1
// rows, and R would give a longer one an NA row count.
static inline void check_row(const json_reader *reader, uint64_t row) {
  if (row >= reader->max_rows) Rf_error(QUAX_TOO_MANY_ROWS, static_cast<unsigned long long>(reader->max_rows));
}

// One observation: its key, then its measures and attributes in the order
// the structure lists them; what follows them are annotations.
static void read_observation(set_context *context, yyjson_val *key, yyjson_val *values,
                             json_component **dimensions, size_t count) {
  json_reader *reader = context->reader;
  count_visit(&reader->visits);
  uint64_t row = reader->rows;
  check_row(reader, row);
  // Most keys are one index of one dimension (a time series' period).
  const char *text = unsafe_yyjson_get_str(key);
  size_t length = unsafe_yyjson_get_len(key);
  uint64_t index = 0;
  const json_component *dimension = count == 1 ? dimensions[0] : NULL;
  if (dimension != NULL && index_of(text, length, &index) && index < dimension->value_count) {
    int32_t resolved = dimension->resolved[index];
    if (resolved >= 0) put_code(reader, &reader->columns[dimension->column], row, static_cast<uint32_t>(resolved) + 1);
  } else {
    read_key(context, key, dimensions, count, "observation", row, 0);
  }
  if (!yyjson_is_arr(values)) {
    char shown_key[64];
    Rf_error("Invalid SDMX-JSON: observation \"%s\" of data set %d is not an array.",
             shown_text(unsafe_yyjson_get_str(key), unsafe_yyjson_get_len(key), shown_key, sizeof shown_key), context->set);
  }
  // Values after the measures and attributes are annotations.
  size_t given = unsafe_yyjson_get_len(values);
  size_t last = given < context->slot_count ? given : context->slot_count;
  yyjson_val *entry = unsafe_yyjson_get_first(values);
  for (size_t i = 0; i < last; i++, entry = unsafe_yyjson_get_next(entry)) {
    if (!unsafe_yyjson_is_null(entry)) put_entry(context, &context->slots[i], row, entry);
  }
  reader->rows = row + 1;
}

static void read_observations(set_context *context, yyjson_val *observations, bool flat) {
  if (observations == NULL) return;
  if (!yyjson_is_obj(observations)) Rf_error("Invalid SDMX-JSON: \"observations\" of data set %d is not an object.", context->set);
  const json_structure *structure = context->structure;
  json_component **dimensions = structure->lists[DIMS_OBSERVATION];
  size_t count = structure->sizes[DIMS_OBSERVATION];
  size_t series = structure->sizes[DIMS_SERIES];
  size_t i, max;
  yyjson_val *key, *values;
  yyjson_obj_foreach(observations, i, max, key, values) {
    // A flat data set of a structure with series dimensions gives them
    // first in each key.
    if (flat && series > 0 && key_parts(key) == series + count) {
      read_observation(context, key, values, context->flat_key, series + count);
    } else {
      read_observation(context, key, values, dimensions, count);
    }
  }
}

static void read_series(set_context *context, yyjson_val *all) {
  if (!yyjson_is_obj(all)) Rf_error("Invalid SDMX-JSON: \"series\" of data set %d is not an object.", context->set);
  json_reader *reader = context->reader;
  const json_structure *structure = context->structure;
  size_t i, max;
  yyjson_val *key, *series;
  yyjson_obj_foreach(all, i, max, key, series) {
    count_visit(&reader->visits);
    if (!yyjson_is_obj(series)) {
      char shown_key[64];
      Rf_error("Invalid SDMX-JSON: series \"%s\" of data set %d is not an object.",
               shown_text(unsafe_yyjson_get_str(key), unsafe_yyjson_get_len(key), shown_key, sizeof shown_key), context->set);
    }
    uint32_t block = new_block(context);
    read_key(context, key, structure->lists[DIMS_SERIES], structure->sizes[DIMS_SERIES], "series", 0, block);
    size_t k, count;
    yyjson_val *entry;
    yyjson_arr_foreach(member(series, "attributes"), k, count, entry) {
      if (k >= structure->sizes[ATTRS_SERIES]) break;
      const json_component *component = structure->lists[ATTRS_SERIES][k];
      set_block_code(&reader->columns[component->column], block, code_of(context, component, entry));
    }
    uint64_t first = reader->rows;
    read_observations(context, member(series, "observations"), false);
    // A series without observations (a keys-only answer, or one whose
    // observations a query left out) is still a row: its key and
    // attributes, no time and no measure, as in SDMX-ML.
    if (reader->rows == first) {
      check_row(reader, first);
      reader->rows = first + 1;
    }
  }
}

// Dimension groups: each key names the values of some dimensions (every
// dimension of the structure, those of the data set first, then of the
// series, then of the observations, as the structure lists them; empty
// where the group does not fix one). Their
// attributes are facts, which R applies to the rows of the data set that
// match (apply_groups() in R/data.R), as for SDMX-ML groups.
static void read_groups(set_context *context, yyjson_val *groups) {
  if (groups == NULL) return;
  if (!yyjson_is_obj(groups))
    Rf_error("Invalid SDMX-JSON: \"dimensionGroupAttributes\" of data set %d is not an object.", context->set);
  json_reader *reader = context->reader;
  const json_structure *structure = context->structure;
  json_component **dimensions = structure->lists[DIMS_IN_LEVELS];
  size_t count = structure->sizes[DIMS_IN_LEVELS];
  size_t i, max;
  yyjson_val *key, *values;
  yyjson_obj_foreach(groups, i, max, key, values) {
    int32_t owner = ++reader->groups;
    const char *text = unsafe_yyjson_get_str(key);
    size_t length = unsafe_yyjson_get_len(key);
    char shown_key[64];
    if (key_parts(key) != count)
      Rf_error("Invalid SDMX-JSON: the dimension group key \"%s\" of data set %d has %llu positions for %llu dimensions.",
               shown_text(text, length, shown_key, sizeof shown_key), context->set,
               static_cast<unsigned long long>(key_parts(key)), static_cast<unsigned long long>(count));
    size_t part = 0, start = 0;
    for (size_t at = 0; at <= length; at++) {
      if (at < length && text[at] != ':') continue;
      if (at > start) {
        uint64_t index = 0;
        const json_component *dimension = dimensions[part];
        if (!index_of(text + start, at - start, &index) || index >= dimension->value_count)
          Rf_error("Invalid SDMX-JSON: the dimension group key \"%s\" of data set %d gives no value of its dimension %llu.",
                   shown_text(text, length, shown_key, sizeof shown_key), context->set,
                   static_cast<unsigned long long>(part + 1));
        int32_t value = dimension->resolved[index];
        if (value >= 0 && !append_json_fact(reader, FACT_GROUP_KEY, context->set, owner, dimension->name, value))
          out_of_memory();
      }
      part++;
      start = at + 1;
    }
    size_t k, size;
    yyjson_val *entry;
    yyjson_arr_foreach(values, k, size, entry) {
      if (k >= structure->sizes[ATTRS_GROUP]) break;
      const json_component *component = structure->lists[ATTRS_GROUP][k];
      uint32_t code = code_of(context, component, entry);
      if (code != 0 &&
          !append_json_fact(reader, FACT_GROUP_ATTR, context->set, owner, component->name, static_cast<int32_t>(code - 1)))
        out_of_memory();
    }
  }
}

// What a data set says of itself, as the data-set facts of SDMX-ML: under
// the names SDMX-ML gives them, so that R reads one name for either.
static const char *const dataset_fields[][2] = {
  {"action", "action"},
  {"validFrom", "validFromDate"},
  {"validTo", "validToDate"},
  {"reportingBegin", "reportingBeginDate"},
  {"reportingEnd", "reportingEndDate"},
  {"publicationYear", "publicationYear"},
  {"publicationPeriod", "publicationPeriod"}
};

static void dataset_fact(json_reader *reader, int32_t set, const char *name, int32_t value) {
  if (value < 0) return;
  int32_t id = json_intern(reader, name, strlen(name));
  if (!append_json_fact(reader, FACT_DATASET_REF, set, set, id, value)) out_of_memory();
}

// The structure of data set `index` (from 0): its own `structure`, else the
// structure that lists it, else the first.
static size_t structure_of(const json_reader *reader, const json_message *message, yyjson_val *set, size_t index) {
  size_t found = 0;
  yyjson_val *given = member(set, "structure");
  uint64_t number = 0;
  if (message->version == 10) {
    found = 0;
  } else if (given != NULL) {
    if (!index_value(given, &number))
      Rf_error("Invalid SDMX-JSON: the structure of data set %llu is not an index.", static_cast<unsigned long long>(index + 1));
    found = number > SIZE_MAX - 1 ? SIZE_MAX - 1 : static_cast<size_t>(number);
  } else if (index < reader->set_structure_count && reader->set_structure[index] > 0) {
    found = reader->set_structure[index] - 1;
  }
  if (found >= reader->structure_count)
    Rf_error("Invalid SDMX-JSON: data set %llu refers to structure %llu, which the message does not have.",
             static_cast<unsigned long long>(index + 1), static_cast<unsigned long long>(found + 1));
  return found;
}

static void end_set(json_reader *reader) {
  void *ends = reader->set_ends;
  if (!grow_items(&ends, &reader->set_capacity, reader->set_count + 1, sizeof(uint64_t), 8)) out_of_memory();
  reader->set_ends = static_cast<uint64_t *>(ends);
  reader->set_ends[reader->set_count++] = reader->rows;
}

void read_data_sets(json_reader *reader, const json_message *message) {
  size_t i, max;
  yyjson_val *set;
  yyjson_arr_foreach(message->data_sets, i, max, set) {
    if (!yyjson_is_obj(set)) Rf_error("Invalid SDMX-JSON: data set %llu is not an object.", static_cast<unsigned long long>(i + 1));
    set_context context;
    context.reader = reader;
    size_t k = structure_of(reader, message, set, i);
    json_structure *structure = &reader->structures[k];
    context.structure = structure;
    context.set = static_cast<int32_t>(i + 1);
    const void *vmax = vmaxget();
    size_t dataset_count = structure->sizes[DIMS_DATASET] + structure->sizes[ATTRS_DATASET];
    context.dataset_codes = reinterpret_cast<uint32_t *>(R_alloc(dataset_count + 1, sizeof(uint32_t)));
    size_t series = structure->sizes[DIMS_SERIES], observed = structure->sizes[DIMS_OBSERVATION];
    context.flat_key = reinterpret_cast<json_component **>(R_alloc(series + observed + 1, sizeof(json_component *)));
    memcpy(context.flat_key, structure->lists[DIMS_SERIES], series * sizeof(json_component *));
    memcpy(context.flat_key + series, structure->lists[DIMS_OBSERVATION], observed * sizeof(json_component *));
    size_t measures = structure->sizes[MEASURES];
    context.slot_count = measures + structure->sizes[ATTRS_OBSERVATION];
    context.slots = reinterpret_cast<value_slot *>(R_alloc(context.slot_count + 1, sizeof(value_slot)));
    for (size_t v = 0; v < context.slot_count; v++) {
      value_slot *slot = &context.slots[v];
      slot->component = v < measures ? structure->lists[MEASURES][v] : structure->lists[ATTRS_OBSERVATION][v - measures];
      slot->column = &reader->columns[slot->component->column];
      slot->number = slot->column->measure && !slot->component->coded;
    }

    // Dimensions of the data set have their one value; its attributes are
    // given in its "attributes".
    size_t at = 0;
    for (size_t d = 0; d < structure->sizes[DIMS_DATASET]; d++, at++) {
      const json_component *dimension = structure->lists[DIMS_DATASET][d];
      int32_t value = dimension->value_count > 0 ? dimension->resolved[0] : -1;
      context.dataset_codes[at] = value < 0 ? 0 : static_cast<uint32_t>(value) + 1;
    }
    yyjson_val *attributes = member(set, "attributes");
    for (size_t a = 0; a < structure->sizes[ATTRS_DATASET]; a++, at++)
      context.dataset_codes[at] = code_of(&context, structure->lists[ATTRS_DATASET][a], yyjson_arr_get(attributes, a));

    for (const auto &field : dataset_fields) dataset_fact(reader, context.set, field[1], text_of(reader, member(set, field[0])));
    char number[24];
    snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(k + 1));
    dataset_fact(reader, context.set, "structure", json_intern(reader, number, strlen(number)));

    read_groups(&context, member(set, "dimensionGroupAttributes"));
    yyjson_val *all_series = member(set, "series");
    if (all_series != NULL) read_series(&context, all_series);
    yyjson_val *observations = member(set, "observations");
    if (observations != NULL) {
      new_block(&context);
      read_observations(&context, observations, true);
    }
    end_set(reader);
    vmaxset(vmax);
  }
}
