#include "ostrel/forms/property_bag.h"

#include <string>

#include "ostrel/com/error.h"

namespace ostrel::forms {

namespace {
std::u16string terminated(std::u16string_view key) {
  return std::u16string(key);  // the bag takes a NUL-terminated name
}
}  // namespace

com::Variant PropertyBag::ReadProperty(std::u16string_view key, const com::Variant& default_value) {
  if (!bag_) throw com::ComError(E_POINTER, u"No property bag");
  const std::u16string name = terminated(key);
  com::Variant value;
  // Asking for VT_EMPTY takes the value in whatever kind the bag stored it.
  const HRESULT hr = bag_->Read(name.c_str(), value.put(), nullptr);
  if (hr == E_INVALIDARG) return default_value;  // the bag holds nothing under this key
  com::check(hr);
  return value;
}

void PropertyBag::WriteProperty(std::u16string_view key, const com::Variant& value,
                                const com::Variant& default_value) {
  (void)default_value;  // every value is written, so a load never depends on the default
  if (!bag_) throw com::ComError(E_POINTER, u"No property bag");
  const std::u16string name = terminated(key);
  com::Variant copy(value);
  com::check(bag_->Write(name.c_str(), const_cast<VARIANT*>(&copy.raw())));
}

}  // namespace ostrel::forms
