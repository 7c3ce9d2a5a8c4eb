// How the host writes the automation values that members return.
#pragma once

#include <optional>
#include <string>

#include "ostrel/com/types.h"

namespace ostrel::host {

// The automation name of a value's kind: "Empty", "Boolean", "Long", "Double", "String",
// "Date", and the rarer "Null", "Integer", "Single", "Currency", "Byte"; nullopt for a kind the
// host does not show.
std::optional<std::string> type_name(VARTYPE type);

// A number as JSON and people both read it: whole numbers without a fraction or exponent,
// others in the shortest form that reads back to the same double; "null" when not finite.
std::string number_text(double value);

// An automation date as local ISO 8601 "YYYY-MM-DDTHH:MM:SS", to the nearest second. A date
// counts days from 30 December 1899; before it, the fraction still runs forward from midnight
// (-1.25 is 29 December 1899, 06:00). nullopt outside the years 100 to 9999.
std::optional<std::string> date_text(DATE date);

}  // namespace ostrel::host
