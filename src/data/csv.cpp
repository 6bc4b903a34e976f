// SDMX-CSV as written, looked at once before fread() reads it. fread()
// takes a file's quoting as it finds it: it leaves "" inside a quoted field
// as two quotes and reads a quoted empty field as "", keeps bytes that are
// not UTF-8 in strings it marks UTF-8, drops NUL bytes without a word, and
// gives a row with more fields than the header new columns (or drops it as
// a footer). This pass reads the bytes by RFC 4180 and stops at the first
// such fault with its line, so that the R side refuses the file, and says
// which columns hold escaped quotes or quoted empty fields, so that only
// those are mended after the read. It also takes the header (without a
// byte-order mark) and the field separator from it.
//
// The bytes come in pieces from R (a file or a decompressing connection
// read a megabyte at a time, or raw bytes and a string at once), so the
// scan's state lives in R vectors: a scanner is a list of its state, the
// header's bytes, one byte of marks a column, and the first bytes until
// they show the separator. Nothing is allocated outside R, so an error or
// an interrupt between two pieces leaves nothing behind, and no finalizer
// ties the scanner to this library.
#include "data.h"

#include <cstring>

enum csv_fault { CSV_FINE = 0, CSV_NUL = 1, CSV_NOT_UTF8 = 2, CSV_TOO_MANY_FIELDS = 3, CSV_OPEN_QUOTE = 4 };
enum csv_quote { OUTSIDE = 0, INSIDE = 1, QUOTE_SEEN = 2 };  // QUOTE_SEEN: a quote inside, an end or half of ""
enum csv_mark { MARK_ESCAPED = 1, MARK_QUOTED_EMPTY = 2 };

const uint32_t csv_magic = 0x43535631u;

struct csv_state {
  uint32_t magic;
  char separator;          // 0 until the first bytes say
  bool started;            // past a byte-order mark, if any
  int quote;
  bool field_quoted;
  bool field_empty;        // no content yet in this field
  bool record_empty;       // no byte yet in this record
  bool pending_cr;         // a "\r" outside quotes: a line end if "\n" follows
  uint64_t line;           // from 1
  uint64_t quote_line;     // where the open quoted field began
  uint64_t field;          // the current field's index in its record
  uint64_t records;        // records ended, the header's included
  uint64_t columns;        // the header's fields
  uint64_t header_length;  // bytes of the header buffer in use
  int fault;
  uint64_t fault_line;
  uint64_t fault_fields;
  int utf8_need;           // continuation bytes still due, and the range of the next
  unsigned char utf8_low;
  unsigned char utf8_high;
  unsigned char start[3];  // the first bytes, while fewer than three came
  int start_length;
  bool look_quoted;        // the look for the separator: in quotes, in brackets
  bool look_bracket;
  uint64_t held_length;    // bytes held until the separator is known
  // Bytes that are content and nothing else, outside quotes and inside.
  bool plain_outside[256];
  bool plain_inside[256];
};

static csv_state *state_of(SEXP scanner) {
  if (TYPEOF(scanner) != VECSXP || XLENGTH(scanner) != 4 || TYPEOF(VECTOR_ELT(scanner, 0)) != RAWSXP ||
      XLENGTH(VECTOR_ELT(scanner, 0)) != static_cast<R_xlen_t>(sizeof(csv_state)))
    Rf_error("`scanner` must be a CSV scanner.");
  csv_state *state = reinterpret_cast<csv_state *>(RAW(VECTOR_ELT(scanner, 0)));
  if (state->magic != csv_magic) Rf_error("`scanner` must be a CSV scanner.");
  return state;
}

// Appends a byte of the header, growing its buffer (an R vector) as needed.
static void header_byte(SEXP scanner, csv_state *state, unsigned char byte) {
  SEXP buffer = VECTOR_ELT(scanner, 1);
  R_xlen_t capacity = XLENGTH(buffer);
  if (static_cast<R_xlen_t>(state->header_length) == capacity) {
    SEXP larger = PROTECT(Rf_allocVector(RAWSXP, capacity * 2));
    memcpy(RAW(larger), RAW(buffer), static_cast<size_t>(capacity));
    SET_VECTOR_ELT(scanner, 1, larger);
    UNPROTECT(1);
    buffer = larger;
  }
  RAW(buffer)[state->header_length++] = byte;
}

