/*
 * Gives tests a container site and a notification sink whose answers they can script. An incoming
 * message or change notice is recorded first, then the test's callback runs if one is set, and the
 * status to return is read last. A callback therefore finds the current call already recorded and
 * can still change its outcome.
 */
#include "container_doubles.h"

#include "ostrel/com/error.h"

namespace ostrel::testing {

namespace {
std::string twips_text(float twips) {
  // to_string writes six decimals, so 450.5 arrives as "450.500000" and leaves as "450.5". The
  // decimal point stops the loop, which is why 0 becomes "0" and not an empty string.
  std::string text = std::to_string(twips);
  // "450.000000" reads better as "450"; keep a fraction when there is one.
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}
}  // namespace

com::ComPtr<TestSite> TestSite::create() {
  return com::ComPtr<TestSite>::adopt(new TestSite());
}

HRESULT TestSite::ShowMessage(BSTR caption, BSTR prompt) {
  messages.push_back({com::Bstr::copy_of(caption).str(), com::Bstr::copy_of(prompt).str()});
  if (while_shown) while_shown();
  if (FAILED(refuse_message))
    return com::set_error_info(refuse_message, u"No message box", u"TestSite");
  return S_OK;
}

HRESULT TestSite::SetControlHeight(FLOAT twips) {
  extent_requests.push_back("height " + twips_text(twips));
  if (FAILED(refuse_height))
    return com::set_error_info(refuse_height, u"The container keeps the height", u"TestSite");
  return S_OK;
}

HRESULT TestSite::SetControlWidth(FLOAT twips) {
  extent_requests.push_back("width " + twips_text(twips));
  if (FAILED(refuse_width))
    return com::set_error_info(refuse_width, u"The container keeps the width", u"TestSite");
  return S_OK;
}

com::ComPtr<RecordingSink> RecordingSink::create(const IID& iid) {
  return com::ComPtr<RecordingSink>::adopt(new RecordingSink(iid));
}

HRESULT RecordingSink::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // Whichever identifier was chosen, the pointer handed out is the IPropertyNotifySink one.
  if (riid == IID_IUnknown || riid == iid_) {
    *object = static_cast<IPropertyNotifySink*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG RecordingSink::AddRef() {
  return ++refs_;
}

ULONG RecordingSink::Release() {
  // The new count is kept in a local because refs_ is gone once the object deletes itself.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT RecordingSink::OnChanged(DISPID id) {
  ++calls;
  changed.push_back(id);
  if (on_changed) on_changed(id);
  if (FAILED(fail_with)) return com::set_error_info(fail_with, fail_description, u"RecordingSink");
  return S_OK;
}

HRESULT RecordingSink::OnRequestEdit(DISPID) {
  ++calls;
  return S_OK;
}

DWORD connect_sink(IUnknown* control, IUnknown* sink, const IID& iid) {
  com::ComPtr<IConnectionPointContainer> container;
  if (FAILED(control->QueryInterface(IID_IConnectionPointContainer, container.put_void())))
    return 0;
  com::ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(iid, point.put()))) return 0;
  DWORD cookie = 0;
  // A failure at any of the three steps gives 0, so callers can't tell which one refused.
  if (FAILED(point->Advise(sink, &cookie))) return 0;
  return cookie;
}

}  // namespace ostrel::testing
