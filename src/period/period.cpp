// SDMX time periods as days and seconds: the first and last day (or second)
// of each period, in exact calendar arithmetic on the proleptic Gregorian
// calendar.
//
// A time column of a million observations holds a few hundred distinct
// periods, and R gives equal strings one CHARSXP, so each distinct value is
// parsed once: a table keyed by the CHARSXP's address (and the reporting
// year start's, when there is one) maps every further occurrence to its
// bounds. Nothing here compares text to find a value again.
//
// The forms read (each may end in a time zone, read and left aside except
// on a date and time):
//   2020, 2020-01, 2020-01-15                  year, month, day
//   2020-01-15T10:30:00[.5][Z|+hh:mm]          an instant, taken to UTC
//   2020-A1 -S1 -T1 -Q1 -M01 -W01 -D001        reporting periods (also
//                                              without the hyphen)
//   start/duration                             a range: 2020-01-01/P1M
#include "../quax.h"

#include <cstring>

namespace {

const int64_t seconds_per_day = 86400;

// What a value turned out to be.
enum period_kind { PERIOD_INVALID = 0, PERIOD_DAYS = 1, PERIOD_TIME = 2 };

// A period's bounds in seconds from 1970-01-01T00:00:00Z: the first second
// and the last one (for whole days, 23:59:59 of the last day); an instant
// starts and ends at itself. Fractions of a second are kept apart so that
// the whole seconds stay exact.
struct period_bounds {
  int64_t start;
  int64_t end;
  double start_fraction;
  double end_fraction;
  int kind;
};

// When a reporting year starts: month and day ("--07-01").
struct year_start_day {
  int month;
  int day;
};

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool is_leap_year(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int64_t year, int month) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Days from 1970-01-01 to a civil date, in 400-year eras of 146,097 days so
// that no loop runs and years before 1970 need no special case.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = floor_div(year, 400);
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The day `months` months after year-month-day, the day of the month kept
// or, where the month is shorter, its last day (as xs:duration adds months).
int64_t add_months(int64_t year, int month, int day, int64_t months) {
  int64_t total = (month - 1) + months;
  int64_t new_year = year + floor_div(total, 12);
  int new_month = static_cast<int>(total - floor_div(total, 12) * 12) + 1;
  int last = days_in_month(new_year, new_month);
  return days_from_civil(new_year, new_month, day < last ? day : last);
}

// Monday 0 ... Sunday 6; 1970-01-01 was a Thursday.
int weekday(int64_t days) {
  return static_cast<int>(days + 3 - floor_div(days + 3, 7) * 7);
}

// The first day of reporting year `year`.
int64_t reporting_year_begin(int64_t year, year_start_day start) {
  return add_months(year, start.month, start.day, 0);
}

// The Monday of week 1 of a reporting year: the week that holds the first
// Thursday on or after the year's first day.
int64_t first_week_monday(int64_t year, year_start_day start) {
  int64_t begin = reporting_year_begin(year, start);
  int64_t thursday = begin + ((3 - weekday(begin)) % 7 + 7) % 7;
  return thursday - 3;
}

// ---- reading ----------------------------------------------------------------

// Exactly `count` ASCII digits.
bool take_digits(const char *&p, const char *end, int count, int64_t *value) {
  if (end - p < count) return false;
  int64_t v = 0;
  for (int i = 0; i < count; i++) {
    unsigned digit = static_cast<unsigned char>(p[i]) - '0';
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  p += count;
  *value = v;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The rest of the text is nothing or a time zone ("Z", "+hh:mm", "-hh:mm",
// at most 14 hours): its offset east of UTC in seconds.
bool take_zone(const char *p, const char *end, int64_t *offset) {
  *offset = 0;
  if (p == end) return true;
  if (*p == 'Z') return p + 1 == end;
  if (*p != '+' && *p != '-') return false;
  int64_t sign = *p == '-' ? -1 : 1;
  p++;
  int64_t hours, minutes;
  if (!take_digits(p, end, 2, &hours) || p == end || *p++ != ':' || !take_digits(p, end, 2, &minutes)) return false;
  if (p != end || minutes > 59 || hours > 14 || (hours == 14 && minutes != 0)) return false;
  *offset = sign * (hours * 3600 + minutes * 60);
  return true;
}

// Whether a "-" at p starts a time zone ("-05:00") rather than the next
// field of a date ("-05").
bool zone_follows(const char *p, const char *end) {
  return end - p >= 6 && p[0] == '-' && is_digit(p[1]) && is_digit(p[2]) && p[3] == ':';
}

// A Gregorian value: a year, a month, a day, or a date and time.
enum gregorian_unit { UNIT_YEAR, UNIT_MONTH, UNIT_DAY, UNIT_INSTANT };
struct gregorian_value {
  int64_t year;
  int month;
  int day;
  int unit;
  int64_t second_of_day;
  double fraction;
  int64_t offset;
};

bool parse_gregorian(const char *p, const char *end, gregorian_value *g) {
  int64_t year, month = 1, day = 1;
  g->second_of_day = 0;
  g->fraction = 0;
  if (!take_digits(p, end, 4, &year)) return false;
  g->year = year;
  g->unit = UNIT_YEAR;
  if (p < end && *p == '-' && !zone_follows(p, end)) {
    p++;
    if (!take_digits(p, end, 2, &month) || month < 1 || month > 12) return false;
    g->unit = UNIT_MONTH;
    if (p < end && *p == '-' && !zone_follows(p, end)) {
      p++;
      if (!take_digits(p, end, 2, &day) || day < 1 || day > days_in_month(year, static_cast<int>(month))) return false;
      g->unit = UNIT_DAY;
      if (p < end && *p == 'T') {
        p++;
        int64_t hours, minutes, seconds;
        if (!take_digits(p, end, 2, &hours) || p == end || *p++ != ':' || !take_digits(p, end, 2, &minutes) ||
            p == end || *p++ != ':' || !take_digits(p, end, 2, &seconds)) {
          return false;
        }
        double fraction = 0, scale = 0.1;
        bool nonzero = false;
        if (p < end && *p == '.') {
          p++;
          if (p == end || !is_digit(*p)) return false;
          for (; p < end && is_digit(*p); p++, scale /= 10) {
            fraction += (*p - '0') * scale;
            nonzero = nonzero || *p != '0';
          }
        }
        // 24:00:00 is the end of the day, which is the next day's start.
        if (minutes > 59 || seconds > 59 || hours > 24 || (hours == 24 && (minutes || seconds || nonzero))) return false;
        g->second_of_day = hours * 3600 + minutes * 60 + seconds;
        g->fraction = fraction;
        g->unit = UNIT_INSTANT;
      }
    }
  }
  g->month = static_cast<int>(month);
  g->day = static_cast<int>(day);
  return take_zone(p, end, &g->offset);
}

// An xs:duration: PnYnMnDTnHnMnS (each part optional, at least one, only
// the seconds with a fraction) or PnW. No sign: a range runs forward.
struct duration {
  int64_t months;
  int64_t days;
  int64_t seconds;
  double fraction;
  bool has_time;
};

bool parse_duration(const char *p, const char *end, duration *d) {
  *d = duration{0, 0, 0, 0, false};
  if (p == end || *p++ != 'P' || p == end) return false;
  static const char date_parts[] = "YMDW";
  static const char time_parts[] = "HMS";
  bool in_time = false, weeks = false, any = false, time_any = false;
  int next = 0;  // the first designator still allowed in the current section
  while (p < end) {
    if (*p == 'T') {
      if (in_time || weeks) return false;
      in_time = true;
      next = 0;
      p++;
      continue;
    }
    int64_t number = 0;
    int digits = 0;
    for (; p < end && is_digit(*p); p++, digits++) {
      if (digits == 9) return false;  // beyond any calendar
      number = number * 10 + (*p - '0');
    }
    if (!digits || p == end) return false;
    double fraction = 0, scale = 0.1;
    if (*p == '.') {
      p++;
      if (!in_time || p == end || !is_digit(*p)) return false;
      for (; p < end && is_digit(*p); p++, scale /= 10) fraction += (*p - '0') * scale;
      if (p == end || *p != 'S') return false;
    }
    const char *parts = in_time ? time_parts : date_parts;
    const char *found = std::strchr(parts + next, *p);
    if (!found || !*p) return false;
    int which = static_cast<int>(found - parts);
    p++;
    next = which + 1;
    if (!in_time) {
      if (which == 3) {
        if (any) return false;
        weeks = true;
        d->days = 7 * number;
      } else if (which == 0) {
        d->months += 12 * number;
      } else if (which == 1) {
        d->months += number;
      } else {
        d->days += number;
      }
    } else {
      static const int64_t unit_seconds[3] = {3600, 60, 1};
      d->seconds += number * unit_seconds[which];
      d->fraction = fraction;
      d->has_time = d->has_time || number || fraction > 0;
      time_any = true;
    }
    any = true;
  }
  // "P" alone, a "T" with nothing after it, and "PnW" followed by more are no durations.
  if (!any || (in_time && !time_any) || (weeks && (in_time || d->months))) return false;
  return true;
}

bool set_days(period_bounds *b, int64_t first_day, int64_t last_day) {
  b->start = first_day * seconds_per_day;
  b->end = last_day * seconds_per_day + seconds_per_day - 1;
  b->start_fraction = b->end_fraction = 0;
  b->kind = PERIOD_DAYS;
  return true;
}

// start/duration: end = start + duration, less a day (or a second when the
// start or the duration has a time of day).
bool parse_range(const char *p, const char *slash, const char *end, period_bounds *b) {
  gregorian_value g;
  duration d;
  if (!parse_gregorian(p, slash, &g) || !parse_duration(slash + 1, end, &d)) return false;
  int64_t start_day = days_from_civil(g.year, g.month, g.day);
  int64_t end_day = add_months(g.year, g.month, g.day, d.months) + d.days;
  if (g.unit != UNIT_INSTANT && !d.has_time) {
    if (end_day <= start_day) return false;
    return set_days(b, start_day, end_day - 1);
  }
  int64_t offset = g.unit == UNIT_INSTANT ? g.offset : 0;
  int64_t start = start_day * seconds_per_day + g.second_of_day - offset;
  int64_t stop = end_day * seconds_per_day + g.second_of_day - offset + d.seconds;
  double stop_fraction = g.fraction + d.fraction;
  if (stop_fraction >= 1) {
    stop += 1;
    stop_fraction -= 1;
  }
  if (stop < start || (stop == start && stop_fraction <= g.fraction)) return false;
  b->start = start;
  b->start_fraction = g.fraction;
  b->end = stop - 1;
  b->end_fraction = stop_fraction;
  b->kind = PERIOD_TIME;
  return true;
}

// YYYY[-]Xn: a reporting period of the reporting year that starts on
// `start` of year YYYY.
bool parse_reporting(const char *p, const char *end, year_start_day start, period_bounds *b) {
  int64_t year, number;
  if (!take_digits(p, end, 4, &year)) return false;
  if (p < end && *p == '-') p++;
  if (p == end) return false;
  char kind = *p++;
  // Months into the year of the first period, months a period, digits.
  int months_each, digits, most;
  switch (kind) {
    case 'A': months_each = 12; digits = 1; most = 1; break;
    case 'S': months_each = 6; digits = 1; most = 2; break;
    case 'T': months_each = 4; digits = 1; most = 3; break;
    case 'Q': months_each = 3; digits = 1; most = 4; break;
    case 'M': months_each = 1; digits = 2; most = 12; break;
    case 'W': months_each = 0; digits = 2; most = 53; break;
    case 'D': months_each = 0; digits = 3; most = 366; break;
    default: return false;
  }
  int64_t offset;
  if (!take_digits(p, end, digits, &number) || number < 1 || number > most || !take_zone(p, end, &offset)) return false;
  if (kind == 'W') {
    int64_t monday = first_week_monday(year, start);
    int64_t weeks = (first_week_monday(year + 1, start) - monday) / 7;
    if (number > weeks) return false;
    return set_days(b, monday + 7 * (number - 1), monday + 7 * number - 1);
  }
  if (kind == 'D') {
    int64_t begin = reporting_year_begin(year, start);
    if (number > reporting_year_begin(year + 1, start) - begin) return false;
    return set_days(b, begin + number - 1, begin + number - 1);
  }
  int64_t first = add_months(year, start.month, start.day, months_each * (number - 1));
  int64_t next = add_months(year, start.month, start.day, months_each * number);
  return set_days(b, first, next - 1);
}

bool parse_period(const char *text, size_t length, year_start_day start, period_bounds *b) {
  const char *p = text, *end = text + length;
  // These types collapse white space: blanks around a value are no part of it.
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) end--;
  b->kind = PERIOD_INVALID;
  if (end - p < 4) return false;
  const char *slash = static_cast<const char *>(std::memchr(p, '/', static_cast<size_t>(end - p)));
  if (slash) return parse_range(p, slash, end, b);
  // After the year: a letter (2020Q1) or a hyphen and a letter (2020-Q1)
  // is a reporting period; anything else is Gregorian.
  const char *after = p + 4;
  if (after < end && *after == '-') after++;
  // ("2020Z" is a year in UTC; no Gregorian form has a "T" after the year.)
  if (after < end && *after >= 'A' && *after <= 'Z' && *after != 'Z') return parse_reporting(p, end, start, b);
  gregorian_value g;
  if (!parse_gregorian(p, end, &g)) return false;
  if (g.unit == UNIT_INSTANT) {
    b->start = b->end = days_from_civil(g.year, g.month, g.day) * seconds_per_day + g.second_of_day - g.offset;
    b->start_fraction = b->end_fraction = g.fraction;
    b->kind = PERIOD_TIME;
    return true;
  }
  int64_t first = days_from_civil(g.year, g.month, g.day);
  if (g.unit == UNIT_DAY) return set_days(b, first, first);
  int64_t months = g.unit == UNIT_MONTH ? 1 : 12;
  return set_days(b, first, add_months(g.year, g.month, 1, months) - 1);
}

// "--MM-DD", maybe with a time zone (left aside); February 29 is allowed
// and falls on the 28th in other years.
bool parse_year_start(const char *text, size_t length, year_start_day *start) {
  const char *p = text, *end = text + length;
  int64_t month, day, offset;
  if (end - p < 7 || p[0] != '-' || p[1] != '-') return false;
  p += 2;
  if (!take_digits(p, end, 2, &month) || p == end || *p++ != '-' || !take_digits(p, end, 2, &day)) return false;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(2000, static_cast<int>(month))) return false;
  if (!take_zone(p, end, &offset)) return false;
  start->month = static_cast<int>(month);
  start->day = static_cast<int>(day);
  return true;
}

// ---- the table of distinct values ------------------------------------------

struct period_entry {
  SEXP value;        // the period's CHARSXP
  SEXP year_start;   // the year start's CHARSXP, or NULL for the calendar year
  period_bounds bounds;
};

// Open addressing over entry numbers; R_alloc memory, which R frees when
// the call ends or jumps, so that nothing here needs a clean-up.
struct period_table {
  period_entry *entries;
  size_t count;
  size_t capacity;
  int32_t *slots;    // entry number or -1
  size_t slot_mask;
};

size_t slot_of(SEXP value, SEXP year_start, size_t mask) {
  uint64_t key = reinterpret_cast<uintptr_t>(value) ^ (reinterpret_cast<uintptr_t>(year_start) * 31);
  key *= 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(key >> 32) & mask;
}

void grow_table(period_table *table) {
  size_t capacity = table->capacity ? table->capacity * 2 : 256;
  period_entry *entries = reinterpret_cast<period_entry *>(R_alloc(capacity, sizeof(period_entry)));
  if (table->count) std::memcpy(entries, table->entries, table->count * sizeof(period_entry));
  size_t slot_count = capacity * 2;
  int32_t *slots = reinterpret_cast<int32_t *>(R_alloc(slot_count, sizeof(int32_t)));
  std::memset(slots, 0xff, slot_count * sizeof(int32_t));
  size_t mask = slot_count - 1;
  for (size_t i = 0; i < table->count; i++) {
    size_t s = slot_of(entries[i].value, entries[i].year_start, mask);
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = static_cast<int32_t>(i);
  }
  table->entries = entries;
  table->capacity = capacity;
  table->slots = slots;
  table->slot_mask = mask;
}

// Entries the table holds at most (56 MB): beyond them, in a column of
// nearly as many distinct values as rows (instants of a high-frequency
// series), a value not in the table is parsed where it stands, which costs
// less than remembering it.
const size_t table_limit = static_cast<size_t>(1) << 20;

void parse_value(SEXP value, SEXP year_start, period_bounds *bounds) {
  year_start_day start = {1, 1};
  bool start_ok = year_start == NULL ||
                  parse_year_start(CHAR(year_start), static_cast<size_t>(LENGTH(year_start)), &start);
  if (!start_ok || !parse_period(CHAR(value), static_cast<size_t>(LENGTH(value)), start, bounds)) {
    bounds->kind = PERIOD_INVALID;
  }
}

// The bounds of (value, year_start): from the table, else parsed and, while
// there is room, kept.
void find_period(period_table *table, SEXP value, SEXP year_start, period_bounds *bounds) {
  size_t s = slot_of(value, year_start, table->slot_mask);
  for (int32_t at; (at = table->slots[s]) >= 0; s = (s + 1) & table->slot_mask) {
    const period_entry *entry = &table->entries[at];
    if (entry->value == value && entry->year_start == year_start) {
      *bounds = entry->bounds;
      return;
    }
  }
  parse_value(value, year_start, bounds);
  if (table->count == table->capacity) {
    if (table->capacity >= table_limit) return;
    grow_table(table);
    s = slot_of(value, year_start, table->slot_mask);
    while (table->slots[s] >= 0) s = (s + 1) & table->slot_mask;
  }
  period_entry *entry = &table->entries[table->count];
  entry->value = value;
  entry->year_start = year_start;
  entry->bounds = *bounds;
  table->slots[s] = static_cast<int32_t>(table->count++);
}

const int invalid_examples = 5;

}  // namespace

extern "C" {

// quax_period_bounds(x, year_start, sides): the bounds of each period of the
// character vector x. year_start: NULL, or a character vector of length 1
// or length(x) ("--MM-DD", NA for the calendar year). sides: 1 start, 2 end,
// 3 both. Returns list(start, end, time, invalid, examples, example_starts):
// start and end are doubles (NULL when not asked for), days since 1970-01-01
// when `time` is FALSE, else seconds (POSIXct); `invalid` counts the values
// that are no period (NA in the result), `examples` gives the first few
// distinct ones and `example_starts` their year starts.
SEXP quax_period_bounds(SEXP x, SEXP year_start, SEXP sides) {
  if (TYPEOF(x) != STRSXP) Rf_error("`x` must be a character vector.");
  R_xlen_t n = XLENGTH(x);
  bool per_row = false;
  if (year_start != R_NilValue) {
    if (TYPEOF(year_start) != STRSXP || (XLENGTH(year_start) != 1 && XLENGTH(year_start) != n)) {
      Rf_error("`year_start` must be NULL or a character vector of length 1 or the length of `x`.");
    }
    per_row = XLENGTH(year_start) == n && n != 1;
  }
  if (TYPEOF(sides) != INTSXP || XLENGTH(sides) != 1 || INTEGER(sides)[0] < 1 || INTEGER(sides)[0] > 3) {
    Rf_error("`sides` must be 1, 2 or 3.");
  }
  bool want_start = INTEGER(sides)[0] & 1, want_end = INTEGER(sides)[0] & 2;

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 6));
  double *start_out = NULL, *end_out = NULL;
  if (want_start) start_out = REAL(SET_VECTOR_ELT(result, 0, Rf_allocVector(REALSXP, n)));
  if (want_end) end_out = REAL(SET_VECTOR_ELT(result, 1, Rf_allocVector(REALSXP, n)));

