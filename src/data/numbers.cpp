// Numbers as SDMX writes them: the xs:double lexical form (decimal or
// scientific, INF, -INF, +INF, NaN), blanks around it allowed, and SDMX 3's
// explicit missing value "#N/A". The text is checked against that form
// here, and only then converted, so that no reader's own extensions
// (hexadecimal, "infinity", a locale's decimal comma) ever make a number of
// text that is none.
//
// The conversion must be correctly rounded and must not depend on the
// locale. std::from_chars for double is both; libstdc++ has it from GCC 11,
// which the library's feature macro says. Elsewhere strtod runs under a "C"
// locale object made once, which is correctly rounded with glibc and the
// BSD and macOS C libraries.
#include "data.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define QUAX_FROM_CHARS 1
#else
#define QUAX_FROM_CHARS 0
#endif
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

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static bool same_text(const char *text, size_t length, const char *word) {
  size_t i = 0;
  for (; i < length; i++)
    if (word[i] == '\0' || word[i] != text[i]) return false;
  return word[i] == '\0';
}

const int64_t exponent_cap = INT64_C(1) << 40;

// What the form check learns on the way: the digits as an integer while
// they fit (19 significant digits at most) and the power of ten to apply.
struct decimal_digits {
  uint64_t mantissa;
  int significant;      // digits after the leading zeros; > 19: mantissa is not exact
  int64_t exponent;     // written exponent minus the digits after the point
  bool negative;
};

// True when text[0, length) is a decimal or scientific number of the
// lexical form (sign, digits with at most one point and at least one digit,
// an optional exponent with digits).
static bool is_decimal_form(const char *text, size_t length, decimal_digits *d) {
  size_t i = 0;
  d->mantissa = 0;
  d->significant = 0;
  d->exponent = 0;
  d->negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) d->negative = text[i++] == '-';
  size_t digits = 0;
  int64_t fraction = 0;
  for (bool point = false;; i++) {
    if (i < length && is_digit(text[i])) {
      digits++;
      if (point) fraction++;
      if (d->significant > 0 || text[i] != '0') {
        if (++d->significant <= 19) d->mantissa = d->mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
      }
    } else if (i < length && text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  int64_t written = 0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    bool minus = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    size_t exponent = 0;
    // Held back far beyond any count of digits a text can have (it is
    // shorter than 2^31 bytes), so that the exponent still says which way a
    // number out of range lies when the digits move the point a long way.
    for (; i < length && is_digit(text[i]); i++, exponent++)
      if (written < exponent_cap) written = written * 10 + (text[i] - '0');
    if (exponent == 0) return false;
    if (minus) written = -written;
  }
  d->exponent = written - fraction;
  return i == length;
}

// Exact powers of ten: every one up to 1e22 is a double.
static const double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Most numbers in data messages have few digits: when the digits are an
// integer below 2^53 and the power of ten is at most 22 either way, both
// are exact doubles and one multiplication or division, which IEEE
// arithmetic rounds correctly, gives the correctly rounded value. Only
// where doubles are evaluated in double precision (FLT_EVAL_METHOD 0): an
// x87 unit's wider registers would round twice. False: convert the text.
static bool convert_exactly(const decimal_digits *d, double *value) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
  if (d->significant > 19) return false;
  if (d->mantissa == 0) {
    *value = d->negative ? -0.0 : 0.0;
    return true;
  }
  if (d->mantissa > (UINT64_C(1) << 53) || d->exponent < -22 || d->exponent > 22) return false;
  double m = static_cast<double>(d->mantissa);
  double v = d->exponent < 0 ? m / powers_of_ten[-d->exponent] : m * powers_of_ten[d->exponent];
  *value = d->negative ? -v : v;
  return true;
#else
  (void) d;
  (void) value;
  return false;
#endif
}

// strtod under a "C" locale object made once.
static double c_locale_strtod(const char *text, size_t length) {
  static quax_locale_t c_locale = 0;
#ifdef _WIN32
  if (c_locale == 0) c_locale = _create_locale(LC_NUMERIC, "C");
#else
  if (c_locale == 0) c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t) 0);
#endif
  // strtod needs a terminated string; numbers longer than the buffer are
  // copied to the heap.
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
}

static double convert(const char *text, size_t length, const decimal_digits *d) {
  // Neither converter takes a leading "+".
  if (text[0] == '+') {
    text++;
    length--;
  }
#if QUAX_FROM_CHARS
  double value = 0;
  std::from_chars_result result = std::from_chars(text, text + length, value, std::chars_format::general);
  if (result.ec != std::errc::result_out_of_range) return value;
  // Out of range, and from_chars leaves the value alone: the power of ten
  // of the leading digit says which way, whatever the text spells (a long
  // run of zeros moves the point as far as an exponent does). From 10^0 up
  // the number can only be too large. Below, it is too small: zero, unless
  // it lies near the least subnormal (about 4.9e-324), for GCC 11's
  // from_chars, built on strtod, says out of range for subnormal values
  // too; strtod gives those.
  int64_t lead = d->exponent + d->significant - 1;
  if (lead >= 0) return d->negative ? -HUGE_VAL : HUGE_VAL;
  if (lead < -330) return d->negative ? -0.0 : 0.0;
#else
  (void) d;
#endif
  return c_locale_strtod(text, length);
}

int parse_xs_double(const char *text, size_t length, double *value) {
  while (length > 0 && is_blank(text[0])) text++, length--;
  while (length > 0 && is_blank(text[length - 1])) length--;
  if (length == 0) return 0;
  // Nearly every value starts with a digit (or a sign and a digit): it can
  // only be a decimal, so the words are not tried.
  char first = text[0] == '-' || text[0] == '+' ? (length > 1 ? text[1] : '\0') : text[0];
  if (!is_digit(first) && first != '.') {
    // SDMX 3 writes "#N/A" where a value is known to be missing.
    if (same_text(text, length, "NaN") || same_text(text, length, "#N/A")) return 0;
    if (same_text(text, length, "INF") || same_text(text, length, "+INF")) {
      *value = R_PosInf;
      return 1;
    }
    if (same_text(text, length, "-INF")) {
      *value = R_NegInf;
      return 1;
    }
  }
  decimal_digits digits;
  if (!is_decimal_form(text, length, &digits)) return -1;
  if (!convert_exactly(&digits, value)) *value = convert(text, length, &digits);
  return 1;
}
