// The one thing the control asks of ICU, a locale's grouping separator, with ICU loaded on
// first use: a host that never groups a number never pays for loading ICU's libraries.
#pragma once

#include <optional>
#include <string>

namespace ostrel::control {

// The grouping separator of the ICU locale `icu_name` ("ru_RU"; "" is the root locale), or
// nothing when ICU cannot be loaded or has no data for it.
std::optional<std::u16string> IcuGroupingSeparator(const std::string& icu_name);

}  // namespace ostrel::control
