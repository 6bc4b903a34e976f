// The dataflow catalogue: one row per usable Dataflow, with its names, its
// identity and the four publication dates its annotations carry.
#include "../quax.h"

#include <cstring>


enum catalogue_column {
  COL_NAME, COL_AGENCY, COL_DATAFLOW, COL_VERSION, COL_DESCRIPTION,
  COL_LAST_UPDATE, COL_STRUCTURE_CHANGE, COL_DATA_START, COL_DATA_END, CATALOGUE_COLUMNS
};
static const char *const catalogue_names[CATALOGUE_COLUMNS] = {
  "Dataset name", "Agency", "Dataflow", "Version", "Description",
  "Last update of data", "Last table structure change", "Data start", "Data end"
};

// The type of each annotation slot (src/quax.h).
static const char *const annotation_types[ANNOTATION_SLOTS] = {
  "UPDATE_DATA", "LAST_UPDATE", "UPDATE_STRUCTURE", "OBS_PERIOD_OVERALL_OLDEST", "OBS_PERIOD_OVERALL_LATEST"
};

static bool has_nonempty_attribute(xml_call *call, xmlNode *element, const char *name) {
  const xmlChar *value = attribute_text(call, element, xml_name(name));
  bool nonempty = value != NULL && value[0] != '\0';
  release_attr_text(call);
  return nonempty;
}

// The count of a walk and the rows apply this same test, so they always
// agree: a Ref or Codelist that carries agencyID and id is never a row.
static bool is_catalogue_row(xml_call *call, xmlNode *node) {
  return is_element_named(node, xml_name("Dataflow")) && has_nonempty_attribute(call, node, "agencyID") &&
         has_nonempty_attribute(call, node, "id");
}

static inline bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static int slot_of_type(const char *text, size_t length) {
  for (int slot = 0; slot < ANNOTATION_SLOTS; slot++)
    if (strlen(annotation_types[slot]) == length && memcmp(text, annotation_types[slot], length) == 0) return slot;
  return -1;
}

// The first child element named `name`, a name of the parser's dictionary.
static xmlNode *first_child_named(xmlNode *parent, const xmlChar *name) {
  for (xmlNode *child = parent->children; child != NULL; child = child->next)
    if (child->type == XML_ELEMENT_NODE && child->name == name) return child;
  return NULL;
}

// The slot of an annotation's type (its AnnotationType's trimmed text, as
// annotation_type_char() reads it), or -1, when the type is absent or its
// content one text or CDATA node: that is compared in place, without R (an R
// string per annotation only to compare it cost a fifth of a catalogue).
// False for any other content, which only the general rule reads. `type`:
// the AnnotationType element, or NULL.
static bool plain_annotation_slot(xmlNode *type, int *slot) {
  *slot = -1;
  if (type == NULL) return true;
  xmlNode *child = type->children;
  if (child == NULL) return true;
  if (child->next != NULL || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)) return false;
  const char *text = child->content != NULL ? reinterpret_cast<const char *>(child->content) : "";
  size_t length = strlen(text);
  while (length > 0 && is_blank_byte(*text)) {
    text++;
    length--;
  }
  while (length > 0 && is_blank_byte(text[length - 1])) length--;
  *slot = slot_of_type(text, length);
  return true;
}

static int annotation_slot(xml_call *call, xmlNode *annotation) {
  int slot;
  if (plain_annotation_slot(first_child_element(annotation, xml_name("AnnotationType")), &slot)) return slot;
  const char *text = CHAR(annotation_type_char(call, annotation));
  return slot_of_type(text, strlen(text));
}

// The text of an annotation's AnnotationTitle (`title`, or NULL) when that
// is one text or CDATA node that is not blank: then it is the annotation's
// value, as annotation_value_char() reads it; else NULL.
static const xmlChar *plain_title(xmlNode *title) {
  if (title == NULL) return NULL;
  xmlNode *child = title->children;
  if (child == NULL || child->next != NULL || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) ||
      child->content == NULL)
    return NULL;
  for (const xmlChar *byte = child->content; *byte != '\0'; byte++)
    if (!is_blank_byte(static_cast<char>(*byte))) return child->content;
  return NULL;
}

static const xmlChar no_text[] = "";

