// The control's view of its container's property bag (IPropertyBag), with defaults.
#pragma once

#include <string_view>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/variant.h"
#include "ostrel/forms/api.h"

namespace ostrel::forms {

class OSTREL_FORMS_API PropertyBag {
 public:
  explicit PropertyBag(IPropertyBag* bag) : bag_(bag) {}
  // The value stored under `key`, or `default_value` when the bag holds nothing under it.
  // Any other failure of the bag throws ComError.
  com::Variant ReadProperty(std::u16string_view key, const com::Variant& default_value);
  // Writes `value` under `key`; throws ComError when the bag refuses.
  void WriteProperty(std::u16string_view key, const com::Variant& value,
                     const com::Variant& default_value);

 private:
  IPropertyBag* bag_;
};

}  // namespace ostrel::forms
