// What a parsed JSON document is, and the structures of an SDMX-JSON data
// message: each component with the texts of its values interned once, and
// the columns of the frame in the order R shows them (dimensions in key
// order, then measures, then attributes), each made once for its id
// whatever structure names it.
//
// 1.0 puts one `structure` beside `dataSets` (at the top, or under `data`);
// 2.0 puts a list of `structures` under `data`, and each data set names its
// own by index. Both describe each component at the level the data give it.
#include "json.h"

#include <cstdlib>
#include <cstring>

static const char *const memory_failure = "Cannot allocate memory for the data.";

yyjson_val *member(yyjson_val *object, const char *name) {
  return yyjson_is_obj(object) ? yyjson_obj_get(object, name) : NULL;
}

static void *grown(void *data, size_t *capacity, size_t needed, size_t size, size_t initial) {
  if (!grow_items(&data, capacity, needed, size, initial)) Rf_error("%s", memory_failure);
  return data;
}

int32_t json_intern(json_reader *reader, const char *bytes, size_t length) {
  int32_t index = pool_intern(&reader->pool, bytes, length);
  if (index < 0) Rf_error("%s", memory_failure);
  return index;
}

// Text of the message shown in an error: at most `size` - 4 bytes (not
// cutting a UTF-8 character), control characters as "?".
const char *shown_text(const char *text, size_t length, char *out, size_t size) {
  size_t n = length < size - 4 ? length : size - 4;
  while (n > 0 && n < length && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out[i] = c < 0x20 || c == 0x7F ? '?' : text[i];
  }
  strcpy(out + n, n < length ? "..." : "");
  return out;
}

// A JSON number as text. yyjson reads numbers into doubles and integers
// (correctly rounded); where one is shown as text, a real is written in
// the fewest digits that read back as the same double ("40.3" for
// 40.3000), an integer as it is. Numbers beyond a double (or 64-bit
// integers) stay as written (YYJSON_READ_BIGNUM_AS_RAW).
size_t number_text(yyjson_val *number, char *out, size_t size) {
  int written = 0;
  if (yyjson_is_uint(number)) {
    written = snprintf(out, size, "%llu", static_cast<unsigned long long>(unsafe_yyjson_get_uint(number)));
  } else if (yyjson_is_sint(number)) {
    written = snprintf(out, size, "%lld", static_cast<long long>(unsafe_yyjson_get_sint(number)));
  } else {
    return double_text(unsafe_yyjson_get_real(number), out, size);
  }
  return written > 0 && static_cast<size_t>(written) < size ? static_cast<size_t>(written) : 0;
}

// A double in the fewest digits that read back as itself.
size_t double_text(double number, char *out, size_t size) {
  int written = 0;
  // R keeps LC_NUMERIC at "C", so the point is a point.
  for (int digits = 15; digits <= 17; digits++) {
    written = snprintf(out, size, "%.*g", digits, number);
    double back = 0;
    if (written > 0 && static_cast<size_t>(written) < size &&
        parse_xs_double(out, static_cast<size_t>(written), &back) == 1 && back == number)
      break;
  }
  return written > 0 && static_cast<size_t>(written) < size ? static_cast<size_t>(written) : 0;
}

// Multi-valued values nest arrays; deeper than this is no SDMX value, and
// the walk of one stays short whatever the input.
static const int deepest_value = 16;

static void append_scratch(json_reader *reader, const char *bytes, size_t length) {
  if (!buffer_append(&reader->scratch, bytes, length)) Rf_error("%s", memory_failure);
}