// The raw text of the first attribute named `name` (by its pointer), as
// attribute_text() reads it, in *value (NULL when there is none); false when
// that text is not one text node, which only the general rule reads.
static bool plain_attribute(xmlNode *element, const xmlChar *name, const xmlChar **value) {
  *value = NULL;
  for (xmlAttr *attribute = element->properties; attribute != NULL; attribute = attribute->next) {
    if (attribute->name != name) continue;
    xmlNode *child = attribute->children;
    if (child == NULL) {
      *value = no_text;
    } else if (child->type == XML_TEXT_NODE && child->next == NULL) {
      *value = child->content != NULL ? child->content : no_text;
    } else {
      return false;
    }
    return true;
  }
  return true;
}

static void find_identity(xmlNode *dataflow, const annotation_names *names, dataflow_facts *facts) {
  facts->identity = plain_attribute(dataflow, names->agency, &facts->agency) &&
                    plain_attribute(dataflow, names->id, &facts->id) &&
                    plain_attribute(dataflow, names->version, &facts->version);
}

static bool add_text(localized_facts *texts, xmlNode *node, const xmlChar *lang_name) {
  if (texts->count == fact_texts) return false;
  const xmlChar *language;
  if (!plain_attribute(node, lang_name, &language)) return false;
  xmlNode *child = node->children;
  bool plain = child != NULL && child->next == NULL &&
               (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE);
  texts->nodes[texts->count] = node;
  texts->texts[texts->count] = plain ? child->content : NULL;
  texts->languages[texts->count++] = language;
  return true;
}

static void find_texts(xmlNode *dataflow, const annotation_names *names, dataflow_facts *facts) {
  facts->names.count = facts->descriptions.count = 0;
  facts->texts = true;
  for (xmlNode *child = dataflow->children; child != NULL && facts->texts; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (child->name == names->name) facts->texts = add_text(&facts->names, child, names->lang);
    else if (child->name == names->description) facts->texts = add_text(&facts->descriptions, child, names->lang);
  }
}

// The parser's side (src/index/index.cpp): the same search as below, without
// R and so without looks for an interrupt; it gives up (facts not known) at
// the first annotation whose type needs the general rule.
bool find_dataflow_facts(xmlNode *dataflow, const annotation_names *names, dataflow_facts *facts) {
  facts->known = false;
  for (int slot = 0; slot < ANNOTATION_SLOTS; slot++) facts->annotations[slot] = NULL;
  for (xmlNode *node = dataflow->children; node != NULL; node = walk_next(node, dataflow)) {
    if (node->type != XML_ELEMENT_NODE || node->name != names->annotation) continue;
    int slot;
    if (!plain_annotation_slot(first_child_named(node, names->type), &slot)) return false;
    if (slot >= 0 && facts->annotations[slot] == NULL) facts->annotations[slot] = node;
  }
  for (int slot = 0; slot < ANNOTATION_SLOTS; slot++) {
    xmlNode *annotation = facts->annotations[slot];
    facts->titles[slot] = annotation == NULL ? NULL : plain_title(first_child_named(annotation, names->title));
  }
  facts->known = true;
  find_identity(dataflow, names, facts);
  find_texts(dataflow, names, facts);
  return true;
}

// The first annotation of each type anywhere below the dataflow wins; the walk
// does not stop early, as a later one of a filled type changes nothing.
// Dataflows can nest, so one row's walk can cover most of the message: the
// walk looks for an interrupt on its own, not only between rows.
static void find_annotation_slots(xml_call *call, xmlNode *dataflow, xmlNode **slots) {
  uint64_t visits = 0;
  for (xmlNode *node = dataflow->children; node != NULL; node = walk_next(node, dataflow)) {
    count_visit(&visits);
    if (!is_element_named(node, xml_name("Annotation"))) continue;
    int slot = annotation_slot(call, node);
    if (slot >= 0 && slots[slot] == NULL) slots[slot] = node;
  }
}

// The cell above: a value that repeats from row to row (the agency, the
// version, often a date) is then taken as it is, not looked up in R's global
// string cache, which on a large message is a memory access of its own.
static inline SEXP cell_above(SEXP column, R_xlen_t row) {
  return row > 0 ? STRING_ELT(column, row - 1) : NULL;
}

// `title`: the value the parser found, or NULL.
static SEXP annotation_cell(xml_call *call, xmlNode *annotation, const xmlChar *title, const xmlChar *language,
                            SEXP reuse) {
  if (annotation == NULL) return NA_STRING;
  if (title != NULL) return make_utf8_char(title, true, reuse);
  return annotation_value_char(call, annotation, language, reuse);
}

