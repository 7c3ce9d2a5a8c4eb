// The rules by which a VARIANT's value changes kind: what VariantChangeType and the other
// calls of the variant API apply.
#pragma once

#include "ostrel/com/variant.h"

namespace ostrel::com::detail {

// What a VARIANT may legally hold. Arrays and records are refused as values: this runtime
// has no safe arrays or record infos, so it could neither free nor copy them.
bool is_valid_type(VARTYPE vt);

// The kinds a value can be converted to.
bool is_convertible_target(VARTYPE type);

// The value a by-reference VARIANT points at, as a by-value VARIANT that owns nothing. A chain
// of references to VARIANTs is followed a few steps only, so a cycle cannot run away.
bool dereference(const VARIANT& source, VARIANT& value);

// The full conversion of the by-value `source` to `type` into `out`, which owns nothing yet
// and owns the result on success (and nothing on failure). An object gives up its value
// property unless `flags` holds VARIANT_NOVALUEPROP.
HRESULT convert(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT& out);

}  // namespace ostrel::com::detail
