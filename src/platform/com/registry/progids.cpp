// Programmatic identifiers, looked up in the registry: <ProgID>\CLSID names the class, and
// CLSID\{...}\ProgID names it back.
#include <cstring>

#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "registry/progid_lookup.h"
#include "text/guid_text.h"
#include "threads/thread_memo.h"

using namespace ostrel::com;

namespace {

constexpr char16_t kSource[] = u"ostrel-com";

std::optional<registry::Value> string_value(const registry::Hive& hive, std::u16string_view key) {
  auto value = hive.value(key, u"");
  if (value && value->kind != registry::Value::kString) return std::nullopt;
  return value;
}

// The class that `progid` names in `hive`.
HRESULT look_up_clsid(const registry::Hive& hive, std::u16string_view progid, CLSID* clsid) {
  const std::u16string name(progid);
  auto text = string_value(hive, name + u"\\CLSID");
  if (!text) {
    // A version-independent identifier names its current version.
    auto current = string_value(hive, name + u"\\CurVer");
    if (current && current->text.find(u'\\') == std::u16string::npos)
      text = string_value(hive, current->text + u"\\CLSID");
  }
  if (!text)
    return set_error_info(CO_E_CLASSSTRING, u"No class is registered as \"" + name + u"\"",
                          kSource);
  if (!detail::parse_guid(text->text, *clsid))
    return set_error_info(REGDB_E_INVALIDVALUE,
                          u"The class identifier \"" + text->text + u"\" registered for \"" + name +
                              u"\" is not well formed",
                          kSource);
  return S_OK;
}

// The last answer of this thread, with the snapshot it came from. A snapshot never changes and
// every change of the registry's files makes a new one, so the answer holds for as long as
// reads hand out the same snapshot; holding it keeps its address from naming a later one.
struct LastAnswer {
  std::shared_ptr<const registry::Hive> hive;
  std::u16string progid;
  CLSID clsid{};
};

// The registry's snapshot into `hive` for the class that `name` names: CO_E_CLASSSTRING for
// text that is no programmatic identifier, the registry's failure to be read reported.
HRESULT registry_for(std::u16string_view name, std::shared_ptr<const registry::Hive>& hive) {
  if (name.empty() || name.find(u'\\') != name.npos)
    return set_error_info(CO_E_CLASSSTRING,
                          u"\"" + std::u16string(name) + u"\" is not a programmatic identifier",
                          kSource);
  try {
    hive = registry::snapshot();
  } catch (const ComError& e) {
    return set_error_info(e.code(), e.description(), kSource);
  }
  return S_OK;
}

// The class that `name` names in `hive`, through this thread's last answer.
HRESULT clsid_in(std::shared_ptr<const registry::Hive> hive, std::u16string_view name,
                 CLSID* clsid) {
  LastAnswer* last = detail::thread_memo<LastAnswer>();
  if (last && last->hive == hive && last->progid == name) {
    *clsid = last->clsid;
    return S_OK;
  }
  const HRESULT hr = look_up_clsid(*hive, name, clsid);
  if (SUCCEEDED(hr) && last) {
    last->hive = std::move(hive);
    last->progid.assign(name);
    last->clsid = *clsid;
  }
  return hr;
}

}  // namespace

HRESULT detail::clsid_from_progid(std::u16string_view name, CLSID* clsid,
                                  std::shared_ptr<const registry::Hive>& hive) {
  HRESULT hr = registry_for(name, hive);
  if (SUCCEEDED(hr)) hr = clsid_in(hive, name, clsid);
  return hr;
}

extern "C" {

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  *clsid = CLSID{};
  try {
    std::shared_ptr<const registry::Hive> hive;
    const HRESULT hr = detail::clsid_from_progid(progid, clsid, hive);
    if (FAILED(hr)) *clsid = CLSID{};
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid) {
  if (!progid) return E_INVALIDARG;
  *progid = nullptr;
  try {
    std::shared_ptr<const registry::Hive> hive;
    try {
      hive = registry::snapshot();
    } catch (const ComError& e) {
      return set_error_info(e.code(), e.description(), kSource);
    }
    std::u16string clsid_text = detail::guid_text(clsid);
    auto text = string_value(*hive, u"CLSID\\" + clsid_text + u"\\ProgID");
    if (!text || text->text.empty())
      return set_error_info(REGDB_E_CLASSNOTREG,
                            u"Class " + clsid_text + u" has no programmatic identifier", kSource);
    size_t bytes = (text->text.size() + 1) * sizeof(OLECHAR);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, text->text.c_str(), bytes);
    *progid = copy;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // extern "C"