// Appends the text of a value given as data: a string as written, a
// number (number_text()), true or false, the first text of a localised object, the texts
// of an array joined by ";" (as SDMX-ML joins the values of one
// component). False when it has none (null, or only nulls).
static bool append_text(json_reader *reader, yyjson_val *value, int depth) {
  switch (yyjson_get_type(value)) {
    case YYJSON_TYPE_STR:
    case YYJSON_TYPE_RAW:
      append_scratch(reader, unsafe_yyjson_get_str(value), unsafe_yyjson_get_len(value));
      return true;
    case YYJSON_TYPE_NUM: {
      char number[40];
      append_scratch(reader, number, number_text(value, number, sizeof number));
      return true;
    }
    case YYJSON_TYPE_BOOL:
      if (yyjson_get_bool(value)) append_scratch(reader, "true", 4);
      else append_scratch(reader, "false", 5);
      return true;
    case YYJSON_TYPE_OBJ: {
      size_t i, count;
      yyjson_val *key, *text;
      yyjson_obj_foreach(value, i, count, key, text) {
        (void) key;
        if (yyjson_is_str(text)) return append_text(reader, text, depth);
      }
      return false;
    }
    case YYJSON_TYPE_ARR: {
      if (depth >= deepest_value) Rf_error("Invalid SDMX-JSON: a value nests arrays more than %d deep.", deepest_value);
      bool any = false;
      size_t i, count;
      yyjson_val *item;
      yyjson_arr_foreach(value, i, count, item) {
        size_t before = reader->scratch.length;
        if (any) append_scratch(reader, ";", 1);
        if (append_text(reader, item, depth + 1)) any = true;
        else reader->scratch.length = before;
      }
      return any;
    }
    default:
      return false;
  }
}

int32_t text_of(json_reader *reader, yyjson_val *value) {
  if (yyjson_is_str(value) || yyjson_is_raw(value))
    return json_intern(reader, unsafe_yyjson_get_str(value), unsafe_yyjson_get_len(value));
  reader->scratch.length = 0;
  if (!append_text(reader, value, 0)) return -1;
  return json_intern(reader, reader->scratch.data, reader->scratch.length);
}

// The text of a component value: its id; an uncoded value's `value` (or
// `values`), else its name.
static int32_t value_text(json_reader *reader, yyjson_val *value) {
  if (!yyjson_is_obj(value)) return text_of(reader, value);
  static const char *const fields[] = {"id", "value", "values", "name", "names"};
  for (const char *field : fields) {
    yyjson_val *given = yyjson_obj_get(value, field);
    if (given == NULL) continue;
    int32_t text = text_of(reader, given);
    if (text >= 0) return text;
  }
  return -1;
}

static int32_t string_member(json_reader *reader, yyjson_val *object, const char *name) {
  yyjson_val *text = member(object, name);
  return yyjson_is_str(text) ? json_intern(reader, unsafe_yyjson_get_str(text), unsafe_yyjson_get_len(text)) : -1;
}

// A value's name for labels: from `names` in the language wanted, else
// English, else the first; without `names`, its `name`.
static int32_t label_text(json_reader *reader, yyjson_val *value) {
  yyjson_val *names = member(value, "names");
  if (yyjson_is_obj(names)) {
    int32_t text = string_member(reader, names, reader->language);
    if (text < 0) text = string_member(reader, names, "en");
    if (text >= 0) return text;
    size_t i, count;
    yyjson_val *key, *name;
    yyjson_obj_foreach(names, i, count, key, name) {
      (void) key;
      if (yyjson_is_str(name)) return json_intern(reader, unsafe_yyjson_get_str(name), unsafe_yyjson_get_len(name));
    }
  }
  return string_member(reader, value, "name");
}

// ---- what the JSON is --------------------------------------------------------

// Members of an SDMX-JSON structure message's data (both versions).
static const char *const structure_members[] = {
  "dataStructures", "dataflows", "codelists", "conceptSchemes", "categorySchemes", "categorisations",
  "contentConstraints", "dataConstraints", "metadataConstraints", "attachmentConstraints", "agencySchemes",
  "dataProviderSchemes", "dataConsumerSchemes", "organisationUnitSchemes", "hierarchicalCodelists", "hierarchies",
  "valueLists", "metadataStructures", "metadataflows", "provisionAgreements", "structureSets", "processes",
  "reportingTaxonomies", "representationMaps", "structureMaps"
};

static const char *type_name(yyjson_val *value) {
  switch (yyjson_get_type(value)) {
    case YYJSON_TYPE_ARR: return "an array";
    case YYJSON_TYPE_STR: return "a string";
    case YYJSON_TYPE_NULL: return "null";
    case YYJSON_TYPE_BOOL: return "true or false";
    default: return "a number";
  }
}

