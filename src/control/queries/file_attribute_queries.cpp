// The file's attribute number, and its Russian name where the table has a row for it.
// Both unguarded.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/queries/attribute_names.h"

namespace ostrel::control {

Variant Quorvane::FileAttributesNumber() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = Variant::i4(calls::Attributes(calls::object(CurrentFile)));
  return result;
}

Variant Quorvane::FileAttributesName() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  const LONG attributes = calls::Attributes(calls::object(CurrentFile));
  if (const auto name = control::AttributeName(attributes)) result = Variant::text(*name);
  return result;
}

}  // namespace ostrel::control