static void fault(csv_state *state, int kind, uint64_t line) {
  if (state->fault != CSV_FINE) return;
  state->fault = kind;
  state->fault_line = line;
}

// Whether the scan goes on: no fault yet, or a row with too many fields
// whose fields are still being counted to its end.
static bool scanning(const csv_state *state) {
  return state->fault == CSV_FINE || (state->fault == CSV_TOO_MANY_FIELDS && state->fault_fields == 0);
}

static void content(SEXP scanner, csv_state *state, unsigned char byte) {
  state->field_empty = false;
  state->record_empty = false;
  if (state->records == 0) header_byte(scanner, state, byte);
}

static void mark(SEXP scanner, csv_state *state, int what) {
  if (state->records == 0 || state->field >= state->columns) return;
  RAW(VECTOR_ELT(scanner, 2))[state->field] |= static_cast<Rbyte>(what);
}

static void end_field(SEXP scanner, csv_state *state) {
  if (state->field_quoted && state->field_empty) mark(scanner, state, MARK_QUOTED_EMPTY);
  // Header fields end with a NUL, which no field holds.
  if (state->records == 0) header_byte(scanner, state, 0);
  state->field++;
  state->field_quoted = false;
  state->field_empty = true;
}

// A separator: the field ends and another begins, which a row may not have
// beyond the header's.
static void next_field(SEXP scanner, csv_state *state) {
  end_field(scanner, state);
  if (state->records > 0 && state->field == state->columns) fault(state, CSV_TOO_MANY_FIELDS, state->line);
}

static void end_record(SEXP scanner, csv_state *state) {
  // A blank line is no record.
  if (state->record_empty && state->field == 0) return;
  end_field(scanner, state);
  if (state->records == 0) {
    state->columns = state->field;
    SEXP marks = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(state->columns)));
    memset(RAW(marks), 0, static_cast<size_t>(state->columns));
    SET_VECTOR_ELT(scanner, 2, marks);
    UNPROTECT(1);
  }
  if (state->fault == CSV_TOO_MANY_FIELDS && state->fault_fields == 0) state->fault_fields = state->field;
  state->records++;
  state->field = 0;
  state->record_empty = true;
}

// Whether the byte continues valid UTF-8, as R's validUTF8() has it: no
// overlong forms, no surrogates, nothing past U+10FFFF.
static bool utf8_ok(csv_state *state, unsigned char c) {
  if (state->utf8_need > 0) {
    if (c < state->utf8_low || c > state->utf8_high) return false;
    state->utf8_need--;
    state->utf8_low = 0x80;
    state->utf8_high = 0xBF;
    return true;
  }
  if (c < 0x80) return true;
  state->utf8_low = 0x80;
  state->utf8_high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    state->utf8_need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    state->utf8_need = 2;
    if (c == 0xE0) state->utf8_low = 0xA0;
    if (c == 0xED) state->utf8_high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    state->utf8_need = 3;
    if (c == 0xF0) state->utf8_low = 0x90;
    if (c == 0xF4) state->utf8_high = 0x8F;
  } else {
    return false;
  }
  return true;
}

// Bytes that are content and nothing else: ASCII but controls, quotes and
// (outside quotes) the separator.
static void set_separator(csv_state *state, char separator) {
  state->separator = separator;
  for (int c = 0; c < 256; c++) {
    state->plain_inside[c] = c >= 0x20 && c < 0x80 && c != '"';
    state->plain_outside[c] = state->plain_inside[c] && c != static_cast<unsigned char>(separator);
  }
}