// "JSON whose members are "a", "b", ..." with the first few names.
static void describe_members(yyjson_val *root, char *what, size_t size) {
  size_t count = yyjson_obj_size(root);
  if (count == 0) {
    snprintf(what, size, "JSON that is no SDMX message (an empty object)");
    return;
  }
  int used = snprintf(what, size, "JSON that is no SDMX message (its members: ");
  size_t i, max, shown = 0;
  yyjson_val *key, *value;
  yyjson_obj_foreach(root, i, max, key, value) {
    (void) value;
    if (shown == 4 || used < 0 || static_cast<size_t>(used) >= size) break;
    char name[44];
    used += snprintf(what + used, size - static_cast<size_t>(used), "%s\"%s\"", shown ? ", " : "",
                     shown_text(unsafe_yyjson_get_str(key), unsafe_yyjson_get_len(key), name, sizeof name));
    shown++;
  }
  if (used >= 0 && static_cast<size_t>(used) < size)
    snprintf(what + used, size - static_cast<size_t>(used), "%s)", count > shown ? ", ..." : "");
}

void classify_message(yyjson_doc *doc, json_message *message) {
  memset(message, 0, sizeof *message);
  yyjson_val *root = yyjson_doc_get_root(doc);
  if (!yyjson_is_obj(root)) {
    snprintf(message->what, sizeof message->what, "JSON whose top level is %s, not an object", type_name(root));
    return;
  }
  yyjson_val *data = member(root, "data");
  yyjson_val *body = yyjson_is_obj(data) ? data : root;
  yyjson_val *sets = member(body, "dataSets");
  yyjson_val *structures = member(body, "structures");
  yyjson_val *structure = member(body, "structure");
  bool has_structure = yyjson_is_arr(structures) || yyjson_is_obj(structure);
  if (sets != NULL || has_structure) {
    if (!has_structure) {
      snprintf(message->what, sizeof message->what,
               "SDMX-JSON data without the structure that its indexes refer to (no \"structure\" or \"structures\")");
      return;
    }
    if (sets != NULL && !yyjson_is_arr(sets)) Rf_error("Invalid SDMX-JSON: \"dataSets\" is not an array.");
    message->kind = JSON_DATA;
    message->version = yyjson_is_arr(structures) ? 20 : 10;
    message->structures = yyjson_is_arr(structures) ? structures : structure;
    message->data_sets = sets;
    return;
  }
  yyjson_val *errors = member(root, "errors");
  if (yyjson_is_arr(errors) && yyjson_arr_size(errors) > 0) {
    message->kind = JSON_ERRORS;
    message->errors = errors;
    return;
  }
  yyjson_val *schema = member(member(root, "meta"), "schema");
  bool structure_message = yyjson_is_str(schema) && strstr(yyjson_get_str(schema), "structure") != NULL;
  for (const char *name : structure_members) structure_message = structure_message || member(body, name) != NULL;
  if (structure_message) {
    snprintf(message->what, sizeof message->what,
             "an SDMX-JSON structure message, which is not read; structure messages are read in SDMX-ML, with quax_read()");
    return;
  }
  describe_members(root, message->what, sizeof message->what);
}

// ---- structures and columns --------------------------------------------------

// The order in which component ids are first met, over all structures.
static int seen_of(json_reader *reader, int32_t name) {
  size_t needed = static_cast<size_t>(name) + 1;
  if (needed > reader->seen_capacity) {
    size_t old = reader->seen_capacity;
    reader->seen_order = static_cast<int32_t *>(
      grown(reader->seen_order, &reader->seen_capacity, needed, sizeof(int32_t), 256));
    memset(reader->seen_order + old, 0, (reader->seen_capacity - old) * sizeof(int32_t));
  }
  if (reader->seen_order[name] == 0) reader->seen_order[name] = ++reader->next_seen;
  return reader->seen_order[name];
}

// The column of a component's id, made on first sight. Found by the id's
// pool index, so that a message of many components costs no more a
// component than one of a few.
static int32_t column_for(json_reader *reader, const json_component *component) {
  size_t needed = static_cast<size_t>(component->name) + 1;
  if (needed > reader->column_of_capacity) {
    size_t old = reader->column_of_capacity;
    reader->column_of = static_cast<int32_t *>(
      grown(reader->column_of, &reader->column_of_capacity, needed, sizeof(int32_t), 256));
    memset(reader->column_of + old, 0, (reader->column_of_capacity - old) * sizeof(int32_t));
  }
  if (reader->column_of[component->name] > 0) return reader->column_of[component->name] - 1;
  reader->columns = static_cast<json_column *>(grown(reader->columns, &reader->column_capacity,
                                                     reader->column_count + 1, sizeof(json_column), 16));
  json_column *column = &reader->columns[reader->column_count];
  memset(column, 0, sizeof *column);
  column->name = component->name;
  column->measure = component->role == JSON_MEASURE;
  column->level = component->role == JSON_MEASURE ? LEVEL_MEASURE
                  : component->role == JSON_ATTRIBUTE ? LEVEL_ATTRIBUTE
                  : component->level == AT_OBSERVATION ? LEVEL_OBS_DIM
                                                       : LEVEL_SERIES;
  column->seen = seen_of(reader, component->name);
  reader->column_of[component->name] = static_cast<int32_t>(reader->column_count) + 1;
  return static_cast<int32_t>(reader->column_count++);
}

