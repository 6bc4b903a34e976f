// Internal header of the QUAXdata native library: the per-call record, the
// document owner, the structure kinds and the functions the source files share.
#ifndef QUAX_H
#define QUAX_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xmlerror.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <type_traits>

// Operation codes, one per routine.
enum : uint32_t {
  OP_READ = 0,
  OP_FIND = 1,
  OP_XPATH = 2,
  OP_ATTR = 3,
  OP_TEXT = 4,
  OP_NAME = 5,
  OP_LOCALIZED = 6,
  OP_REF = 7,
  OP_ANNOTATIONS = 8,
  OP_CODES = 9,
  OP_CATALOGUE = 10,
  OP_ITEM_VALUES = 11,
  OP_CODE_ROWS = 12
};

// The five indexed element names, in index order.
enum structure_kind {
  KIND_DATAFLOW = 0,
  KIND_CODELIST = 1,
  KIND_CONCEPT_SCHEME = 2,
  KIND_DATA_STRUCTURE = 3,
  KIND_CONTENT_CONSTRAINT = 4,
  STRUCTURE_KIND_COUNT = 5
};
extern const char *const structure_kind_names[STRUCTURE_KIND_COUNT];

// Returns the kind whose name equals `name` byte for byte, or -1.
int structure_kind_of(const xmlChar *name);

// The annotation types the catalogue reads, one slot each, in the order
// the types are searched.
enum catalogue_annotation {
  SLOT_UPDATE_DATA, SLOT_LAST_UPDATE, SLOT_UPDATE_STRUCTURE, SLOT_OLDEST, SLOT_LATEST, ANNOTATION_SLOTS
};

// What the parser found below an indexed Dataflow when it closed it: the
// first annotation of each slot's type and, when that annotation's value is
// its title and the title one text, that text (else NULL: the value is read
// by the general rule, in the wanted language). `known` is false when the
// catalogue must look itself: a Dataflow with another inside it, or an
// annotation type that is more than one text.
//
// With them, while the subtree was in the cache, the rest of a row: the raw
// values of agencyID, id and version (NULL when absent) when `identity` is
// set (each one text or none), and the Name and Description children with
// their raw languages (NULL without one) when `texts` is set (at most
// fact_texts of each, each language one text or none). A catalogue reads
// only the chosen texts then, not every child and attribute again, cold.
const int fact_texts = 4;
struct localized_facts {
  int count;
  xmlNode *nodes[fact_texts];
  const xmlChar *languages[fact_texts];
  const xmlChar *texts[fact_texts];  // the node's one text or CDATA child's content, else NULL
};
struct dataflow_facts {
  xmlNode *annotations[ANNOTATION_SLOTS];
  const xmlChar *titles[ANNOTATION_SLOTS];
  bool known;
  bool identity;
  bool texts;
  const xmlChar *agency;
  const xmlChar *id;
  const xmlChar *version;
  localized_facts names;
  localized_facts descriptions;
};

// A parsed document and its structure index; owned by one document handle.
// `items` counts the root, the nodes below it and their attributes and
// namespace declarations: one pass over the document, the unit XPath costs
// are bounded in. The index is filled as the parser builds the tree, so each
// kind's list has room (`capacities`) for more than it holds.
struct document_owner {
  xmlDoc *doc;
  xmlNode **nodes[STRUCTURE_KIND_COUNT];
  dataflow_facts *facts;      // one per Dataflow entry, with the same capacity
  R_xlen_t counts[STRUCTURE_KIND_COUNT];
  R_xlen_t capacities[STRUCTURE_KIND_COUNT];
  uint64_t items;
};

// Where the bytes of a read come from. Every source goes through the same
// read callback, so the same bytes meet the same parser whatever their source.
enum input_kind { INPUT_MEMORY = 0, INPUT_FILE = 1, INPUT_CONNECTION = 2 };

// Why libxml2 was stopped before it was done: nothing, a user interrupt, or
// an R error (a time limit, a failed read from a connection, the input limit)
// whose message is kept to be raised once libxml2 has let go.
enum read_stop { STOP_NONE = 0, STOP_INTERRUPT = 1, STOP_ERROR = 2 };

// Bytes a read takes between two looks for an interrupt: a fraction of a
// second of parsing at the slowest rates seen, and rare enough to cost nothing.
const uint64_t input_poll_interval = static_cast<uint64_t>(4) << 20;

struct xml_call;

// What the tree builder's handlers use during a parse (the parser's
// `_private`): the index they fill and what went wrong.
struct parse_state {
  document_owner *owner;
  bool index_failed;
  char parse_error[512];      // the first error the parser reported
};

