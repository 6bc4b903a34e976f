// Numbers as SDMX writes them: the xs:double lexical form (decimal or
// scientific, INF, -INF, +INF, NaN), blanks around it allowed. The text is
// checked against that form here, and only then converted, so that no
// reader's own extensions (hexadecimal, "infinity", a locale's decimal
// comma) ever make a number of text that is none.
//
// The conversion must be correctly rounded and must not depend on the
// locale. std::from_chars for double is both; libstdc++ has it from GCC 11,
// which the library's feature macro says. Elsewhere strtod runs under a "C"
// locale object made once, which is correctly rounded with glibc and the
// BSD and macOS C libraries.
#include "data.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define QUAX_FROM_CHARS 1
#else
#define QUAX_FROM_CHARS 0
#include <clocale>
#ifdef _WIN32
#define quax_locale_t _locale_t
#else
#include <locale.h>
#if defined(__APPLE__) || defined(__FreeBSD__)
#include <xlocale.h>
#endif
#define quax_locale_t locale_t
#endif
#endif

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static bool same_text(const char *text, size_t length, const char *word) {
  size_t i = 0;
  for (; i < length; i++)
    if (word[i] == '\0' || word[i] != text[i]) return false;
  return word[i] == '\0';
}

// True when text[0, length) is a decimal or scientific number of the
// lexical form (sign, digits with at most one point and at least one digit,
// an optional exponent with digits).
static bool is_decimal_form(const char *text, size_t length) {
  size_t i = 0;
  if (i < length && (text[i] == '+' || text[i] == '-')) i++;
  size_t digits = 0;
  while (i < length && is_digit(text[i])) i++, digits++;
  if (i < length && text[i] == '.') {
    i++;
    while (i < length && is_digit(text[i])) i++, digits++;
  }
  if (digits == 0) return false;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < length && (text[i] == '+' || text[i] == '-')) i++;
    size_t exponent = 0;
    while (i < length && is_digit(text[i])) i++, exponent++;
    if (exponent == 0) return false;
  }
  return i == length;
}

static double convert(const char *text, size_t length) {
  // Neither converter takes a leading "+".
  if (text[0] == '+') {
    text++;
    length--;
  }
#if QUAX_FROM_CHARS
  double value = 0;
  std::from_chars_result result = std::from_chars(text, text + length, value, std::chars_format::general);
  // Out of range: from_chars leaves the value alone; the form says which way.
  if (result.ec == std::errc::result_out_of_range) {
    bool negative = text[0] == '-';
    bool tiny = false;
    for (size_t i = 0; i < length; i++) {
      if (text[i] == 'e' || text[i] == 'E') {
        tiny = text[i + 1] == '-';
        break;
      }
    }
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
#else
  // strtod needs a terminated string; numbers longer than the buffer are
  // copied to the heap.
  static quax_locale_t c_locale = 0;
#ifdef _WIN32
  if (c_locale == 0) c_locale = _create_locale(LC_NUMERIC, "C");
#else
  if (c_locale == 0) c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t) 0);
#endif
  char small[128];
  char *copy = length < sizeof small ? small : static_cast<char *>(malloc(length + 1));
  if (copy == NULL) return NA_REAL;
  memcpy(copy, text, length);
  copy[length] = '\0';
#ifdef _WIN32
  double value = _strtod_l(copy, NULL, c_locale);
#else
  double value = strtod_l(copy, NULL, c_locale);
#endif
  if (copy != small) free(copy);
  return value;
#endif
}

int parse_xs_double(const char *text, size_t length, double *value) {
  while (length > 0 && is_blank(text[0])) text++, length--;
  while (length > 0 && is_blank(text[length - 1])) length--;
  if (length == 0 || same_text(text, length, "NaN")) return 0;
  if (same_text(text, length, "INF") || same_text(text, length, "+INF")) {
    *value = R_PosInf;
    return 1;
  }
  if (same_text(text, length, "-INF")) {
    *value = R_NegInf;
    return 1;
  }
  if (!is_decimal_form(text, length)) return -1;
  *value = convert(text, length);
  return 1;
}
