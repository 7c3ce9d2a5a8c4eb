#include "control/queries/size_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "control/queries/icu_number_symbols.h"
#include "ostrel/com/error.h"

namespace ostrel::control {
namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "ru_RU.UTF-8@euro" -> "ru_RU": ICU knows languages and regions, not encodings or modifiers.
std::string IcuLocaleName(std::string_view locale_name) {
  std::string name(locale_name.substr(0, locale_name.find_first_of(".@")));
  if (name == "C" || name == "POSIX") return "";
  return name;
}

std::u16string LookUpGroupingSeparator(const std::string& icu_name) {
  // Without ICU, or without its data for the locale, the root locale's separator is the sound
  // answer.
  return IcuGroupingSeparator(icu_name).value_or(u",");
}

// The decimal text of the whole number nearest to a double, every digit written out.
std::string WholeDecimal(double value) {
  if (!std::isfinite(value))
    throw com::ComError(DISP_E_OVERFLOW, std::u16string(com::describe_status(DISP_E_OVERFLOW)));
  char digits[400];  // the largest double has 309 digits
  std::snprintf(digits, sizeof digits, "%.0f", std::round(value));
  return digits;
}

std::string WholeDecimal(const com::Variant& size) {
  const VARIANT& raw = size.raw();
  switch (raw.vt) {
    case VT_I4:
      return std::to_string(raw.lVal);
    case VT_R8:
      return WholeDecimal(raw.dblVal);
    case VT_I8:
      return std::to_string(raw.llVal);
    case VT_UI8:
      return std::to_string(raw.ullVal);
    default:
      return WholeDecimal(size.converted(VT_R8).raw().dblVal);
  }
}

}  // namespace

std::string NumericLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    std::string value = EnvironmentValue(variable);
    if (!value.empty()) return value;
  }
  return "";
}

std::u16string GroupingSeparator(std::string_view locale_name) {
  // The ICU lookup costs far more than the formatting; members run on one thread each, so a
  // cache per thread needs no lock.
  thread_local std::map<std::string, std::u16string, std::less<>> cache;
  const std::string icu_name = IcuLocaleName(locale_name);
  auto found = cache.find(icu_name);
  if (found == cache.end())
    found = cache.emplace(icu_name, LookUpGroupingSeparator(icu_name)).first;
  return found->second;
}

std::u16string GroupDigits(std::string_view decimal, std::u16string_view separator) {
  std::u16string text;
  if (!decimal.empty() && decimal.front() == '-') {
    text.push_back(u'-');
    decimal.remove_prefix(1);
  }
  while (!decimal.empty() && decimal.front() == '0') decimal.remove_prefix(1);
  if (decimal.empty()) return u"";
  for (size_t i = 0; i < decimal.size(); ++i) {
    if (i != 0 && (decimal.size() - i) % 3 == 0) text.append(separator);
    text.push_back(static_cast<char16_t>(decimal[i]));
  }
  return text;
}

std::u16string SizeText(const com::Variant& size) {
  return GroupDigits(WholeDecimal(size), GroupingSeparator(NumericLocaleName()));
}

}  // namespace ostrel::control