// The common case at full speed, once the header is read: a row's plain
// bytes and the separators that end its unquoted fields. Gives where a byte
// needs the full look of scan_bytes().
static size_t scan_plain(csv_state *state, const unsigned char *bytes, size_t i, size_t length) {
  size_t from = i;
  if (state->quote == INSIDE) {
    while (i < length && state->plain_inside[bytes[i]]) i++;
    if (i > from) state->field_empty = false;
    return i;
  }
  const unsigned char separator = static_cast<unsigned char>(state->separator);
  bool empty = state->field_empty;
  uint64_t field = state->field;
  for (; i < length; i++) {
    unsigned char c = bytes[i];
    if (state->plain_outside[c]) {
      empty = false;
      continue;
    }
    // A quoted field's end, or one field too many, takes the full look.
    if (c != separator || (field == state->field && state->field_quoted) || field + 1 == state->columns) break;
    field++;
    empty = true;
  }
  if (i > from) state->record_empty = false;
  if (field != state->field) state->field_quoted = false;
  state->field = field;
  state->field_empty = empty;
  return i;
}

static void scan_bytes(SEXP scanner, csv_state *state, const unsigned char *bytes, size_t length) {
  uint64_t visits = 0;
  for (size_t i = 0; i < length && scanning(state); i++) {
    if ((++visits & 0xFFFFF) == 0) R_CheckUserInterrupt();
    if (state->records > 0 && state->utf8_need == 0 && state->quote != QUOTE_SEEN && !state->pending_cr) {
      i = scan_plain(state, bytes, i, length);
      if (i == length) break;
    }
    unsigned char c = bytes[i];
    if (!utf8_ok(state, c)) {
      fault(state, CSV_NOT_UTF8, state->line);
      break;
    }
    if (c == 0) {
      fault(state, CSV_NUL, state->line);
      break;
    }
    if (state->quote == INSIDE) {
      if (c == '"') {
        state->quote = QUOTE_SEEN;
      } else {
        if (c == '\n') state->line++;
        content(scanner, state, c);
      }
      continue;
    }
    if (state->quote == QUOTE_SEEN) {
      if (c == '"') {
        content(scanner, state, c);
        mark(scanner, state, MARK_ESCAPED);
        state->quote = INSIDE;
        continue;
      }
      // The field's closing quote; what follows is read as outside quotes
      // (anything but a separator or a line end is kept as content).
      state->quote = OUTSIDE;
    }
    if (state->pending_cr) {
      state->pending_cr = false;
      if (c != '\n') content(scanner, state, '\r');
    }
    if (c == static_cast<unsigned char>(state->separator)) {
      next_field(scanner, state);
    } else if (c == '\n') {
      end_record(scanner, state);
      state->line++;
    } else if (c == '\r') {
      state->pending_cr = true;
    } else if (c == '"' && state->field_empty && !state->field_quoted) {
      state->quote = INSIDE;
      state->field_quoted = true;
      state->record_empty = false;
      state->quote_line = state->line;
    } else {
      content(scanner, state, c);
    }
  }
}

// The separator: the first of those SDMX-CSV allows in the header line,
// outside quotes and outside a sub-field separator in brackets
// ("STRUCTURE[;]"); a comma for a header line without any. 0 while the
// bytes so far do not tell; the look goes on with the next ones.
static char look_for_separator(csv_state *state, const unsigned char *bytes, size_t length) {
  for (size_t i = 0; i < length; i++) {
    unsigned char c = bytes[i];
    if (state->look_quoted) {
      state->look_quoted = c != '"';
    } else if (c == '"') {
      state->look_quoted = true;
    } else if (c == '[') {
      state->look_bracket = true;
    } else if (c == ']') {
      state->look_bracket = false;
    } else if (c == '\n' || c == '\r') {
      return ',';
    } else if (!state->look_bracket && (c == ',' || c == ';' || c == '\t' || c == '|')) {
      return static_cast<char>(c);
    }
  }
  return 0;
}

// Keeps bytes (in the scanner's fourth element, an R vector that grows)
// until the separator is known.
static void hold(SEXP scanner, csv_state *state, const unsigned char *bytes, size_t length) {
  SEXP held = VECTOR_ELT(scanner, 3);
  size_t capacity = static_cast<size_t>(XLENGTH(held));
  if (state->held_length + length > capacity) {
    size_t wanted = capacity == 0 ? 4096 : capacity;
    while (wanted < state->held_length + length) wanted *= 2;
    SEXP larger = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(wanted)));
    if (state->held_length > 0) memcpy(RAW(larger), RAW(held), static_cast<size_t>(state->held_length));
    SET_VECTOR_ELT(scanner, 3, larger);
    UNPROTECT(1);
    held = larger;
  }
  if (length > 0) memcpy(RAW(held) + state->held_length, bytes, length);
  state->held_length += length;
}

