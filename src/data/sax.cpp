// The SAX side of the data reader: each element is seen once, as it streams
// by, and its values go to the column buffers; nothing of the document is
// kept. The callbacks are called by libxml2, so they never call R and never
// throw: a failure is written into the state and the parser is stopped.
//
// Elements are matched by local name, in the place the message formats put
// them; the role of each open element is kept on a small stack, so a value
// knows whether it belongs to a series key, an observation, a group or the
// data set without a look back at the document.
#include "data.h"

#include <cstdlib>
#include <cstring>

static const char *const message_namespaces[] = {
  "http://www.SDMX.org/resources/SDMXML/schemas/v2_0/message",
  "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message",
  "http://www.sdmx.org/resources/sdmxml/schemas/v3_0/message",
  "http://www.sdmx.org/resources/sdmxml/schemas/v3_1/message"
};
static const int message_versions[] = {20, 21, 30, 31};

// The roots read, by version: name and format.
struct root_kind {
  int version;
  const char *name;
  int format;
};
static const root_kind data_roots[] = {
  {20, "CompactData", FORMAT_STRUCTURE_SPECIFIC},
  {20, "GenericData", FORMAT_GENERIC_20},
  {21, "StructureSpecificData", FORMAT_STRUCTURE_SPECIFIC},
  {21, "StructureSpecificTimeSeriesData", FORMAT_STRUCTURE_SPECIFIC},
  {21, "GenericData", FORMAT_GENERIC_21},
  {21, "GenericTimeSeriesData", FORMAT_GENERIC_21},
  {30, "StructureSpecificData", FORMAT_STRUCTURE_SPECIFIC},
  {31, "StructureSpecificData", FORMAT_STRUCTURE_SPECIFIC}
};

// XML attributes of a data set that describe the data set itself rather
// than hold a component's value, in every version, qualified or not.
static const char *const dataset_own_attributes[] = {
  "structureRef", "setID", "action", "reportingBeginDate", "reportingEndDate", "validFromDate",
  "validToDate", "validFrom", "validTo", "publicationYear", "publicationPeriod", "dataScope",
  "keyFamilyURI", "datasetID", "dataProviderSchemeAgencyId", "dataProviderSchemeId", "dataProviderID",
  "dataflowAgencyID", "dataflowID"
};

// The handlers' context is the parser, which holds the state.
static inline data_state *state_of(void *context) {
  return static_cast<data_state *>(static_cast<xmlParserCtxt *>(context)->_private);
}

static bool named(const xmlChar *name, const char *wanted) {
  return strcmp(reinterpret_cast<const char *>(name), wanted) == 0;
}

static void fail(data_state *state, const char *message) {
  if (state->failure[0] == '\0') snprintf(state->failure, sizeof state->failure, "%s", message);
  xmlStopParser(state->parser);
}

static void out_of_memory(data_state *state) { fail(state, "Cannot allocate memory for the data."); }

static int32_t intern(data_state *state, const char *bytes, size_t length) {
  int32_t index = pool_intern(&state->pool, bytes, length);
  if (index < 0) out_of_memory(state);
  return index;
}

static int32_t intern_text(data_state *state, const xmlChar *text) {
  const char *bytes = reinterpret_cast<const char *>(text);
  return intern(state, bytes, strlen(bytes));
}

// A component id from an XML attribute's or element's name. libxml2 hands
// every name over from the parser's dictionary, which keeps one copy of each
// for the whole parse: the same pointer is the same name, so a pointer seen
// before finds the id without a look at the bytes. (A parse that starts
// again starts from an empty state, so no pointer outlives its parse here.)
static size_t name_slot(const xmlChar *name) {
  // The dictionary packs names end to end, so the pointers of a message's
  // few names differ in their low bits only by their lengths: they are
  // mixed (Fibonacci hashing) before they pick one of the 256 slots.
  return static_cast<size_t>((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name)) * UINT64_C(0x9E3779B97F4A7C15)) >>
                             56);
}

static int32_t intern_name(data_state *state, const xmlChar *name) {
  size_t slot = name_slot(name);
  if (state->name_keys[slot] == name) return state->name_ids[slot];
  int32_t id = intern_text(state, name);
  if (id >= 0) {
    state->name_keys[slot] = name;
    state->name_ids[slot] = id;
    state->name_columns[slot] = 0;
  }
  return id;
}

// An attribute of libxml2's SAX2 array: local name, prefix, URI, value, end.
struct sax_attribute {
  const xmlChar *name;
  const xmlChar *uri;
  const char *value;
  size_t length;
};