// attribute_char() from the raw value the parser found.
static SEXP value_char(const xmlChar *value, SEXP reuse = NULL) {
  return value != NULL ? make_utf8_char(value, false, reuse) : R_BlankString;
}

// localized_text_char() over the children the parser found: the same
// choice, in the same order (the wanted language, else the first English,
// else the first).
static int chosen_text(const localized_facts *texts, const xmlChar *language) {
  int english = -1;
  int selected = -1;
  for (int i = 0; i < texts->count && selected < 0; i++) {
    const xmlChar *own = texts->languages[i];
    if (own != NULL && xmlStrEqual(own, language)) selected = i;
    else if (english < 0 && own != NULL && xmlStrEqual(own, xml_name("en"))) english = i;
  }
  if (selected < 0) selected = english >= 0 ? english : texts->count > 0 ? 0 : -1;
  return selected;
}

// Asks the processor for the texts a later row will read: on a message
// larger than the cache each is a memory access of its own, which a row
// otherwise waits for in turn.
static void prefetch_texts(const dataflow_facts *facts, const xmlChar *language) {
#if defined(__GNUC__) || defined(__clang__)
  if (!facts->known || !facts->texts) return;
  int name = chosen_text(&facts->names, language);
  int description = chosen_text(&facts->descriptions, language);
  if (name >= 0 && facts->names.texts[name] != NULL) __builtin_prefetch(facts->names.texts[name]);
  if (description >= 0 && facts->descriptions.texts[description] != NULL)
    __builtin_prefetch(facts->descriptions.texts[description]);
  if (facts->id != NULL) __builtin_prefetch(facts->id);
#else
  (void) facts;
  (void) language;
#endif
}

static SEXP chosen_text_char(xml_call *call, const localized_facts *texts, const xmlChar *language,
                             SEXP default_value) {
  int selected = chosen_text(texts, language);
  if (selected < 0) return default_value;
  // node_text_char() of a node with one text: that text, trimmed.
  if (texts->texts[selected] != NULL) return make_utf8_char(texts->texts[selected], true);
  return node_text_char(call, texts->nodes[selected], default_value);
}

// `facts`: what the parser found below the dataflow, or NULL.
static void fill_row(xml_call *call, SEXP *columns, R_xlen_t row, xmlNode *dataflow, const dataflow_facts *facts,
                     const xmlChar *language) {
  if (facts != NULL && facts->known && facts->identity) {
    SET_STRING_ELT(columns[COL_AGENCY], row, value_char(facts->agency, cell_above(columns[COL_AGENCY], row)));
    SET_STRING_ELT(columns[COL_DATAFLOW], row, value_char(facts->id));
    SET_STRING_ELT(columns[COL_VERSION], row, value_char(facts->version, cell_above(columns[COL_VERSION], row)));
  } else {
    SET_STRING_ELT(columns[COL_AGENCY], row, attribute_char(call, dataflow, xml_name("agencyID"), R_BlankString,
                                                            cell_above(columns[COL_AGENCY], row)));
    SET_STRING_ELT(columns[COL_DATAFLOW], row, attribute_char(call, dataflow, xml_name("id"), R_BlankString));
    SET_STRING_ELT(columns[COL_VERSION], row, attribute_char(call, dataflow, xml_name("version"), R_BlankString,
                                                             cell_above(columns[COL_VERSION], row)));
  }
  // A dataflow without any Name is known by its id.
  if (facts != NULL && facts->known && facts->texts) {
    SET_STRING_ELT(columns[COL_NAME], row,
                   chosen_text_char(call, &facts->names, language, STRING_ELT(columns[COL_DATAFLOW], row)));
    SET_STRING_ELT(columns[COL_DESCRIPTION], row,
                   chosen_text_char(call, &facts->descriptions, language, R_BlankString));
  } else {
    SET_STRING_ELT(columns[COL_NAME], row,
                   localized_text_char(call, dataflow, xml_name("Name"), language,
                                       STRING_ELT(columns[COL_DATAFLOW], row)));
    SET_STRING_ELT(columns[COL_DESCRIPTION], row,
                   localized_text_char(call, dataflow, xml_name("Description"), language, R_BlankString));
  }

  xmlNode *slots[ANNOTATION_SLOTS] = {NULL, NULL, NULL, NULL, NULL};
  const xmlChar *titles[ANNOTATION_SLOTS] = {NULL, NULL, NULL, NULL, NULL};
  if (facts != NULL && facts->known) {
    for (int slot = 0; slot < ANNOTATION_SLOTS; slot++) {
      slots[slot] = facts->annotations[slot];
      titles[slot] = facts->titles[slot];
    }
  } else {
    find_annotation_slots(call, dataflow, slots);
  }
  int last_update = slots[SLOT_UPDATE_DATA] != NULL ? SLOT_UPDATE_DATA : SLOT_LAST_UPDATE;
  static const int cell_columns[] = {COL_LAST_UPDATE, COL_STRUCTURE_CHANGE, COL_DATA_START, COL_DATA_END};
  const int cell_slots[] = {last_update, SLOT_UPDATE_STRUCTURE, SLOT_OLDEST, SLOT_LATEST};
  for (int cell = 0; cell < 4; cell++) {
    int column = cell_columns[cell];
    int slot = cell_slots[cell];
    SET_STRING_ELT(columns[column], row,
                   annotation_cell(call, slots[slot], titles[slot], language, cell_above(columns[column], row)));
  }
}