// One parse. It runs on R's thread, where the read callback looks for an
// interrupt itself, unless the input holds a run of bytes without a tag end
// long enough to cost libxml2 seconds out of reach of any look (a start tag
// with many thousand attributes); then it starts again on a worker thread
// that never calls R while R's thread watches it (src/read/input.cpp). Until
// a worker is `done` it owns everything here but the fields both threads use,
// which are guarded by `lock`; after that R's thread owns it all, unless it
// left the parse (`abandoned`), and then the worker frees it. Allocated with
// new: it holds the lock and the thread.
struct parse_job {
  parse_state state;
  xmlParserCtxt *parser;
  xmlDoc *doc;
  int options;
  int kind;
  const char *bytes;          // memory: R's storage, read under the lock while watched
  size_t length;
  size_t position;
  FILE *file;                 // file: closed by the parser's close callback
  unsigned char *chunk;       // connection: the bytes R's thread handed over
  size_t chunk_length;
  size_t chunk_position;
  bool chunk_wanted;
  bool chunk_end;
  uint64_t delivered;         // bytes handed to the parser so far
  uint64_t next_poll;         // on R's thread: delivered count of the next look
  uint64_t polls_due;         // on a worker: looks owed for the input taken
  size_t since_tag_end;       // bytes since the last ">" (on R's thread)
  xml_call *call;             // on R's thread: the call, for its looks and reads
  bool on_worker;
  bool wants_worker;
  // Bytes that are not XML (the JSON reader gathers them whole): no tag
  // ends to watch, so no move to a worker.
  bool raw_bytes;
  bool stop_requested;
  bool too_large;
  bool done;
  bool abandoned;
  // A streaming reader's own state (the data reader's), which its handlers
  // reach through the parser's `_private`. It belongs to the job, so a left
  // worker still has it: freed with the job, and put back to its start
  // (false when that fails) when the parse starts again. Neither calls R.
  void *reader;
  bool (*reset_reader)(void *reader);
  void (*free_reader)(void *reader);
  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;
};

// R's side of a read from an R connection (a compressed file).
struct read_input {
  SEXP connection;
  SEXP chunk_holder;          // a protected list: the current chunk, the connection, the path
};

// The per-call record. Every resource an operation takes is written into its
// slot in the step that acquires it, so release_call frees whatever an R error
// or interrupt leaves behind.
struct xml_call {
  SEXP args[4];
  uint32_t op;
  xmlChar *attr_text;
  xmlXPathContext *xpath_ctx;
  xmlXPathObject *xpath_result;
  parse_job *job;
  document_owner *owner;
  read_input input;
  int stop;
  char stop_message[512];
};
// R errors long-jump over the frames that hold the record.
static_assert(std::is_trivially_destructible<xml_call>::value,
              "xml_call must survive a long jump");

// The eleven exported .Call routines.
extern "C" {
attribute_visible SEXP quax_xml_read(SEXP source, SEXP is_file);
attribute_visible SEXP quax_xml_find(SEXP node, SEXP name, SEXP children_only);
attribute_visible SEXP quax_xml_xpath(SEXP node, SEXP path, SEXP first);
attribute_visible SEXP quax_xml_attr(SEXP node, SEXP name, SEXP default_value);
attribute_visible SEXP quax_xml_text(SEXP node, SEXP default_value);
attribute_visible SEXP quax_xml_name(SEXP node);
attribute_visible SEXP quax_xml_localized(SEXP node, SEXP name, SEXP language, SEXP fallback);
attribute_visible SEXP quax_xml_ref(SEXP node);
attribute_visible SEXP quax_xml_annotations(SEXP node, SEXP language);
attribute_visible SEXP quax_xml_codes(SEXP node, SEXP language);
attribute_visible SEXP quax_xml_catalogue(SEXP node, SEXP language);
}
// Registered with R but not exported: the library's own helper routines.
extern "C" SEXP quax_xml_item_values(SEXP node, SEXP item, SEXP path, SEXP attribute);
extern "C" SEXP quax_xml_code_rows(SEXP node, SEXP language, SEXP path, SEXP attribute);
extern "C" SEXP quax_md5(SEXP bytes);
// SDMX time periods as days or seconds (period/period.cpp).
extern "C" SEXP quax_period_bounds(SEXP x, SEXP year_start, SEXP sides);
// A pipe, FIFO or character device copied once into a file (read/stream.cpp).
extern "C" SEXP quax_stream_copy(SEXP path, SEXP target, SEXP limit);

// The operation runner, its clean-up and the argument checks.
SEXP run_operation(void *data);
void release_call(void *data, Rboolean jump);
int check_flag(SEXP value, const char *name);
const char *check_string(SEXP value, const char *name);

// Handles.
void free_document_owner(document_owner *owner);
void finalize_document(SEXP handle);
void keep_library_mapped(void);
SEXP document_handle_of(SEXP x);
xmlNode *node_of(SEXP x);
SEXP make_node_handle(xmlNode *node, SEXP document_handle);
bool is_document_handle(SEXP x);

// Strings and tables.
// `reuse`, when given, is a string made here before (say, the previous row's
// of a column): it is returned as it is when its bytes are the text's, which
// spares a search of R's global string cache and gives the same string.
SEXP make_utf8_char(const xmlChar *text, bool trim, SEXP reuse = NULL);
SEXP make_string_columns(R_xlen_t rows, int columns, const char *const *names);