static sax_attribute attribute_at(const xmlChar **attributes, int i) {
  sax_attribute a;
  a.name = attributes[5 * i];
  a.uri = attributes[5 * i + 2];
  a.value = reinterpret_cast<const char *>(attributes[5 * i + 3]);
  a.length = static_cast<size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]);
  return a;
}

// The value of the attribute `name` in no namespace, or NULL.
static const sax_attribute *find_attribute(const sax_attribute *all, int count, const char *name) {
  for (int i = 0; i < count; i++)
    if (all[i].uri == NULL && named(all[i].name, name)) return &all[i];
  return NULL;
}

// libxml2 hands an attribute value over with every "&" written as "&#38;"
// unless it replaces entities itself (which the reader does not ask for:
// with no DTD allowed there is nothing else to replace). Values without
// "&" come through as they are, which is nearly all of them.
static bool has_ampersand(const char *value, size_t length) {
  return memchr(value, '&', length) != NULL;
}

// The value with "&#38;" read as "&": the value itself, or the state's
// buffer for decoded values holding it, valid until the next value is
// decoded; NULL when memory runs out. Not the buffer of gathered text: a
// value is decoded while an element's text may be gathering.
static const char *decoded(data_state *state, const char *value, size_t *length) {
  if (!has_ampersand(value, *length)) return value;
  byte_buffer *out = &state->decoded;
  out->length = 0;
  for (size_t i = 0; i < *length; i++) {
    if (value[i] == '&' && i + 5 <= *length && memcmp(value + i, "&#38;", 5) == 0) {
      if (!buffer_append(out, "&", 1)) return out_of_memory(state), nullptr;
      i += 4;
    } else if (!buffer_append(out, value + i, 1)) {
      return out_of_memory(state), nullptr;
    }
  }
  *length = out->length;
  return out->data;
}

static int32_t intern_value(data_state *state, const char *value, size_t length) {
  const char *bytes = decoded(state, value, &length);
  return bytes == NULL ? -1 : intern(state, bytes, length);
}

// A column's value as a pool index. Most values are a few bytes that
// repeat row after row (codes, periods, flags): the column's table of
// recent values, keyed by the bytes as written (at most eight, read as one
// word), finds them again without hashing or comparing strings. Longer
// values, and values not seen lately, go through the pool. Being keyed by
// the written bytes, a slot also holds a value with "&#38;" decoded.
static int32_t column_value(data_state *state, data_column *column, const char *value, size_t length) {
  if (length > 8) return intern_value(state, value, length);
  if (column->recent == NULL) {
    column->recent = static_cast<recent_value *>(calloc(static_cast<size_t>(1) << recent_value_bits, sizeof(recent_value)));
    if (column->recent == NULL) return out_of_memory(state), -1;
  }
  uint64_t word = 0;
  for (size_t i = 0; i < length; i++) word |= static_cast<uint64_t>(static_cast<unsigned char>(value[i])) << (8 * i);
  size_t slot = static_cast<size_t>(((word ^ length) * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - recent_value_bits));
  recent_value *recent = &column->recent[slot];
  if (recent->id_plus_one != 0 && recent->word == word && recent->length == length) return recent->id_plus_one - 1;
  int32_t id = intern_value(state, value, length);
  if (id >= 0) *recent = recent_value{word, static_cast<uint32_t>(length), id + 1};
  return id;
}

// A measure's value at an observation, or that of a column kept as text:
// the text as it is (a measure with an entity is no number, and is kept
// decoded).
static bool put_text(data_state *state, data_column *column, const char *value, size_t length) {
  const char *bytes = decoded(state, value, &length);
  if (bytes == NULL) return false;
  if (!set_obs_text(state, column, bytes, length)) return out_of_memory(state), false;
  return true;
}

// Values an observation column pools before it may turn to text: one
// block of rows.
static const uint32_t text_window = static_cast<uint32_t>(row_block_rows);

// A value for the current series or observation: a measure's (or a text
// column's) at an observation goes to the column's text, any other value
// into the pool.
static void put_column_value(data_state *state, data_column *column, int owner, const char *value, size_t length) {
  if ((column->measure || column->as_text) && owner != ROLE_SERIES) {
    put_text(state, column, value, length);
    return;
  }
  size_t known = state->pool.count;
  int32_t interned = column_value(state, column, value, length);
  if (interned < 0) return;
  cell content = {static_cast<uint32_t>(interned), 0};
  if (owner == ROLE_SERIES) {
    if (!set_series_value(column, state->series_number, content)) out_of_memory(state);
    return;
  }
  if (!set_obs_value(state, column, content)) return out_of_memory(state);
  // Mostly new values, window after window: from here on as text.
  column->window_new += state->pool.count > known;
  if (++column->window_values < text_window) return;
  bool distinct = column->window_new > text_window / 2;
  column->window_values = column->window_new = 0;
  if (distinct && !(keep_as_text(state, column) && put_text(state, column, value, length))) out_of_memory(state);
}

