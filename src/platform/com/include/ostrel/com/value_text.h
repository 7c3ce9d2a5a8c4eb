// Automation values as people read them: the hosts' text output, their JSON, and the trace.
#pragma once

#include <optional>
#include <string>

#include "ostrel/com/api.h"
#include "ostrel/com/types.h"

namespace ostrel::com {

// The automation name of a value's kind: "Empty", "Boolean", "Long", "Double", "String",
// "Date", and the rarer "Null", "Integer", "Single", "Currency", "Byte"; nullopt for a kind
// not shown.
OSTREL_COM_API std::optional<std::string> type_name(VARTYPE type);

// A number as JSON and people both read it: whole numbers without a fraction or exponent,
// others in the shortest form that reads back to the same double; "null" when not finite.
OSTREL_COM_API std::string number_text(double value);

// An automation date as local ISO 8601 "YYYY-MM-DDTHH:MM:SS", to the nearest second. A date
// counts days from 30 December 1899; before it, the fraction still runs forward from midnight
// (-1.25 is 29 December 1899, 06:00). nullopt outside the years 100 to 9999.
OSTREL_COM_API std::optional<std::string> date_text(DATE date);

// A value with its kind, as the text output writes it: `"a.txt" (String)`, `True (Boolean)`,
// `12 (Long)`, `Empty`. Without `string_kind` a String is its quoted text alone (the quotes
// say what it is). Texts are shown as quoted_text shows them.
OSTREL_COM_API std::string value_text(const VARIANT& value, bool string_kind = true);

}  // namespace ostrel::com