// libxml2 diagnostics. Process-wide handlers other packages install must
// neither see our diagnostics nor be left changed.
struct saved_error_handlers {
  xmlGenericErrorFunc generic;
  void *generic_context;
  xmlStructuredErrorFunc structured;
  void *structured_context;
};
#if LIBXML_VERSION >= 21200
typedef const xmlError *libxml_error_ptr;  // the handler's error became const in 2.12
#else
typedef xmlErrorPtr libxml_error_ptr;
#endif
extern "C" void ignore_structured_error(void *user_data, libxml_error_ptr error);
saved_error_handlers mute_global_error_handlers(void);
void restore_global_error_handlers(const saved_error_handlers *saved);

// Reading: the parse job, its sources, and the look for a pending interrupt.
const char *string_bytes(SEXP source, bool *marked);
const char *set_job_source(parse_job *job, SEXP source, int is_file, bool *marked);
void open_source_file(xml_call *call, SEXP source, const char *utf8_path);
bool poll_for_stop(xml_call *call);
void record_stop(xml_call *call, int stop, const char *message);
void raise_stop(xml_call *call);
parse_job *new_parse_job(void);
void free_parse_job(parse_job *job);
void release_parse_job(parse_job *job);
void run_parse(xml_call *call, parse_job *job);
void restart_input(xml_call *call, parse_job *job);
void open_input_file(xml_call *call, const char *utf8_path, const char *native_path);
bool is_compressed_file(FILE *file);
void open_input_connection(xml_call *call, SEXP path, const char *native_path);
void close_input_connection(xml_call *call);
// The read callback every source goes through: up to `length` bytes into
// `buffer`; 0 at the end, -1 when the read stops (see the job's fields).
extern "C" int input_read_callback(void *context, char *buffer, int length);
#if LIBXML_VERSION < 21200
extern "C" void start_element_in_batches(void *context, const xmlChar *localname, const xmlChar *prefix,
                                         const xmlChar *uri, int namespace_count, const xmlChar **namespaces,
                                         int attribute_count, int defaulted_count, const xmlChar **attributes);
#endif

// Operation bodies.
SEXP read_document(xml_call *call);
void install_index_handlers(xmlSAXHandler *sax);
SEXP find_elements(xml_call *call);
SEXP select_xpath(xml_call *call);
SEXP attr_or_text_values(xml_call *call, bool attribute_mode);
SEXP element_name(xml_call *call);
SEXP localized_value(xml_call *call);
SEXP annotation_values(xml_call *call);
SEXP reference_table(xml_call *call);
SEXP code_table(xml_call *call);
SEXP item_path_values(xml_call *call);
SEXP code_table_with_parents(xml_call *call);
SEXP dataflow_catalogue(xml_call *call);
// The names the parser's side of the catalogue looks for, as the parser's
// dictionary holds them (NULL while no element has the name): a tree the
// parser builds names its elements with these very pointers, so a name is
// compared by its pointer.
struct annotation_names {
  const xmlChar *annotation;
  const xmlChar *type;
  const xmlChar *title;
  const xmlChar *agency;
  const xmlChar *id;
  const xmlChar *version;
  const xmlChar *name;
  const xmlChar *description;
  const xmlChar *lang;
};
bool find_dataflow_facts(xmlNode *dataflow, const annotation_names *names, dataflow_facts *facts);

// Value rules shared by the queries and the SDMX extractors.
const xmlChar *attribute_text(xml_call *call, xmlNode *element, const xmlChar *name);
SEXP attribute_char(xml_call *call, xmlNode *element, const xmlChar *name, SEXP default_value,
                    SEXP reuse = NULL);
SEXP node_text_char(xml_call *call, xmlNode *node, SEXP default_value, SEXP reuse = NULL);
void release_attr_text(xml_call *call);
xmlNode *first_child_element(xmlNode *parent, const xmlChar *name);
bool is_element_named(const xmlNode *node, const xmlChar *name);

// SDMX language and annotation rules.
bool has_language(xml_call *call, xmlNode *element, const xmlChar *language);
SEXP localized_text_char(xml_call *call, xmlNode *parent, const xmlChar *name,
                         const xmlChar *language, SEXP default_value, SEXP reuse = NULL);
SEXP annotation_value_char(xml_call *call, xmlNode *annotation, const xmlChar *language,
                           SEXP reuse = NULL);
SEXP annotation_type_char(xml_call *call, xmlNode *annotation);

// libxml2 keeps names and text as unsigned bytes.
inline const xmlChar *xml_name(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

// The descendant walk: the node after `node` in document order below `start`,
// or NULL once the subtree is done. It follows the first-child, next-sibling and
// parent links only, so it needs no stack whatever the depth.
inline xmlNode *walk_next(xmlNode *node, const xmlNode *start) {
  if (node->children != NULL) return node->children;
  for (;;) {
    if (node == start) return NULL;
    if (node->next != NULL) return node->next;
    node = node->parent;
  }
}

// Counts one node of a walk and looks for a user interrupt every 16,384
// nodes: often enough to answer within a fraction of a second, rarely enough
// to cost nothing. Only for frames that may long-jump.
inline void count_visit(uint64_t *visits) {
  if (++*visits % 16384 == 0) R_CheckUserInterrupt();
}

#endif
