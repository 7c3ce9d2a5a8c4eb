// Automation dates: days since 30 December 1899, the fraction being the time of day. Before
// that day the fraction still counts forward from midnight (-1.25 is 29 December, 06:00).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ostrel/com/types.h"

namespace ostrel::com::detail {

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// The range the platform accepts: 1 January 100 to 31 December 9999.
inline constexpr double kMinDate = -657434.0;
inline constexpr double kMaxDate = 2958466.0;  // exclusive
bool date_in_range(double value);

// Rounded to whole seconds; `value` must be in range.
CivilTime civil_from_date(DATE value);
// Fails for fields out of their ranges (such as 31 February) or a year outside 100 to 9999.
std::optional<DATE> date_from_civil(const CivilTime& time);

// "2026-12-22 01:40:09"; only the date at midnight; only the time on 30 December 1899.
std::u16string format_date(DATE value);
// Reads that form back ("YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]", "HH:MM[:SS]"; '/' may
// separate the date's fields), blanks around it allowed.
std::optional<DATE> parse_date(std::u16string_view text);

}  // namespace ostrel::com::detail