// Scans what was held, once the separator is known.
static void release_held(SEXP scanner, csv_state *state, char separator) {
  set_separator(state, separator);
  scan_bytes(scanner, state, RAW(VECTOR_ELT(scanner, 3)), static_cast<size_t>(state->held_length));
  state->held_length = 0;
  SET_VECTOR_ELT(scanner, 3, Rf_allocVector(RAWSXP, 0));
}

// The bytes once the first ones say whether a byte-order mark comes first
// and the header says which separator it uses.
static void feed(SEXP scanner, csv_state *state, const unsigned char *bytes, size_t length) {
  if (!state->started) {
    static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    while (length > 0 && state->start_length < 3 && bytes[0] == bom[state->start_length]) {
      state->start[state->start_length++] = bytes[0];
      bytes++;
      length--;
    }
    if (state->start_length < 3 && length == 0) return;  // maybe a mark, cut by the piece
    state->started = true;
    // The start of a mark that was none is content after all.
    if (state->start_length < 3) hold(scanner, state, state->start, static_cast<size_t>(state->start_length));
  }
  if (state->separator == 0) {
    char separator = look_for_separator(state, bytes, length);
    hold(scanner, state, bytes, length);
    if (separator != 0) release_held(scanner, state, separator);
    return;
  }
  scan_bytes(scanner, state, bytes, length);
}

static void finish(SEXP scanner, csv_state *state) {
  if (!state->started) {
    state->started = true;
    if (state->start_length < 3) hold(scanner, state, state->start, static_cast<size_t>(state->start_length));
  }
  if (state->separator == 0) release_held(scanner, state, ',');
  if (!scanning(state)) return;
  if (state->utf8_need > 0) fault(state, CSV_NOT_UTF8, state->line);
  if (state->quote == INSIDE) fault(state, CSV_OPEN_QUOTE, state->quote_line);
  if (!scanning(state)) return;
  state->quote = OUTSIDE;
  state->pending_cr = false;
  end_record(scanner, state);
}

static SEXP scan_result(SEXP scanner, csv_state *state) {
  static const char *const names[] = {"separator", "header", "escaped", "quoted_empty", "rows",
                                      "fault", "line", "fields", "columns"};
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 9));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, 9));
  for (int i = 0; i < 9; i++) SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  Rf_setAttrib(result, R_NamesSymbol, labels);
  char separator[2] = {state->separator, '\0'};
  SET_VECTOR_ELT(result, 0, Rf_mkString(separator));
  R_xlen_t columns = state->fault == CSV_FINE ? static_cast<R_xlen_t>(state->columns) : 0;
  SEXP header = PROTECT(Rf_allocVector(STRSXP, columns));
  SEXP escaped = PROTECT(Rf_allocVector(LGLSXP, columns));
  SEXP quoted_empty = PROTECT(Rf_allocVector(LGLSXP, columns));
  const char *bytes = reinterpret_cast<const char *>(RAW(VECTOR_ELT(scanner, 1)));
  const Rbyte *marks = columns > 0 ? RAW(VECTOR_ELT(scanner, 2)) : NULL;
  size_t at = 0;
  for (R_xlen_t i = 0; i < columns; i++) {
    size_t field_length = strlen(bytes + at);
    SET_STRING_ELT(header, i, Rf_mkCharLenCE(bytes + at, static_cast<int>(field_length), CE_UTF8));
    at += field_length + 1;
    LOGICAL(escaped)[i] = (marks[i] & MARK_ESCAPED) != 0;
    LOGICAL(quoted_empty)[i] = (marks[i] & MARK_QUOTED_EMPTY) != 0;
  }
  SET_VECTOR_ELT(result, 1, header);
  SET_VECTOR_ELT(result, 2, escaped);
  SET_VECTOR_ELT(result, 3, quoted_empty);
  SET_VECTOR_ELT(result, 4, Rf_ScalarReal(state->records > 0 ? static_cast<double>(state->records - 1) : 0));
  SET_VECTOR_ELT(result, 5, Rf_ScalarInteger(state->fault));
  SET_VECTOR_ELT(result, 6, Rf_ScalarReal(static_cast<double>(state->fault_line)));
  SET_VECTOR_ELT(result, 7, Rf_ScalarReal(static_cast<double>(state->fault_fields)));
  SET_VECTOR_ELT(result, 8, Rf_ScalarReal(static_cast<double>(state->columns)));
  UNPROTECT(5);
  return result;
}