static bool is_time(yyjson_val *object, const char *id, size_t length) {
  if (length == 11 && memcmp(id, "TIME_PERIOD", 11) == 0) return true;
  yyjson_val *role = member(object, "role");
  if (yyjson_equals_str(role, "TIME_PERIOD")) return true;
  yyjson_val *roles = member(object, "roles");
  size_t i, count;
  yyjson_val *item;
  yyjson_arr_foreach(roles, i, count, item) if (yyjson_equals_str(item, "TIME_PERIOD")) return true;
  return false;
}

// One component: its id, values and key position.
static void read_component(json_reader *reader, json_component *component, yyjson_val *object, int role,
                           int level, size_t structure) {
  memset(component, 0, sizeof *component);
  component->role = role;
  component->level = level;
  component->column = -1;
  component->key_position = -1;
  yyjson_val *id = member(object, "id");
  if (!yyjson_is_str(id) || unsafe_yyjson_get_len(id) == 0)
    Rf_error("Invalid SDMX-JSON: a component of structure %zu has no id.", structure + 1);
  component->name = json_intern(reader, unsafe_yyjson_get_str(id), unsafe_yyjson_get_len(id));
  component->time = role == JSON_DIMENSION && is_time(object, unsafe_yyjson_get_str(id), unsafe_yyjson_get_len(id));
  yyjson_val *position = member(object, "keyPosition");
  uint64_t key = 0;
  if (index_value(position, &key) && key < INT64_MAX) component->key_position = static_cast<int64_t>(key);
  yyjson_val *values = member(object, "values");
  if (!yyjson_is_arr(values)) return;
  component->coded = true;
  component->values = values;
  component->value_count = yyjson_arr_size(values);
  size_t count = component->value_count;
  component->resolved = static_cast<int32_t *>(malloc((count ? count : 1) * sizeof(int32_t)));
  if (component->resolved == NULL) Rf_error("%s", memory_failure);
  size_t i, max;
  yyjson_val *value;
  yyjson_arr_foreach(values, i, max, value) {
    count_visit(&reader->visits);
    component->resolved[i] = value_text(reader, value);
  }
}

// The levels of each kind of component, as the structure names them, and
// the list each level's components go to.
struct level_entry {
  const char *kind;
  const char *level;
  int role;
  int at;
  int list;
};
static const level_entry level_table[] = {
  {"dimensions", "dataSet", JSON_DIMENSION, AT_DATASET, DIMS_DATASET},
  {"dimensions", "series", JSON_DIMENSION, AT_SERIES, DIMS_SERIES},
  {"dimensions", "observation", JSON_DIMENSION, AT_OBSERVATION, DIMS_OBSERVATION},
  {"measures", "observation", JSON_MEASURE, AT_OBSERVATION, MEASURES},
  {"attributes", "dataSet", JSON_ATTRIBUTE, AT_DATASET, ATTRS_DATASET},
  {"attributes", "dimensionGroup", JSON_ATTRIBUTE, AT_GROUP, ATTRS_GROUP},
  {"attributes", "series", JSON_ATTRIBUTE, AT_SERIES, ATTRS_SERIES},
  {"attributes", "observation", JSON_ATTRIBUTE, AT_OBSERVATION, ATTRS_OBSERVATION}
};

// Without `measures` (1.0, and 2.0 when its one measure is OBS_VALUE) the
// observation's first value is OBS_VALUE.
static bool implicit_measure(yyjson_val *object) { return member(object, "measures") == NULL; }