// Where a value goes, by the element that holds it (`owner`): a series'
// or an observation's to its column, made at `level` when the value is
// the column's first; a data set's or a group's to a fact of `kind`.
struct value_place {
  int owner;            // ROLE_DATASET, ROLE_GROUP, ROLE_SERIES or ROLE_OBS
  column_level level;
  fact_kind kind;
};

// A data set has one kind of fact for its values; a group's kind depends
// on where the value is written (its key, its attributes, or either).
static value_place place_of(int owner, column_level level, fact_kind group_kind) {
  return value_place{owner, level, owner == ROLE_DATASET ? FACT_DATASET : group_kind};
}

static void put_value(data_state *state, value_place place, int32_t id, const char *value, size_t length) {
  if (id < 0) return;
  if (place.owner == ROLE_DATASET || place.owner == ROLE_GROUP) {
    int32_t interned = intern_value(state, value, length);
    if (interned < 0) return;
    int32_t owner = place.owner == ROLE_DATASET ? state->datasets : state->groups;
    if (!append_fact(state, place.kind, owner, id, interned)) out_of_memory(state);
    return;
  }
  data_column *column = column_for(state, id, place.level);
  if (column == NULL) return out_of_memory(state);
  put_column_value(state, column, place.owner, value, length);
}

// The innermost open data set, group, series or observation.
static int value_owner(const data_state *state) {
  for (int d = state->depth - 1; d >= 0; d--) {
    if (d >= data_max_depth) continue;
    int role = state->roles[d];
    if (role == ROLE_DATASET || role == ROLE_GROUP || role == ROLE_SERIES || role == ROLE_OBS) return role;
  }
  return ROLE_OTHER;
}

static void start_root(data_state *state, const xmlChar *name, const xmlChar *uri) {
  snprintf(state->root, sizeof state->root, "%s", reinterpret_cast<const char *>(name));
  snprintf(state->root_namespace, sizeof state->root_namespace, "%s",
           uri == NULL ? "" : reinterpret_cast<const char *>(uri));
  for (size_t v = 0; v < sizeof message_versions / sizeof message_versions[0]; v++) {
    if (uri == NULL || strcmp(reinterpret_cast<const char *>(uri), message_namespaces[v]) != 0) continue;
    state->version = message_versions[v];
    for (size_t r = 0; r < sizeof data_roots / sizeof data_roots[0]; r++) {
      if (data_roots[r].version == state->version && named(name, data_roots[r].name))
        state->format = data_roots[r].format;
    }
  }
  if (state->format == FORMAT_UNKNOWN) {
    // Not data: nothing more of it is read.
    state->unsupported = true;
    xmlStopParser(state->parser);
  }
}

static void start_header_structure(data_state *state, const sax_attribute *all, int count) {
  int32_t owner = ++state->header_structures;
  int32_t structure_id = -1, dimension = -1;
  for (int i = 0; i < count; i++) {
    int32_t id = intern_text(state, all[i].name);
    int32_t value = intern_value(state, all[i].value, all[i].length);
    if (id < 0 || value < 0) return;
    if (!append_fact(state, FACT_HEADER, owner, id, value)) return out_of_memory(state);
    if (named(all[i].name, "structureID")) structure_id = value;
    if (named(all[i].name, "dimensionAtObservation")) dimension = value;
  }
  if (owner <= 8) {
    state->header_structure_id[owner - 1] = structure_id;
    state->header_dimension[owner - 1] = dimension;
  }
}

static void header_fact(data_state *state, const char *key, int32_t value) {
  int32_t id = intern(state, key, strlen(key));
  if (id < 0 || value < 0) return;
  if (!append_fact(state, FACT_HEADER, state->header_structures, id, value)) out_of_memory(state);
}

// The captured text without the blanks around it; `length` gets its length.
static const char *captured_trimmed(const data_state *state, size_t *length) {
  const char *text = state->text.data;
  size_t n = state->text.length;
  while (n > 0 && (*text == ' ' || *text == '\n' || *text == '\r' || *text == '\t')) text++, n--;
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '\t')) n--;
  *length = n;
  return text;
}

static bool same_pool_text(const data_state *state, int32_t index, const char *text) {
  size_t length = strlen(text);
  return index >= 0 && state->pool.lengths[index] == length &&
         memcmp(state->pool.bytes.data + state->pool.offsets[index], text, length) == 0;
}