  period_table table = {NULL, 0, 0, NULL, 0};
  grow_table(&table);
  SEXP invalid[invalid_examples], invalid_starts[invalid_examples];
  int invalid_seen = 0;
  double invalid_count = 0;
  bool seconds = false;
  // Plain vectors are read in place; others (ALTREP) element by element.
  const SEXP *values = static_cast<const SEXP *>(DATAPTR_OR_NULL(x));
  const SEXP *starts = NULL;
  SEXP one_start = NULL;
  if (year_start != R_NilValue) {
    if (per_row) {
      starts = static_cast<const SEXP *>(DATAPTR_OR_NULL(year_start));
    } else {
      one_start = STRING_ELT(year_start, 0);
    }
  }
  SEXP last_value = NULL, last_start = NULL;
  period_bounds bounds = {0, 0, 0, 0, PERIOD_INVALID};
  uint64_t visits = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    count_visit(&visits);
    SEXP value = values ? values[i] : STRING_ELT(x, i);
    SEXP start = per_row ? (starts ? starts[i] : STRING_ELT(year_start, i)) : one_start;
    if (start == NA_STRING) start = NULL;
    if (value == NA_STRING) {
      if (start_out) start_out[i] = NA_REAL;
      if (end_out) end_out[i] = NA_REAL;
      continue;
    }
    // Runs of one value (a series of annual data, a sorted column) skip the search.
    if (value != last_value || start != last_start) {
      find_period(&table, value, start, &bounds);
      last_value = value;
      last_start = start;
    }
    const period_bounds *b = &bounds;
    if (b->kind == PERIOD_INVALID) {
      invalid_count++;
      bool known = false;
      for (int k = 0; k < invalid_seen; k++) known = known || (invalid[k] == value && invalid_starts[k] == start);
      if (!known && invalid_seen < invalid_examples) {
        invalid[invalid_seen] = value;
        invalid_starts[invalid_seen++] = start;
      }
      if (start_out) start_out[i] = NA_REAL;
      if (end_out) end_out[i] = NA_REAL;
      continue;
    }
    if (b->kind == PERIOD_TIME && !seconds) {
      // The first time of day: every value so far was whole days, which
      // become their first and last seconds.
      seconds = true;
      for (R_xlen_t j = 0; j < i; j++) {
        if (start_out && !ISNAN(start_out[j])) start_out[j] *= seconds_per_day;
        if (end_out && !ISNAN(end_out[j])) end_out[j] = end_out[j] * seconds_per_day + (seconds_per_day - 1);
      }
    }
    if (seconds) {
      if (start_out) start_out[i] = static_cast<double>(b->start) + b->start_fraction;
      if (end_out) end_out[i] = static_cast<double>(b->end) + b->end_fraction;
    } else {
      if (start_out) start_out[i] = static_cast<double>(floor_div(b->start, seconds_per_day));
      if (end_out) end_out[i] = static_cast<double>(floor_div(b->end, seconds_per_day));
    }
  }

  SET_VECTOR_ELT(result, 2, Rf_ScalarLogical(seconds));
  SET_VECTOR_ELT(result, 3, Rf_ScalarReal(invalid_count));
  SEXP examples = SET_VECTOR_ELT(result, 4, Rf_allocVector(STRSXP, invalid_seen));
  SEXP example_starts = SET_VECTOR_ELT(result, 5, Rf_allocVector(STRSXP, invalid_seen));
  for (int k = 0; k < invalid_seen; k++) {
    SET_STRING_ELT(examples, k, invalid[k]);
    SET_STRING_ELT(example_starts, k, invalid_starts[k] ? invalid_starts[k] : NA_STRING);
  }
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 6));
  const char *labels[6] = {"start", "end", "time", "invalid", "examples", "example_starts"};
  for (int k = 0; k < 6; k++) SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}

}  // extern "C"
