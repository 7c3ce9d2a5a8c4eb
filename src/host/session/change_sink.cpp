#include "session/change_sink.h"

#include "ostrel/com/error.h"

namespace ostrel::host {

com::ComPtr<ChangeNoticeSink> ChangeNoticeSink::create(Reporter& reporter, NameLookup name_of) {
  return com::ComPtr<ChangeNoticeSink>::adopt(new ChangeNoticeSink(reporter, std::move(name_of)));
}

HRESULT ChangeNoticeSink::OnChanged(DISPID id) {
  return com::boundary(u"ostrel", IID_IPropertyNotifySink,
                       [&] { reporter_.changed(name_of_(id), id); });
}

// The host edits nothing of its own accord, so it never objects to an edit.
HRESULT ChangeNoticeSink::OnRequestEdit(DISPID) {
  return S_OK;
}

}  // namespace ostrel::host