static void read_structure(json_reader *reader, json_structure *structure, yyjson_val *object, size_t index) {
  if (!yyjson_is_obj(object)) Rf_error("Invalid SDMX-JSON: structure %zu is not an object.", index + 1);
  size_t total = implicit_measure(object) ? 1 : 0;
  for (const level_entry &entry : level_table) {
    yyjson_val *list = member(member(object, entry.kind), entry.level);
    if (list != NULL && !yyjson_is_arr(list))
      Rf_error("Invalid SDMX-JSON: \"%s\" of \"%s\" in structure %zu is not an array.", entry.level, entry.kind,
               index + 1);
    total += yyjson_arr_size(list);
  }
  structure->components = static_cast<json_component *>(calloc(total ? total : 1, sizeof(json_component)));
  if (structure->components == NULL) Rf_error("%s", memory_failure);
  for (int list = 0; list < JSON_LISTS; list++) {
    structure->lists[list] = static_cast<json_component **>(malloc((total ? total : 1) * sizeof(json_component *)));
    if (structure->lists[list] == NULL) Rf_error("%s", memory_failure);
  }
  for (const level_entry &entry : level_table) {
    if (entry.list == MEASURES && implicit_measure(object)) {
      json_component *measure = &structure->components[structure->count++];
      memset(measure, 0, sizeof *measure);
      measure->name = json_intern(reader, "OBS_VALUE", 9);
      measure->role = JSON_MEASURE;
      measure->level = AT_OBSERVATION;
      measure->key_position = -1;
      structure->lists[MEASURES][structure->sizes[MEASURES]++] = measure;
      continue;
    }
    yyjson_val *list = member(member(object, entry.kind), entry.level);
    size_t i, max;
    yyjson_val *item;
    yyjson_arr_foreach(list, i, max, item) {
      if (!yyjson_is_obj(item))
        Rf_error("Invalid SDMX-JSON: a component of structure %zu is not an object.", index + 1);
      json_component *component = &structure->components[structure->count++];
      read_component(reader, component, item, entry.role, entry.at, index);
      structure->lists[entry.list][structure->sizes[entry.list]++] = component;
    }
  }
  // Dimensions in key order: by key position, those without one after, in
  // the order of their levels. An insertion sort: structures have tens.
  json_component **by_key = structure->lists[DIMS_BY_KEY];
  size_t count = 0;
  for (int list = DIMS_DATASET; list <= DIMS_OBSERVATION; list++) {
    for (size_t i = 0; i < structure->sizes[list]; i++) {
      json_component *dimension = structure->lists[list][i];
      structure->lists[DIMS_IN_LEVELS][structure->sizes[DIMS_IN_LEVELS]++] = dimension;
      uint64_t rank = dimension->key_position < 0 ? UINT64_MAX : static_cast<uint64_t>(dimension->key_position);
      size_t at = count;
      while (at > 0) {
        int64_t before = by_key[at - 1]->key_position;
        if ((before < 0 ? UINT64_MAX : static_cast<uint64_t>(before)) <= rank) break;
        by_key[at] = by_key[at - 1];
        at--;
      }
      by_key[at] = dimension;
      count++;
    }
  }
  structure->sizes[DIMS_BY_KEY] = count;
}

// The structure's links to what it describes, as header facts of the
// structure (from 1): the link's relation, then its URN and its address.
static void read_links(json_reader *reader, yyjson_val *object, int32_t owner) {
  size_t i, max;
  yyjson_val *link;
  yyjson_arr_foreach(member(object, "links"), i, max, link) {
    int32_t rel = string_member(reader, link, "rel");
    if (rel < 0) continue;
    for (const char *field : {"urn", "href"}) {
      int32_t value = string_member(reader, link, field);
      if (value >= 0 && !append_json_fact(reader, FACT_HEADER, 0, owner, rel, value)) Rf_error("%s", memory_failure);
    }
  }
}

static void add_labels(json_reader *reader, json_column *column, const json_component *component) {
  size_t i, max;
  yyjson_val *value;
  yyjson_arr_foreach(component->values, i, max, value) {
    yyjson_val *id = member(value, "id");
    if (!yyjson_is_str(id) && !yyjson_is_num(id) && !yyjson_is_raw(id)) continue;
    column->labels = static_cast<int32_t *>(grown(column->labels, &column->label_capacity,
                                                  2 * (column->label_count + 1), sizeof(int32_t), 32));
    column->labels[2 * column->label_count] = component->resolved[i];
    column->labels[2 * column->label_count + 1] = label_text(reader, value);
    column->label_count++;
  }
}