// The SDMX-ML version of a namespace of the SDMX-ML schemas ("http://www.
// sdmx.org/resources/sdmxml/schemas/v2_1/message", the 2.0 ones written
// with capitals): 20, 21, 30 or 31; 0 for any other namespace.
static int sdmx_namespace_version(const xmlChar *uri) {
  static const char prefix[] = "http://www.sdmx.org/resources/sdmxml/schemas/v";
  const size_t length = sizeof prefix - 1;
  const char *text = reinterpret_cast<const char *>(uri);
  if (text == NULL) return 0;
  for (size_t i = 0; i < length; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return 0;
  }
  const char *v = text + length;
  if (v[0] < '0' || v[0] > '9' || v[1] != '_' || v[2] < '0' || v[2] > '9' || v[3] != '/') return 0;
  return (v[0] - '0') * 10 + (v[2] - '0');
}

// A data set written in the namespace of another SDMX-ML version than its
// message's would be read by the rules of the wrong version. 3.0 and 3.1
// write data sets alike; a data set in a namespace of its own (2.0
// Compact, some 2.1 writers) is read by its message's rules.
static bool dataset_namespace_fits(const data_state *state, const xmlChar *uri) {
  int version = sdmx_namespace_version(uri);
  return version == 0 || version == state->version || (version >= 30 && state->version >= 30);
}

static void start_dataset(data_state *state, const xmlChar *uri, const sax_attribute *all, int count) {
  if (!dataset_namespace_fits(state, uri)) {
    char message[sizeof state->failure];
    snprintf(message, sizeof message, "Invalid SDMX-ML: a data set in the namespace %.200s inside a root element in the namespace %.200s.",
             reinterpret_cast<const char *>(uri), state->root_namespace);
    return fail(state, message);
  }
  state->datasets++;
  state->in_series = false;
  int32_t structure_ref = -1;
  if (uri != NULL) {
    int32_t id = intern(state, "namespace", 9);
    int32_t value = intern_text(state, uri);
    if (id >= 0 && value >= 0 && !append_fact(state, FACT_DATASET_REF, state->datasets, id, value))
      return out_of_memory(state);
  }
  for (int i = 0; i < count; i++) {
    bool own = false;
    for (size_t k = 0; !own && k < sizeof dataset_own_attributes / sizeof dataset_own_attributes[0]; k++)
      own = named(all[i].name, dataset_own_attributes[k]);
    // Other namespaced attributes (xsi:type) say nothing about the data.
    if (all[i].uri != NULL && !own) continue;
    // A generic data set writes its components as elements, never here.
    if (state->format != FORMAT_STRUCTURE_SPECIFIC) own = true;
    int32_t id = intern_text(state, all[i].name);
    int32_t value = intern_value(state, all[i].value, all[i].length);
    if (id < 0 || value < 0) return;
    if (!append_fact(state, own ? FACT_DATASET_REF : FACT_DATASET, state->datasets, id, value))
      return out_of_memory(state);
    if (named(all[i].name, "structureRef")) structure_ref = value;
  }
  // The observation dimension: that of the header structure the data set
  // names, else of the only (or first) one, else TIME_PERIOD.
  int32_t dimension = -1;
  int known = state->header_structures < 8 ? state->header_structures : 8;
  for (int i = 0; i < known && dimension < 0; i++)
    if (structure_ref >= 0 && state->header_structure_id[i] == structure_ref) dimension = state->header_dimension[i];
  if (dimension < 0 && known > 0) dimension = state->header_dimension[0];
  if (dimension < 0) dimension = state->default_obs_dimension;
  state->obs_dimension = same_pool_text(state, dimension, "AllDimensions") ? -1 : dimension;
}

static void end_dataset(data_state *state) {
  size_t count = static_cast<size_t>(state->datasets);
  if (count > state->set_end_capacity) {
    size_t wanted = state->set_end_capacity == 0 ? 8 : state->set_end_capacity * 2;
    void *moved = realloc(state->set_ends, wanted * sizeof(uint64_t));
    if (moved == NULL) return out_of_memory(state);
    state->set_ends = static_cast<uint64_t *>(moved);
    state->set_end_capacity = wanted;
  }
  state->set_ends[count - 1] = state->rows;
  state->in_series = false;
}

