/*
 * Turns DATE values into calendar fields and text, and back. Both directions meet in CivilTime:
 * formatting splits the DATE first and then picks a layout, while parsing only collects fields and
 * leaves their ranges to date_from_civil. The day arithmetic is done by the civil_date functions,
 * shifted by kAutomationEpochDays.
 */
#include "variants/dates.h"

#include <cmath>
#include <cstdio>

#include "ostrel/com/civil_date.h"

namespace ostrel::com::detail {
namespace {

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Reads 1 to `max_digits` decimal digits.
bool read_number(std::u16string_view text, size_t& i, size_t max_digits, int& value) {
  // Stops at the digit limit without failing, so the caller sees a surplus digit as the next
  // character. The callers' limits of 2 and 4 also keep the sum far from overflow.
  size_t start = i;
  value = 0;
  while (i < text.size() && i - start < max_digits && text[i] >= u'0' && text[i] <= u'9')
    value = value * 10 + (text[i++] - u'0');
  return i > start;
}

// Checks the shape only: 99:99 passes here and is refused later by date_from_civil.
bool read_time(std::u16string_view text, size_t& i, CivilTime& t) {
  if (!read_number(text, i, 2, t.hour) || i >= text.size() || text[i] != u':') return false;
  ++i;
  if (!read_number(text, i, 2, t.minute)) return false;
  if (i < text.size() && text[i] == u':') {
    ++i;
    if (!read_number(text, i, 2, t.second)) return false;
  }
  return true;
}

}  // namespace

// NaN fails both comparisons and so counts as out of range.
bool date_in_range(double value) {
  return value >= kMinDate && value < kMaxDate;
}

CivilTime civil_from_date(DATE value) {
  double whole = std::trunc(value);
  long day = static_cast<long>(whole);
  // The magnitude of the fraction is the time, whatever the sign: -1.25 splits into day -1 and
  // 0.25, which is 21600 seconds or 06:00.
  long seconds = std::lround(std::fabs(value - whole) * 86400.0);
  // Rounding can reach a full day: 0.999999 gives 86400 seconds, which becomes midnight of day 1
  // instead of hour 24.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  CivilTime t{};
  const CivilDay civil = civil_from_days(day + kAutomationEpochDays);
  t.year = static_cast<int>(civil.year);
  t.month = static_cast<int>(civil.month);
  t.day = static_cast<int>(civil.day);
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

std::optional<DATE> date_from_civil(const CivilTime& t) {
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return {};
  const CivilDay civil{t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)};
  // A day past the month's end comes back as another date (31 February 2023 as 3 March), so no
  // table of month lengths is needed. The month must already be known to lie in 1 to 12.
  const CivilDay normal = civil_from_days(days_from_civil(civil));
  if (normal.day != civil.day || normal.month != civil.month) return {};  // such as 31 February
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
    return {};
  return automation_date(civil, t.hour * 3600 + t.minute * 60 + t.second);
}

std::u16string format_date(DATE value) {
  CivilTime t = civil_from_date(value);
  bool has_time = t.hour || t.minute || t.second;
  // Midnight on the epoch day has no time to show, so 0.0 is written as 1899-12-30.
  bool epoch_day = t.year == 1899 && t.month == 12 && t.day == 30;
  char buffer[32];
  if (has_time && epoch_day)
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  else if (has_time)
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

std::optional<DATE> parse_date(std::u16string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // Text with only a time keeps this date, which is day 0, so the result is the bare fraction.
  CivilTime t{1899, 12, 30, 0, 0, 0};
  size_t i = 0;
  int first;
  if (!read_number(text, i, 4, first)) return {};
  // The first number may be a year or an hour, and the colon decides. The time is then reread from
  // the start under the two-digit limit, so 123:00 fails.
  if (i < text.size() && text[i] == u':') {
    i = 0;
    if (!read_time(text, i, t)) return {};
  } else {
    if (i < text.size() && (text[i] == u'-' || text[i] == u'/')) {
      // The second separator must match the first: 2026-12/22 is refused.
      char16_t separator = text[i++];
      t.year = first;
      if (!read_number(text, i, 2, t.month) || i >= text.size() || text[i++] != separator ||
          !read_number(text, i, 2, t.day))
        return {};
    } else {
      return {};
    }
    // Trailing blanks are already gone, so anything left after the date has to be a blank followed
    // by a time.
    if (i < text.size()) {
      if (!is_blank(text[i])) return {};
      while (i < text.size() && is_blank(text[i])) ++i;
      if (!read_time(text, i, t)) return {};
    }
  }
  // Leftover characters make the whole text invalid, as in "10:30 PM".
  if (i != text.size()) return {};
  return date_from_civil(t);
}

}  // namespace ostrel::com::detail
