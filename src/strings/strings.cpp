// Text from the tree into R strings, and the empty named tables that the
// table-returning operations fill in place.
#include "../quax.h"

#include <climits>
#include <cstring>

// Exactly the four XML blanks: a no-break space or a form feed is content.
static inline bool is_trim_byte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

SEXP make_utf8_char(const xmlChar *text, bool trim, SEXP reuse) {
  if (text == NULL) return R_BlankString;
  const char *start = reinterpret_cast<const char *>(text);
  size_t length = strlen(start);
  if (trim) {
    while (length > 0 && is_trim_byte(static_cast<unsigned char>(*start))) {
      start++;
      length--;
    }
    while (length > 0 && is_trim_byte(static_cast<unsigned char>(start[length - 1]))) length--;
    if (length == 0) return R_BlankString;
  }
  if (length > static_cast<size_t>(INT_MAX)) Rf_error("XML string exceeds R's string length limit.");
  if (reuse != NULL && reuse != NA_STRING && static_cast<size_t>(LENGTH(reuse)) == length &&
      memcmp(CHAR(reuse), start, length) == 0)
    return reuse;
  return Rf_mkCharLenCE(start, static_cast<int>(length), CE_UTF8);
}

SEXP make_string_columns(R_xlen_t rows, int columns, const char *const *names) {
  SEXP table = PROTECT(Rf_allocVector(VECSXP, columns));
  SEXP column_names = PROTECT(Rf_allocVector(STRSXP, columns));
  for (int i = 0; i < columns; i++) {
    SET_VECTOR_ELT(table, i, Rf_allocVector(STRSXP, rows));
    SET_STRING_ELT(column_names, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(table, R_NamesSymbol, column_names);
  UNPROTECT(2);
  return table;
}
