/*
 * Passes what a control asks of its site on to the form's handlers. Message boxes and extent
 * requests run inside com::boundary, which supplies their HRESULT, while an ambient lookup chooses
 * its own. With the handlers empty, as after detach(), a message is dropped and an ambient
 * property is reported as not found.
 */
#include "workbench_site.h"

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "site/extent_request.h"

namespace ostrel::workbench {
namespace {

constexpr char16_t kSource[] = u"ostrel-workbench";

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

HRESULT WorkbenchSite::extent(bool height, FLOAT twips) {
  return com::boundary(kSource, IID_IOstrelSite, [&] {
    // The check runs ahead of the handler, so extent_asked hears of a request only after it has
    // passed.
    hostkit::check_extent_request(
        height ? hostkit::ExtentSide::kHeight : hostkit::ExtentSide::kWidth, twips);
    if (handlers_.extent_asked) handlers_.extent_asked(height, twips);
  });
}

HRESULT WorkbenchSite::SetControlHeight(FLOAT twips) {
  return extent(true, twips);
}

HRESULT WorkbenchSite::SetControlWidth(FLOAT twips) {
  return extent(false, twips);
}

HRESULT WorkbenchSite::QueryInterface(REFIID riid, void** object) {
  // The base serves a single interface, so the second is answered here, with a reference that the
  // caller must release.
  if (object && riid == IID_IOstrelAmbientProperties) {
    *object = static_cast<IOstrelAmbientProperties*>(this);
    AddRef();
    return S_OK;
  }
  return SingleInterfaceObject::QueryInterface(riid, object);
}

HRESULT WorkbenchSite::GetAmbientProperty(DISPID id, VARIANT* value) {
  if (!value) return E_POINTER;
  com::Variant answer;
  if (!handlers_.ambient || !handlers_.ambient(id, answer)) return DISP_E_MEMBERNOTFOUND;
  answer.move_to(value);
  return S_OK;
}

}  // namespace ostrel::workbench