// The columns: for each structure, its dimensions in key order, its
// measures, then its attributes. An attribute of dimension groups has
// facts, which R makes its column of; its column here keeps its place in
// the order of first sight and its labels, and has no rows.
static void make_columns(json_reader *reader, json_structure *structure) {
  static const int order[] = {DIMS_BY_KEY, MEASURES, ATTRS_DATASET, ATTRS_GROUP, ATTRS_SERIES, ATTRS_OBSERVATION};
  for (int list : order) {
    for (size_t i = 0; i < structure->sizes[list]; i++) {
      json_component *component = structure->lists[list][i];
      component->column = column_for(reader, component);
      json_column *column = &reader->columns[component->column];
      bool labelled = reader->language != NULL && component->coded && !component->time &&
                      component->role != JSON_MEASURE;
      if (labelled) add_labels(reader, column, component);
    }
  }
}

// Which structure lists each data set in its "dataSets" (the first that
// does), found once for all data sets.
static void listed_sets(json_reader *reader, const json_message *message) {
  size_t sets = yyjson_arr_size(message->data_sets);
  reader->set_structure = static_cast<uint32_t *>(calloc(sets ? sets : 1, sizeof(uint32_t)));
  if (reader->set_structure == NULL) Rf_error("%s", memory_failure);
  reader->set_structure_count = sets;
  if (!yyjson_is_arr(message->structures)) return;
  size_t k, structures;
  yyjson_val *structure;
  yyjson_arr_foreach(message->structures, k, structures, structure) {
    size_t i, max;
    yyjson_val *item;
    yyjson_arr_foreach(member(structure, "dataSets"), i, max, item) {
      count_visit(&reader->visits);
      uint64_t index = 0;
      if (index_value(item, &index) && index < sets && reader->set_structure[index] == 0)
        reader->set_structure[index] = static_cast<uint32_t>(k) + 1;
    }
  }
}

void read_structures(json_reader *reader, const json_message *message) {
  bool several = yyjson_is_arr(message->structures);
  size_t count = several ? yyjson_arr_size(message->structures) : 1;
  reader->structures = static_cast<json_structure *>(calloc(count ? count : 1, sizeof(json_structure)));
  if (reader->structures == NULL) Rf_error("%s", memory_failure);
  for (size_t k = 0; k < count; k++) {
    yyjson_val *object = several ? yyjson_arr_get(message->structures, k) : message->structures;
    json_structure *structure = &reader->structures[k];
    reader->structure_count = k + 1;
    read_structure(reader, structure, object, k);
    read_links(reader, object, static_cast<int32_t>(k + 1));
    make_columns(reader, structure);
  }
  listed_sets(reader, message);
}

bool append_json_fact(json_reader *reader, int kind, int32_t set, int32_t owner, int32_t id, int32_t value) {
  void *facts = reader->facts;
  if (!grow_items(&facts, &reader->fact_capacity, reader->fact_count + 1, sizeof(fact), 64)) return false;
  reader->facts = static_cast<fact *>(facts);
  fact *added = &reader->facts[reader->fact_count++];
  added->kind = kind;
  added->set = set;
  added->owner = owner;
  added->id = id;
  added->value = value;
  added->seen = kind == FACT_GROUP_KEY || kind == FACT_GROUP_ATTR ? seen_of(reader, id) : 0;
  return true;
}

void free_json_reader(json_reader *reader) {
  if (reader == NULL) return;
  free_string_pool(&reader->pool);
  for (size_t k = 0; k < reader->structure_count; k++) {
    json_structure *structure = &reader->structures[k];
    for (size_t i = 0; i < structure->count; i++) free(structure->components[i].resolved);
    free(structure->components);
    for (int list = 0; list < JSON_LISTS; list++) free(structure->lists[list]);
  }
  free(reader->structures);
  for (size_t i = 0; i < reader->column_count; i++) {
    free_row_store(reader->columns[i].rows);
    free(reader->columns[i].block_codes);
    free(reader->columns[i].labels);
  }
  free(reader->columns);
  free(reader->seen_order);
  free(reader->column_of);
  free(reader->set_structure);
  free(reader->facts);
  free(reader->set_ends);
  free(reader->block_rows);
  free(reader->scratch.data);
  free(reader);
}
