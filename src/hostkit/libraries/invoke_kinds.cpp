/*
 * Each of the three lookups finds the row for an invoke kind in one constant table and returns one
 * column of it, so the spellings for a kind stay together.
 */
#include "libraries/invoke_kinds.h"

namespace ostrel::hostkit {
namespace {

struct InvokeKindNames {
  INVOKEKIND kind;
  const char* word;
  const char* attribute;
  const char* short_word;
};
// The method row must stay first, because the fallback for an unmatched kind takes element 0.
constexpr InvokeKindNames kInvokeKinds[] = {
    {INVOKE_FUNC, "method", nullptr, "method"},
    {INVOKE_PROPERTYGET, "property get", "propget", "get"},
    {INVOKE_PROPERTYPUT, "property put", "propput", "put"},
    {INVOKE_PROPERTYPUTREF, "property putref", "propputref", "putref"},
};

// An unknown kind reads as a method, as a caller would invoke it.
const InvokeKindNames& invoke_kind_names(INVOKEKIND kind) {
  for (const InvokeKindNames& names : kInvokeKinds)
    if (names.kind == kind) return names;
  return kInvokeKinds[0];
}

}  // namespace

const char* invoke_kind_word(INVOKEKIND kind) {
  return invoke_kind_names(kind).word;
}

const char* invoke_kind_attribute(INVOKEKIND kind) {
  return invoke_kind_names(kind).attribute;
}

const char* invoke_kind_short_word(INVOKEKIND kind) {
  return invoke_kind_names(kind).short_word;
}

}  // namespace ostrel::hostkit
