#include "steps/failure_hints.h"

#include <exception>

#include "ostrel/com/api.h"
#include "ostrel/com/registry.h"
#include "output/text.h"
#include "steps/nearest_names.h"

namespace ostrel::hostkit {
namespace {

// "ActiveX component can't create object", the control's error when its service is missing.
constexpr HRESULT kCannotCreateObject = static_cast<HRESULT>(0x800A01ADu);
constexpr char16_t kServiceProgID[] = u"Scripting.FileSystemObject";

// True when the registry leads from the service's ProgID to a library; a registry that cannot
// be read says nothing either way.
bool service_is_registered() {
  CLSID clsid;
  SetErrorInfo(0, nullptr);
  if (FAILED(CLSIDFromProgID(kServiceProgID, &clsid))) return false;
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  try {
    const auto library =
        com::registry::query_value(u"CLSID\\" + std::u16string(text) + u"\\InprocServer32", u"");
    return library && !library->text.empty();
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

std::string unknown_name_hint(std::u16string_view name, const MemberCatalog& catalog) {
  const auto nearest = nearest_names(name, catalog.names());
  if (nearest.empty()) return {};
  std::string hint = "did you mean ";
  for (size_t i = 0; i < nearest.size(); ++i) {
    if (i > 0) hint += i + 1 == nearest.size() ? " or " : ", ";
    hint += utf16_to_utf8_display(nearest[i]);
  }
  return hint + "?";
}

std::string no_put_hint(std::u16string_view name, const MemberCatalog::Member& member) {
  const std::string text = utf16_to_utf8_display(name);
  if (member.has_put) return {};
  return text + (member.is_property ? " is a read-only property" : " is a method") +
         " and has no put";
}

std::string service_registration_hint(HRESULT status) {
  if (status != kCannotCreateObject || service_is_registered()) return {};
  return std::string(
      "Scripting.FileSystemObject is not registered: register it with: ostrel "
      "register PATH/ostrel-scripting.so");
}

}  // namespace ostrel::hostkit