static void start_group(data_state *state, const xmlChar *name, const sax_attribute *all, int count,
                        const xmlChar **raw, int raw_count) {
  int32_t owner = ++state->groups;
  int32_t type = -1;
  // The type: the "type" attribute, else xsi:type, else (2.0 Compact) the
  // element's own name.
  const sax_attribute *typed = find_attribute(all, count, "type");
  if (typed != NULL) type = intern_value(state, typed->value, typed->length);
  for (int i = 0; type < 0 && i < raw_count; i++) {
    sax_attribute a = attribute_at(raw, i);
    if (a.uri != NULL && named(a.name, "type")) {
      const char *colon = static_cast<const char *>(memchr(a.value, ':', a.length));
      const char *start = colon == NULL ? a.value : colon + 1;
      type = intern(state, start, a.length - static_cast<size_t>(start - a.value));
    }
  }
  if (type < 0 && !named(name, "Group")) type = intern_text(state, name);
  if (type >= 0) {
    int32_t id = intern(state, "type", 4);
    if (id >= 0 && !append_fact(state, FACT_GROUP_TYPE, owner, id, type)) return out_of_memory(state);
  }
  if (state->format != FORMAT_STRUCTURE_SPECIFIC) return;
  for (int i = 0; i < count; i++) {
    if (all[i].uri != NULL || named(all[i].name, "type")) continue;
    put_value(state, place_of(ROLE_GROUP, LEVEL_ATTRIBUTE, FACT_GROUP_ANY), intern_name(state, all[i].name),
              all[i].value, all[i].length);
  }
}

// A flat observation writes key values and attributes alike; writers put
// the key before the measure, so what follows the measure (OBS_STATUS ...)
// is an attribute. An observation inside a series when the header says
// AllDimensions is one of the series' all the same: it adds one dimension
// to the series key, written first, and the rest are attributes.
static void start_structure_specific(data_state *state, int role, const sax_attribute *all, int count) {
  bool flat = state->obs_dimension == -1;
  for (int i = 0; i < count && state->failure[0] == '\0'; i++) {
    if (all[i].uri != NULL) continue;
    // The name cache keeps the column of a name once it has one; the level
    // counts only where a column is made.
    size_t slot = name_slot(all[i].name);
    data_column *column = NULL;
    int32_t id;
    if (state->name_keys[slot] == all[i].name && state->name_columns[slot] > 0) {
      id = state->name_ids[slot];
      column = &state->columns[state->name_columns[slot] - 1];
    } else {
      id = intern_name(state, all[i].name);
      if (id < 0) return;
    }
    column_level level = LEVEL_SERIES;
    if (role == ROLE_OBS && !flat) {
      level = id == state->obs_dimension ? LEVEL_OBS_DIM : LEVEL_ATTRIBUTE;
    } else if (role == ROLE_OBS) {
      level = state->obs_key_done ? LEVEL_ATTRIBUTE : state->in_series ? LEVEL_OBS_DIM : LEVEL_FLAT;
      if (state->in_series || is_measure(state, id)) state->obs_key_done = true;
    }
    if (column == NULL) {
      column = column_for(state, id, level);
      if (column == NULL) return out_of_memory(state);
      if (state->name_keys[slot] == all[i].name) state->name_columns[slot] = static_cast<int32_t>(column - state->columns) + 1;
    }
    put_column_value(state, column, role, all[i].value, all[i].length);
  }
}

// A generic Value, ObsDimension or ObsValue: its id (or concept) and value.
static void generic_value(data_state *state, int role, const sax_attribute *all, int count) {
  const sax_attribute *id = find_attribute(all, count, "id");
  if (id == NULL) id = find_attribute(all, count, "concept");
  const sax_attribute *value = find_attribute(all, count, "value");
  int32_t name = -1;
  if (id != NULL) name = intern(state, id->value, id->length);
  int parent = state->depth >= 2 && state->depth - 2 < data_max_depth ? state->roles[state->depth - 2] : ROLE_OTHER;
  value_place place = place_of(value_owner(state), LEVEL_ATTRIBUTE, FACT_GROUP_ATTR);
  if (role == ROLE_OBS_VALUE) {
    // One measure an observation: a second ObsValue would replace the
    // first without a word.
    if (state->obs_value_given) {
      char message[128];
      snprintf(message, sizeof message, "Invalid SDMX-ML: the observation of row %llu has more than one ObsValue.",
               static_cast<unsigned long long>(state->rows + 1));
      return fail(state, message);
    }
    state->obs_value_given = true;
    if (id == NULL) name = state->obs_value_id;
    place.level = LEVEL_MEASURE;
  } else if (role == ROLE_OBS_DIMENSION) {
    if (id == NULL) name = state->obs_dimension >= 0 ? state->obs_dimension : state->time_period_id;
    place.level = LEVEL_OBS_DIM;
  } else if (parent == ROLE_KEY) {
    place.level = place.owner == ROLE_OBS ? LEVEL_FLAT : LEVEL_SERIES;
    if (place.owner == ROLE_GROUP) place.kind = FACT_GROUP_KEY;
  }
  if (name < 0) return;
  // A Value without a value attribute holds nothing.
  if (value == NULL) return;
  put_value(state, place, name, value->value, value->length);
}

