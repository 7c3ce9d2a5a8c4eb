// The values of a bag file as the control's property bag holds them.
#pragma once

#include <optional>

#include "files/bag_file.h"
#include "ostrel/com/variant.h"

namespace ostrel::hostkit {

// A text becomes a String, a whole number a Long, another number a Double.
com::Variant variant_of(const BagValue& value);

// A String, or a number of the kinds a bag file can carry; nullopt for any other kind.
std::optional<BagValue> bag_value_of(const com::Variant& value);

}  // namespace ostrel::hostkit
