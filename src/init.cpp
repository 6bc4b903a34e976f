// What R calls when it loads the library: the eleven .Call routines and the
// library's own helper routines (the structure extractors', the data
// reader's and the cache's digest) are registered, and they are reachable
// only through their registered symbols.
#include "quax.h"
#include "data/data.h"
#include "json/json.h"

extern "C" {

static const R_CallMethodDef call_routines[] = {
  {"quax_xml_read",        (DL_FUNC) &quax_xml_read,        2},
  {"quax_xml_find",        (DL_FUNC) &quax_xml_find,        3},
  {"quax_xml_xpath",       (DL_FUNC) &quax_xml_xpath,       3},
  {"quax_xml_attr",        (DL_FUNC) &quax_xml_attr,        3},
  {"quax_xml_text",        (DL_FUNC) &quax_xml_text,        2},
  {"quax_xml_name",        (DL_FUNC) &quax_xml_name,        1},
  {"quax_xml_localized",   (DL_FUNC) &quax_xml_localized,   4},
  {"quax_xml_ref",         (DL_FUNC) &quax_xml_ref,         1},
  {"quax_xml_annotations", (DL_FUNC) &quax_xml_annotations, 2},
  {"quax_xml_codes",       (DL_FUNC) &quax_xml_codes,       2},
  {"quax_xml_catalogue",   (DL_FUNC) &quax_xml_catalogue,   2},
  {"quax_xml_item_values", (DL_FUNC) &quax_xml_item_values, 4},
  {"quax_xml_code_rows",   (DL_FUNC) &quax_xml_code_rows,   4},
  {"quax_data_read",       (DL_FUNC) &quax_data_read,       4},
  {"quax_data_numbers",    (DL_FUNC) &quax_data_numbers,    1},
  {"quax_md5",             (DL_FUNC) &quax_md5,             1},
  {"quax_period_bounds",   (DL_FUNC) &quax_period_bounds,   3},
  {"quax_json_read",       (DL_FUNC) &quax_json_read,       4},
  {"quax_json_parse",      (DL_FUNC) &quax_json_parse,      1},
  {"quax_csv_scanner",     (DL_FUNC) &quax_csv_scanner,     0},
  {"quax_csv_scan",        (DL_FUNC) &quax_csv_scan,        3},
  {"quax_csv_crc32",       (DL_FUNC) &quax_csv_crc32,       2},
  {"quax_csv_numbers",     (DL_FUNC) &quax_csv_numbers,     1},
  {"quax_stream_copy",     (DL_FUNC) &quax_stream_copy,     3},
  {NULL, NULL, 0}
};

attribute_visible void R_init_QUAXdata(DllInfo *dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}

}  // extern "C"
