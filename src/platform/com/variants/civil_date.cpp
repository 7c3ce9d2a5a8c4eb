/*
 * Converts between calendar dates and a count of days from 1 January 1970, using integer
 * arithmetic on 400-year eras of 146097 days, and joins such a day with a time of day into a DATE.
 */
#include "ostrel/com/civil_date.h"

namespace ostrel::com {

int64_t days_from_civil(const CivilDay& civil) {
  // January and February count as the last months of the year before, so a leap day falls at the
  // end of its year.
  const int64_t y = civil.year - (civil.month <= 2);
  // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1 and
  // keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (civil.month + (civil.month > 2 ? -3 : 9)) + 2) / 5 + civil.day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDay civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilDay civil;
  civil.day = doy - (153 * mp + 2) / 5 + 1;
  civil.month = mp < 10 ? mp + 3 : mp - 9;
  civil.year = static_cast<int64_t>(yoe) + era * 400 + (civil.month <= 2);
  return civil;
}

DATE automation_date(const CivilDay& civil, int second_of_day) {
  const auto days = static_cast<double>(days_from_civil(civil) - kAutomationEpochDays);
  const double time = second_of_day / 86400.0;
  // The fraction grows away from zero on negative days, so day -2 at 18:00 is stored as -2.75, not
  // -1.25.
  return days >= 0 ? days + time : days - time;
}

}  // namespace ostrel::com