// Ends the current row. A row past `max_rows` stops the read while the
// rows are still in the reader's buffers, before any R vector is made for
// them: a data frame has at most 2^31 - 1 rows, and R would give a longer
// one an NA row count.
static void end_row(data_state *state) {
  if (state->rows >= state->max_rows) {
    char message[160];
    snprintf(message, sizeof message, QUAX_TOO_MANY_ROWS, static_cast<unsigned long long>(state->max_rows));
    return fail(state, message);
  }
  if (!put_row(state)) out_of_memory(state);
}

// Whether the current series gave any value of its own.
static bool series_gave_values(const data_state *state) {
  uint32_t series = state->series_number;
  for (size_t i = 0; i < state->column_count; i++) {
    const data_column *column = &state->columns[i];
    if (series < column->series_capacity && column->series_cells[series].length >= 0) return true;
  }
  return false;
}

static int child_role(data_state *state, int parent, const xmlChar *name) {
  bool generic = state->format != FORMAT_STRUCTURE_SPECIFIC;
  switch (parent) {
    case ROLE_ROOT:
      if (named(name, "Header")) return ROLE_HEADER;
      if (named(name, "DataSet")) return ROLE_DATASET;
      return ROLE_OTHER;
    case ROLE_HEADER:
      if (named(name, "Structure")) return ROLE_HEADER_STRUCTURE;
      // What the header says of every data set that does not say otherwise.
      if (named(name, "DataSetAction") || named(name, "ReportingBegin") || named(name, "ReportingEnd"))
        return ROLE_HEADER_FIELD;
      return ROLE_OTHER;
    case ROLE_HEADER_STRUCTURE:
      return ROLE_HEADER_HOLDER;
    case ROLE_HEADER_HOLDER:
      if (named(name, "Ref")) return ROLE_HEADER_REF;
      if (named(name, "URN")) return ROLE_HEADER_URN;
      return ROLE_OTHER;
    case ROLE_DATASET:
      if (named(name, "Series")) return ROLE_SERIES;
      if (named(name, "Obs")) return ROLE_OBS;
      if (named(name, "Group")) return ROLE_GROUP;
      if (generic && named(name, "Attributes")) return ROLE_ATTRIBUTES;
      if (generic && named(name, "KeyFamilyRef")) return ROLE_KEY_FAMILY_REF;
      if (!generic && named(name, "Comp")) return ROLE_COMP;
      // 2.0 Compact names each group element after its group.
      if (!generic && state->version == 20 && !named(name, "Annotations")) return ROLE_GROUP;
      return ROLE_OTHER;
    case ROLE_GROUP:
      if (named(name, "Series")) return ROLE_SERIES;
      if (generic && named(name, "GroupKey")) return ROLE_KEY;
      if (generic && named(name, "Attributes")) return ROLE_ATTRIBUTES;
      if (!generic && named(name, "Comp")) return ROLE_COMP;
      return ROLE_OTHER;
    case ROLE_SERIES:
      if (named(name, "Obs")) return ROLE_OBS;
      if (generic && named(name, "SeriesKey")) return ROLE_KEY;
      if (generic && named(name, "Attributes")) return ROLE_ATTRIBUTES;
      if (!generic && named(name, "Comp")) return ROLE_COMP;
      return ROLE_OTHER;
    case ROLE_OBS:
      if (!generic) return named(name, "Comp") ? ROLE_COMP : ROLE_OTHER;
      if (named(name, "ObsDimension")) return ROLE_OBS_DIMENSION;
      if (named(name, "ObsValue")) return ROLE_OBS_VALUE;
      if (named(name, "Time")) return ROLE_TIME;
      if (named(name, "ObsKey")) return ROLE_KEY;
      if (named(name, "Attributes")) return ROLE_ATTRIBUTES;
      return ROLE_OTHER;
    case ROLE_KEY:
    case ROLE_ATTRIBUTES:
      return named(name, "Value") ? ROLE_VALUE : ROLE_OTHER;
    case ROLE_COMP:
      return named(name, "Value") ? ROLE_COMP_VALUE : ROLE_OTHER;
    case ROLE_COMP_VALUE:
      return named(name, "Text") ? ROLE_COMP_TEXT : ROLE_OTHER;
    default:
      return ROLE_OTHER;
  }
}

// Attributes of the element: at most this many are looked at by name; a
// data element has one per component.
static const int attribute_view = 512;

