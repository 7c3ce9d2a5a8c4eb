#include "ostrel/com/civil_date.h"

#include <gtest/gtest.h>

using ostrel::com::automation_date;
using ostrel::com::CivilDay;

namespace {

// Days either side of the automation epoch, of 1970 and of leap-year rules, each as a civil
// day, its count from 1970 and its automation date (the time of day counting forward from
// midnight on both sides of the epoch).
TEST(CivilDate, DaysAndAutomationDatesAgree) {
  const struct {
    CivilDay day;
    int second_of_day;
    int64_t days_from_1970;
    double date;
  } cases[] = {
      {{1899, 12, 30}, 0, -25569, 0.0},
      {{1899, 12, 30}, 43200, -25569, 0.5},
      {{1899, 12, 29}, 21600, -25570, -1.25},
      {{1970, 1, 1}, 0, 0, 25569.0},
      {{2000, 2, 29}, 0, 11016, 36585.0},
      {{1900, 3, 1}, 0, -25508, 61.0},  // 1900 has no 29 February
      {{100, 1, 1}, 0, -683003, -657434.0},
      {{9999, 12, 31}, 86399, 2932896, 2958465.0 + 86399 / 86400.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day.year << "-" << c.day.month << "-" << c.day.day);
    EXPECT_EQ(ostrel::com::days_from_civil(c.day), c.days_from_1970);
    const CivilDay back = ostrel::com::civil_from_days(c.days_from_1970);
    EXPECT_EQ(back.year, c.day.year);
    EXPECT_EQ(back.month, c.day.month);
    EXPECT_EQ(back.day, c.day.day);
    EXPECT_DOUBLE_EQ(automation_date(c.day, c.second_of_day), c.date);
  }
}

}  // namespace
