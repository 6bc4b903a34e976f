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

// One slot per annotation type, in the order the types are searched.
enum annotation_slot {
  SLOT_UPDATE_DATA, SLOT_LAST_UPDATE, SLOT_UPDATE_STRUCTURE, SLOT_OLDEST, SLOT_LATEST, ANNOTATION_SLOTS
};
static const char *const annotation_types[ANNOTATION_SLOTS] = {
  "UPDATE_DATA", "LAST_UPDATE", "UPDATE_STRUCTURE", "OBS_PERIOD_OVERALL_OLDEST", "OBS_PERIOD_OVERALL_LATEST"
};

static bool has_nonempty_attribute(xml_call *call, xmlNode *element, const char *name) {
  const xmlChar *value = attribute_text(call, element, xml_name(name));
  bool nonempty = value != NULL && value[0] != '\0';
  release_attr_text(call);
  return nonempty;
}

// Both passes apply this same test, so the count and the rows always agree:
// a Ref or Codelist that carries agencyID and id is never a row.
static bool is_catalogue_row(xml_call *call, xmlNode *node) {
  return is_element_named(node, xml_name("Dataflow")) && has_nonempty_attribute(call, node, "agencyID") &&
         has_nonempty_attribute(call, node, "id");
}

static inline bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The slot of an annotation's type (its AnnotationType's trimmed text, as
// annotation_type_char() reads it), or -1. The usual single text node is
// compared in place: an R string per annotation only to compare it cost a
// fifth of a catalogue. Any other content goes through the general rule.
static int annotation_slot(xml_call *call, xmlNode *annotation) {
  xmlNode *type = first_child_element(annotation, xml_name("AnnotationType"));
  if (type == NULL) return -1;
  xmlNode *child = type->children;
  const char *text;
  size_t length;
  if (child != NULL && child->next == NULL &&
      (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
    text = child->content != NULL ? reinterpret_cast<const char *>(child->content) : "";
    length = strlen(text);
    while (length > 0 && is_blank_byte(*text)) {
      text++;
      length--;
    }
    while (length > 0 && is_blank_byte(text[length - 1])) length--;
  } else {
    text = CHAR(annotation_type_char(call, annotation));
    length = strlen(text);
  }
  for (int slot = 0; slot < ANNOTATION_SLOTS; slot++)
    if (strlen(annotation_types[slot]) == length && memcmp(text, annotation_types[slot], length) == 0) return slot;
  return -1;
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

static SEXP annotation_cell(xml_call *call, xmlNode *annotation, const xmlChar *language) {
  return annotation == NULL ? NA_STRING : annotation_value_char(call, annotation, language);
}

static void fill_row(xml_call *call, SEXP *columns, R_xlen_t row, xmlNode *dataflow, const xmlChar *language) {
  SET_STRING_ELT(columns[COL_AGENCY], row, attribute_char(call, dataflow, xml_name("agencyID"), R_BlankString));
  SET_STRING_ELT(columns[COL_DATAFLOW], row, attribute_char(call, dataflow, xml_name("id"), R_BlankString));
  SET_STRING_ELT(columns[COL_VERSION], row, attribute_char(call, dataflow, xml_name("version"), R_BlankString));
  // A dataflow without any Name is known by its id.
  SET_STRING_ELT(columns[COL_NAME], row,
                 localized_text_char(call, dataflow, xml_name("Name"), language,
                                     STRING_ELT(columns[COL_DATAFLOW], row)));
  SET_STRING_ELT(columns[COL_DESCRIPTION], row,
                 localized_text_char(call, dataflow, xml_name("Description"), language, R_BlankString));

  xmlNode *slots[ANNOTATION_SLOTS] = {NULL, NULL, NULL, NULL, NULL};
  find_annotation_slots(call, dataflow, slots);
  xmlNode *last_update = slots[SLOT_UPDATE_DATA] != NULL ? slots[SLOT_UPDATE_DATA] : slots[SLOT_LAST_UPDATE];
  SET_STRING_ELT(columns[COL_LAST_UPDATE], row, annotation_cell(call, last_update, language));
  SET_STRING_ELT(columns[COL_STRUCTURE_CHANGE], row, annotation_cell(call, slots[SLOT_UPDATE_STRUCTURE], language));
  SET_STRING_ELT(columns[COL_DATA_START], row, annotation_cell(call, slots[SLOT_OLDEST], language));
  SET_STRING_ELT(columns[COL_DATA_END], row, annotation_cell(call, slots[SLOT_LATEST], language));
}

// The candidate rows, in order: a document handle takes them from the index,
// so the cost follows the dataflows, not the size of the message; a node
// handle walks its subtree. Both passes go through the same sequence.
struct catalogue_candidates {
  bool from_index;
  xmlNode *const *entries;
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

  catalogue_candidates candidates = {is_document_handle(call->args[0]), NULL, 0, 0, start};
  if (candidates.from_index) {
    const document_owner *owner = static_cast<const document_owner *>(R_ExternalPtrAddr(call->args[0]));
    candidates.entries = owner->nodes[KIND_DATAFLOW];
    candidates.entry_count = owner->counts[KIND_DATAFLOW];
  }

  R_xlen_t rows = 0;
  for (xmlNode *node = first_candidate(&candidates); node != NULL; node = next_candidate(&candidates, node))
    rows += is_catalogue_row(call, node);

  SEXP table = PROTECT(make_string_columns(rows, CATALOGUE_COLUMNS, catalogue_names));
  SEXP columns[CATALOGUE_COLUMNS];
  for (int column = 0; column < CATALOGUE_COLUMNS; column++) columns[column] = VECTOR_ELT(table, column);

  R_xlen_t row = 0;
  for (xmlNode *node = first_candidate(&candidates); node != NULL && row < rows;
       node = next_candidate(&candidates, node)) {
    if (!is_catalogue_row(call, node)) continue;
    fill_row(call, columns, row, node, language);
    if (++row % 256 == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return table;
}