// The XML attributes of a structure-specific series or observation, in
// slices of the view (`view`: room for attribute_view of them).
static void structure_specific_values(data_state *state, int role, const xmlChar **attributes, int count,
                                      sax_attribute *view) {
  for (int from = 0; from < count; from += attribute_view) {
    int slice = count - from < attribute_view ? count - from : attribute_view;
    for (int i = 0; i < slice; i++) view[i] = attribute_at(attributes, from + i);
    start_structure_specific(state, role, view, slice);
  }
}

extern "C" {

static void start_element(void *context, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri,
                          int namespace_count, const xmlChar **namespaces, int attribute_count,
                          int defaulted_count, const xmlChar **attributes) {
  (void) prefix;
  (void) namespace_count;
  (void) namespaces;
  (void) defaulted_count;
  data_state *state = state_of(context);
  int depth = state->depth++;
  if (depth >= data_max_depth) return;
  int parent = depth == 0 ? ROLE_OTHER : state->roles[depth - 1];
  int role = depth == 0 ? ROLE_ROOT : child_role(state, parent, name);
  state->roles[depth] = role;
  if (depth == 0) return start_root(state, name, uri);
  if (role == ROLE_OTHER) return;

  // Attributes with ends computed once. Elements with more attributes
  // than the view are seen in slices (series and observations, which are
  // sliced below and need no first view).
  sax_attribute all[attribute_view];
  int seen = attribute_count < attribute_view ? attribute_count : attribute_view;
  if (role != ROLE_SERIES && role != ROLE_OBS)
    for (int i = 0; i < seen; i++) all[i] = attribute_at(attributes, i);

  switch (role) {
    case ROLE_HEADER_STRUCTURE:
      return start_header_structure(state, all, seen);
    case ROLE_HEADER_HOLDER:
      header_fact(state, "usage", intern_text(state, name));
      state->text.length = 0;
      state->capture = true;
      return;
    case ROLE_HEADER_REF:
      for (int i = 0; i < seen; i++)
        header_fact(state, reinterpret_cast<const char *>(all[i].name),
                    intern_value(state, all[i].value, all[i].length));
      return;
    case ROLE_HEADER_URN:
    case ROLE_HEADER_FIELD:
    case ROLE_TIME:
    case ROLE_KEY_FAMILY_REF:
      state->text.length = 0;
      state->capture = true;
      return;
    case ROLE_DATASET:
      return start_dataset(state, uri, all, seen);
    case ROLE_GROUP:
      return start_group(state, name, all, seen, attributes, attribute_count);
    case ROLE_SERIES:
      if (state->series_number == UINT32_MAX) return fail(state, "Too many series in the data message.");
      state->series_number++;
      state->in_series = true;
      state->series_first_row = state->rows;
      if (state->format == FORMAT_STRUCTURE_SPECIFIC)
        structure_specific_values(state, ROLE_SERIES, attributes, attribute_count, all);
      return;
    case ROLE_OBS:
      state->obs_count++;
      state->obs_key_done = false;
      state->obs_value_given = false;
      if (state->format == FORMAT_STRUCTURE_SPECIFIC)
        structure_specific_values(state, ROLE_OBS, attributes, attribute_count, all);
      return;
    case ROLE_VALUE:
    case ROLE_OBS_DIMENSION:
    case ROLE_OBS_VALUE:
      return generic_value(state, role, all, seen);
    case ROLE_COMP: {
      const sax_attribute *id = find_attribute(all, seen, "id");
      state->comp_id = id == NULL ? -1 : intern(state, id->value, id->length);
      state->comp_values = 0;
      state->comp_text.length = 0;
      return;
    }
    case ROLE_COMP_VALUE:
      state->text.length = 0;
      state->capture = true;
      state->comp_texts = 0;
      return;
    case ROLE_COMP_TEXT:
      // Of a multilingual value, the first text; the blanks before it go.
      if (state->comp_texts == 0) state->text.length = 0;
      state->capture = state->comp_texts++ == 0;
      return;
    default:
      return;
  }
}

static void end_element(void *context, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri) {
  (void) prefix;
  (void) uri;
  data_state *state = state_of(context);
  int depth = --state->depth;
  if (depth >= data_max_depth) return;
  int role = state->roles[depth];
  switch (role) {
    case ROLE_HEADER_HOLDER:
    case ROLE_HEADER_URN: {
      state->capture = false;
      // A URN written as the element's text (3.x), trimmed.
      size_t length = 0;
      const char *text = captured_trimmed(state, &length);
      if (length > 0) header_fact(state, "urn", intern(state, text, length));
      state->text.length = 0;
      return;
    }
    case ROLE_HEADER_FIELD: {
      state->capture = false;
      size_t length = 0;
      const char *text = captured_trimmed(state, &length);
      int32_t id = intern_text(state, name);
      int32_t value = length > 0 ? intern(state, text, length) : -1;
      // Owner 0: a header field belongs to no header structure.
      if (id >= 0 && value >= 0 && !append_fact(state, FACT_HEADER_FIELD, 0, id, value)) out_of_memory(state);
      state->text.length = 0;
      return;
    }
    case ROLE_TIME:
      state->capture = false;
      put_value(state, place_of(ROLE_OBS, LEVEL_OBS_DIM, FACT_GROUP_ATTR), state->time_period_id,
                state->text.data == NULL ? "" : state->text.data, state->text.length);
      return;
    case ROLE_KEY_FAMILY_REF: {
      state->capture = false;
      int32_t id = intern(state, "KeyFamilyRef", 12);
      int32_t value = intern(state, state->text.data == NULL ? "" : state->text.data, state->text.length);
      if (id >= 0 && value >= 0 && !append_fact(state, FACT_DATASET_REF, state->datasets, id, value))
        out_of_memory(state);
      return;
    }
    case ROLE_COMP_TEXT:
      state->capture = false;
      return;
    case ROLE_COMP_VALUE:
      state->capture = false;
      // Several values of one component are kept together, joined by ";".
      if (state->comp_values++ > 0 && !buffer_append(&state->comp_text, ";", 1)) return out_of_memory(state);
      if (!buffer_append(&state->comp_text, state->text.data == NULL ? "" : state->text.data, state->text.length))
        return out_of_memory(state);
      return;
    case ROLE_COMP:
      put_value(state, place_of(value_owner(state), LEVEL_ATTRIBUTE, FACT_GROUP_ATTR), state->comp_id,
                state->comp_text.data == NULL ? "" : state->comp_text.data, state->comp_text.length);
      return;
    case ROLE_SERIES:
      // A series without observations (a keys-only answer, or one whose
      // observations were all filtered out) is a row of its own: its key
      // and attributes, no time and no measure. It counts as an
      // observation that gave no value, so none of the last one's counts.
      // An empty Series element (an empty answer's) is no row.
      if (state->rows == state->series_first_row && series_gave_values(state)) {
        state->obs_count++;
        end_row(state);
      }
      // Values of the series that ended no longer apply.
      state->in_series = false;
      return;
    case ROLE_OBS:
      end_row(state);
      return;
    case ROLE_DATASET:
      return end_dataset(state);
    default:
      return;
  }
}

static void characters(void *context, const xmlChar *text, int length) {
  data_state *state = state_of(context);
  if (!state->capture || length <= 0) return;
  if (!buffer_append(&state->text, reinterpret_cast<const char *>(text), static_cast<size_t>(length)))
    out_of_memory(state);
}

// A DOCTYPE of any kind is refused, before its declarations are read.
static void internal_subset(void *context, const xmlChar *name, const xmlChar *external_id,
                            const xmlChar *system_id) {
  (void) name;
  (void) external_id;
  (void) system_id;
  data_state *state = state_of(context);
  state->dtd = true;
  xmlStopParser(state->parser);
}

static xmlParserInputPtr resolve_nothing(void *context, const xmlChar *public_id, const xmlChar *system_id) {
  (void) context;
  (void) public_id;
  (void) system_id;
  return NULL;
}

static xmlEntityPtr no_entity(void *context, const xmlChar *name) {
  (void) context;
  (void) name;
  return NULL;
}

// The first error, warnings aside.
// libxml2 releases differ in what they pass as the context here, so the
// state is found through the parser the error names.
static void record_error(void *context, libxml_error_ptr error) {
  (void) context;
  if (error == NULL || error->level < XML_ERR_ERROR || error->ctxt == NULL) return;
  xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(error->ctxt);
  data_state *state = static_cast<data_state *>(parser->_private);
  if (state == NULL || state->parse_error[0] != '\0') return;
  snprintf(state->parse_error, sizeof state->parse_error, "%s",
           error->message == NULL ? "the document could not be parsed." : error->message);
}

}  // extern "C"

void init_data_sax(xmlSAXHandler *sax) {
  memset(sax, 0, sizeof *sax);
  sax->initialized = XML_SAX2_MAGIC;
  sax->startElementNs = start_element;
  sax->endElementNs = end_element;
  sax->characters = characters;
  sax->cdataBlock = characters;
  sax->internalSubset = internal_subset;
  sax->externalSubset = internal_subset;
  sax->resolveEntity = resolve_nothing;
  sax->getEntity = no_entity;
  sax->getParameterEntity = no_entity;
  sax->serror = record_error;
}
