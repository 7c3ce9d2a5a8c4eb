// Size text: a size as the pattern "###,###,###" writes it. A whole number in decimal, no
// leading zeros, groups of three digits from the right joined by the current user locale's
// grouping separator, every digit shown however many there are; 0 is the empty text.
#pragma once

#include <string>
#include <string_view>

#include "ostrel/com/variant.h"

namespace ostrel::control {

// The locale name that numbers follow: LC_ALL, else LC_NUMERIC, else LANG, read from the
// environment at every call ("" when none is set).
std::string NumericLocaleName();

// The grouping separator of a locale named as the environment names it ("ru_RU.UTF-8", "C").
// C, POSIX and the empty name count as the root locale, whose separator is a comma.
std::u16string GroupingSeparator(std::string_view locale_name);

// Groups the decimal text of a whole number ("-1234", "0"); 0 gives the empty text.
std::u16string GroupDigits(std::string_view decimal, std::u16string_view separator);

// The size as the service delivers it (a Long, or a Double above 2^31-1). Any other kind goes
// through the standard conversion to a number; a value that converts to none fails with the
// runtime's status.
std::u16string SizeText(const com::Variant& size);

}  // namespace ostrel::control
