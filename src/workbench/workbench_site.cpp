#include "workbench_site.h"

#include <cmath>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"

namespace ostrel::workbench {
namespace {

constexpr char16_t kSource[] = u"ostrel-workbench";

// A form is at most a few metres of twips; anything else is a fault of the caller.
bool plausible_extent(FLOAT twips) {
  return std::isfinite(twips) && twips >= 0 && twips <= 1e7f;
}

}  // namespace

com::ComPtr<WorkbenchSite> WorkbenchSite::create(Handlers handlers) {
  return com::ComPtr<WorkbenchSite>::adopt(new WorkbenchSite(std::move(handlers)));
}

HRESULT WorkbenchSite::ShowMessage(BSTR caption, BSTR prompt) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    if (handlers_.show_message)
      handlers_.show_message(com::Bstr::copy_of(caption).view(), com::Bstr::copy_of(prompt).view());
  });
}

HRESULT WorkbenchSite::extent(bool height, FLOAT twips, const char16_t* refusal) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    if (!plausible_extent(twips)) throw com::ComError(E_INVALIDARG, refusal);
    if (handlers_.extent_asked) handlers_.extent_asked(height, twips);
  });
}

HRESULT WorkbenchSite::SetControlHeight(FLOAT twips) {
  return extent(true, twips, u"The control asked for an impossible height");
}

HRESULT WorkbenchSite::SetControlWidth(FLOAT twips) {
  return extent(false, twips, u"The control asked for an impossible width");
}

}  // namespace ostrel::workbench
