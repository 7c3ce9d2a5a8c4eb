#include "session/site.h"

#include <cmath>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"

namespace ostrel::host {
namespace {

constexpr char16_t kSource[] = u"ostrel";

// A form is at most a few metres of twips; anything else is a fault of the caller.
bool plausible_extent(FLOAT twips) {
  return std::isfinite(twips) && twips >= 0 && twips <= 1e7f;
}

}  // namespace

com::ComPtr<HostSite> HostSite::create(MessageBoxPresenter& presenter) {
  return com::ComPtr<HostSite>::adopt(new HostSite(presenter));
}

HRESULT HostSite::ShowMessage(BSTR caption, BSTR prompt) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    presenter_.show(com::Bstr::copy_of(caption).view(), com::Bstr::copy_of(prompt).view());
  });
}

HRESULT HostSite::SetControlHeight(FLOAT twips) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    if (!plausible_extent(twips))
      throw com::ComError(E_INVALIDARG, u"The control asked for an impossible height");
    height_ = twips;
  });
}

HRESULT HostSite::SetControlWidth(FLOAT twips) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    if (!plausible_extent(twips))
      throw com::ComError(E_INVALIDARG, u"The control asked for an impossible width");
    width_ = twips;
  });
}

}  // namespace ostrel::host
