/*
 * Passes the control's messages to the presenter, and keeps the extent it asks for until height()
 * and width() read it.
 */
#include "session/site.h"

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "site/extent_request.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

constexpr char16_t kSource[] = u"ostrel";

}  // namespace

com::ComPtr<HostSite> HostSite::create(MessageBoxPresenter& presenter) {
  return com::ComPtr<HostSite>::adopt(new HostSite(presenter));
}

HRESULT HostSite::ShowMessage(BSTR caption, BSTR prompt) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    // Both copies are temporaries that live until show returns, so the views stay valid while the
    // box waits.
    presenter_.show(com::Bstr::copy_of(caption).view(), com::Bstr::copy_of(prompt).view());
  });
}

HRESULT HostSite::SetControlHeight(FLOAT twips) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    // Checked before the store, so a request refused by a throw leaves the earlier height in
    // place.
    check_extent_request(ExtentSide::kHeight, twips);
    height_ = twips;
  });
}

HRESULT HostSite::SetControlWidth(FLOAT twips) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    check_extent_request(ExtentSide::kWidth, twips);
    width_ = twips;
  });
}

}  // namespace ostrel::host
