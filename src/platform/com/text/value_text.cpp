/*
 * Renders VARIANT values, numbers and dates as readable text, most of them followed by the type's
 * Visual Basic name. value_text picks the form by `vt`; it relies on number_text for reals and
 * currency and on date_text for dates, and falls back to the plain number when a date is out of
 * range. type_name gives the bare names for the same set of types.
 */
#include "ostrel/com/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "ostrel/com/bstr.h"
#include "ostrel/com/civil_date.h"
#include "ostrel/com/display_text.h"

namespace ostrel::com {
namespace {

constexpr double kFirstDate = -657434.0;  // 1 January 100
constexpr double kLastDate = 2958466.0;   // the day after 31 December 9999

}  // namespace

// The names are Visual Basic's, where a Long has 32 bits and an Integer 16.
std::optional<std::string> type_name(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
      return "Empty";
    case VT_NULL:
      return "Null";
    case VT_BOOL:
      return "Boolean";
    case VT_I4:
      return "Long";
    case VT_R8:
      return "Double";
    case VT_BSTR:
      return "String";
    case VT_DATE:
      return "Date";
    case VT_I2:
      return "Integer";
    case VT_R4:
      return "Single";
    case VT_CY:
      return "Currency";
    case VT_UI1:
      return "Byte";
    default:
      return std::nullopt;
  }
}

std::string number_text(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Whole numbers are printed in full here, because to_chars picks the shorter form and would turn
  // 100000 into 1e+05.
  if (value == std::trunc(value) && std::fabs(value) < 1e17) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::optional<std::string> date_text(DATE date) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(date >= kFirstDate && date < kLastDate)) return std::nullopt;
  const double whole_days = std::trunc(date);
  // The fraction of an Automation date counts forward from midnight even when the day is negative,
  // hence the absolute value: -1.25 is day -1 at 06:00. It gives -86400 + 21600 = -64800 seconds,
  // which the correction below turns into day -1 and second 21600, so 1899-12-29T06:00:00.
  const double fraction = std::fabs(date - whole_days);
  const int64_t seconds = static_cast<int64_t>(whole_days) * 86400 +
                          static_cast<int64_t>(std::llround(fraction * 86400.0));
  int64_t days = seconds / 86400;
  int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const auto [year, month, day] = civil_from_days(days + kAutomationEpochDays);
  if (year > 9999) return std::nullopt;  // the last second of 9999 rounded up
  char buffer[64];  // room for any value of the fields, so the text is never cut
  std::snprintf(
      buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(year),
      month, day, static_cast<long long>(second_of_day / 3600),
      static_cast<long long>(second_of_day / 60 % 60), static_cast<long long>(second_of_day % 60));
  return buffer;
}

std::string value_text(const VARIANT& value, bool string_kind) {
  switch (value.vt) {
    case VT_EMPTY:
      return "Empty";
    case VT_NULL:
      return "Null";
    case VT_BOOL:
      return value.boolVal ? "True (Boolean)" : "False (Boolean)";
    case VT_I4:
      return std::to_string(value.lVal) + " (Long)";
    case VT_I2:
      return std::to_string(value.iVal) + " (Integer)";
    case VT_UI1:
      return std::to_string(value.bVal) + " (Byte)";
    case VT_R8:
      return number_text(value.dblVal) + " (Double)";
    case VT_R4:
      return number_text(value.fltVal) + " (Single)";
    case VT_CY:
      // Currency is an integer scaled by 10000, so 12345 reads 1.2345.
      return number_text(static_cast<double>(value.cyVal.int64) / 10000.0) + " (Currency)";
    case VT_BSTR: {
      const std::string text = quoted_text(Bstr::copy_of(value.bstrVal).view());
      return string_kind ? text + " (String)" : text;
    }
    case VT_DATE: {
      auto text = date_text(value.date);
      return (text ? *text : number_text(value.date)) + " (Date)";
    }
    default: {
      char buffer[32];
      // Arrays and references land here as well: an array of Longs reads 0x2003.
      std::snprintf(buffer, sizeof buffer, "(variant type 0x%04X)", value.vt);
      return buffer;
    }
  }
}

}  // namespace ostrel::com