// The candidate rows, in order: a document handle takes them from the index,
// so the cost follows the dataflows, not the size of the message; a node
// handle walks its subtree. Both passes go through the same sequence.
struct catalogue_candidates {
  bool from_index;
  xmlNode *const *entries;
  const dataflow_facts *facts;
  R_xlen_t entry_count;
  R_xlen_t position;
  xmlNode *start;
};

static xmlNode *first_candidate(catalogue_candidates *candidates) {
  candidates->position = 0;
  if (!candidates->from_index) return candidates->start->children;
  return candidates->entry_count > 0 ? candidates->entries[0] : NULL;
}

static xmlNode *next_candidate(catalogue_candidates *candidates, xmlNode *current) {
  if (!candidates->from_index) return walk_next(current, candidates->start);
  return ++candidates->position < candidates->entry_count ? candidates->entries[candidates->position] : NULL;
}

SEXP dataflow_catalogue(xml_call *call) {
  xmlNode *start = node_of(call->args[0]);
  const xmlChar *language = xml_name(check_string(call->args[1], "language"));
  if (start == NULL) return make_string_columns(0, CATALOGUE_COLUMNS, catalogue_names);

  catalogue_candidates candidates = {is_document_handle(call->args[0]), NULL, NULL, 0, 0, start};
  if (candidates.from_index) {
    const document_owner *owner = static_cast<const document_owner *>(R_ExternalPtrAddr(call->args[0]));
    candidates.entries = owner->nodes[KIND_DATAFLOW];
    candidates.facts = owner->facts;
    candidates.entry_count = owner->counts[KIND_DATAFLOW];
  }

  // The index holds every candidate, so their number bounds the rows and the
  // table is filled in one pass; the columns are cut to the rows found only
  // when some candidate was no row (a reference named Dataflow). A walk does
  // not know its candidates in advance: it counts them first.
  R_xlen_t rows = 0;
  if (candidates.from_index) {
    rows = candidates.entry_count;
  } else {
    for (xmlNode *node = first_candidate(&candidates); node != NULL; node = next_candidate(&candidates, node))
      rows += is_catalogue_row(call, node);
  }

  SEXP table = PROTECT(make_string_columns(rows, CATALOGUE_COLUMNS, catalogue_names));
  SEXP columns[CATALOGUE_COLUMNS];
  for (int column = 0; column < CATALOGUE_COLUMNS; column++) columns[column] = VECTOR_ELT(table, column);

  R_xlen_t row = 0;
  for (xmlNode *node = first_candidate(&candidates); node != NULL && row < rows;
       node = next_candidate(&candidates, node)) {
    const dataflow_facts *facts = candidates.from_index ? &candidates.facts[candidates.position] : NULL;
    if (facts != NULL && candidates.position + 8 < candidates.entry_count) prefetch_texts(facts + 8, language);
    if (facts != NULL && facts->known && facts->identity) {
      if (facts->agency == NULL || facts->agency[0] == '\0' || facts->id == NULL || facts->id[0] == '\0') continue;
    } else if (!is_catalogue_row(call, node)) {
      continue;
    }
    fill_row(call, columns, row, node, facts, language);
    if (++row % 256 == 0) R_CheckUserInterrupt();
  }
  if (row < rows) {
    for (int column = 0; column < CATALOGUE_COLUMNS; column++)
      SET_VECTOR_ELT(table, column, Rf_xlengthgets(columns[column], row));
  }
  UNPROTECT(1);
  return table;
}