// CRC-32 (the one gzip writes), by the table of the reflected polynomial.
static uint32_t crc_table[256];
static void make_crc_table(void) {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

extern "C" {

// A new scanner: its state, the header's bytes, the columns' marks, the
// bytes held until the separator is known.
SEXP quax_csv_scanner(void) {
  SEXP scanner = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP state_bytes = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(sizeof(csv_state)));
  SET_VECTOR_ELT(scanner, 0, state_bytes);
  memset(RAW(state_bytes), 0, sizeof(csv_state));
  csv_state *state = reinterpret_cast<csv_state *>(RAW(state_bytes));
  state->magic = csv_magic;
  state->line = 1;
  state->field_empty = true;
  state->record_empty = true;
  SET_VECTOR_ELT(scanner, 1, Rf_allocVector(RAWSXP, 4096));
  SET_VECTOR_ELT(scanner, 2, Rf_allocVector(RAWSXP, 0));
  SET_VECTOR_ELT(scanner, 3, Rf_allocVector(RAWSXP, 0));
  UNPROTECT(1);
  return scanner;
}

// Feeds `bytes` (raw, or one string's bytes) to the scanner. With `end`,
// the input is over: gives what the scan found. Otherwise TRUE while the
// bytes are fine so far, FALSE once a fault was found (nothing more needs
// to be read).
SEXP quax_csv_scan(SEXP scanner, SEXP bytes, SEXP end) {
  csv_state *state = state_of(scanner);
  const unsigned char *data = NULL;
  size_t length = 0;
  if (TYPEOF(bytes) == RAWSXP) {
    data = RAW(bytes);
    length = static_cast<size_t>(XLENGTH(bytes));
  } else if (TYPEOF(bytes) == STRSXP && XLENGTH(bytes) == 1 && STRING_ELT(bytes, 0) != NA_STRING) {
    data = reinterpret_cast<const unsigned char *>(CHAR(STRING_ELT(bytes, 0)));
    length = static_cast<size_t>(LENGTH(STRING_ELT(bytes, 0)));
  } else {
    Rf_error("`bytes` must be a raw vector or one string.");
  }
  if (TYPEOF(end) != LGLSXP || XLENGTH(end) != 1 || LOGICAL(end)[0] == NA_LOGICAL)
    Rf_error("`end` must be TRUE or FALSE.");
  if (scanning(state)) feed(scanner, state, data, length);
  if (!LOGICAL(end)[0]) return Rf_ScalarLogical(scanning(state));
  finish(scanner, state);
  return scan_result(scanner, state);
}

// The CRC-32 of `bytes` continued from `crc` (a double; 0 to start).
SEXP quax_csv_crc32(SEXP bytes, SEXP crc) {
  if (TYPEOF(bytes) != RAWSXP) Rf_error("`bytes` must be a raw vector.");
  if (TYPEOF(crc) != REALSXP || XLENGTH(crc) != 1) Rf_error("`crc` must be one number.");
  if (crc_table[1] == 0) make_crc_table();
  uint32_t c = ~static_cast<uint32_t>(REAL(crc)[0]);
  const Rbyte *data = RAW(bytes);
  R_xlen_t length = XLENGTH(bytes);
  for (R_xlen_t i = 0; i < length; i++) c = crc_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return Rf_ScalarReal(static_cast<double>(~c));
}

}  // extern "C"
