// Civil dates of the proleptic Gregorian calendar and the automation date, the one home of
// their arithmetic: the runtime's date conversions and texts and the service's item dates all
// count days here.
#pragma once

#include <cstdint>

#include "ostrel/com/api.h"
#include "ostrel/com/types.h"

namespace ostrel::com {

struct CivilDay {
  int64_t year;
  unsigned month, day;
};

// Days from 1 January 1970 to a civil day, and back (Howard Hinnant's algorithms); any year.
OSTREL_COM_API int64_t days_from_civil(const CivilDay& civil);
OSTREL_COM_API CivilDay civil_from_days(int64_t days);

// 30 December 1899, day 0 of automation dates, counted from 1 January 1970.
inline constexpr int64_t kAutomationEpochDays = -25569;

// The automation date of a civil day and a second of that day (0 to 86399). Before the epoch
// the whole days count down while the time of day still counts forward from midnight, so
// 29 December 1899 06:00 is -1.25. No range check: callers that need one make it.
OSTREL_COM_API DATE automation_date(const CivilDay& civil, int second_of_day);

}  // namespace ostrel::com
