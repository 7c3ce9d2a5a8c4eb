// Stand-ins for a control's container: a site that records message boxes and extent
// requests (and can refuse them), and a change-notice sink that records OnChanged.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/forms/container.h"

namespace ostrel::testing {

class TestSite final : public com::SingleInterfaceObject<IOstrelSite> {
 public:
  static com::ComPtr<TestSite> create();

  struct Message {
    std::u16string caption;
    std::u16string prompt;
  };

  HRESULT ShowMessage(BSTR caption, BSTR prompt) override;
  HRESULT SetControlHeight(FLOAT twips) override;
  HRESULT SetControlWidth(FLOAT twips) override;

  // What the control asked for, in order: "height 450", "width 450".
  std::vector<Message> messages;
  std::vector<std::string> extent_requests;
  // A failure status to refuse each kind of request with (S_OK: agree).
  HRESULT refuse_height = S_OK;
  HRESULT refuse_width = S_OK;
  HRESULT refuse_message = S_OK;
  // Runs while a message box is "shown": where a host may call into the control.
  std::function<void()> while_shown;

 private:
  TestSite() = default;
  ~TestSite() override = default;
};

class RecordingSink final : public IPropertyNotifySink {
 public:
  // `iid` is the interface the sink answers to besides IUnknown: IPropertyNotifySink, or
  // a source interface to check that it is never called.
  static com::ComPtr<RecordingSink> create(const IID& iid = IID_IPropertyNotifySink);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnChanged(DISPID id) override;
  HRESULT OnRequestEdit(DISPID id) override;

  ULONG references() const { return refs_; }

  std::vector<DISPID> changed;
  int calls = 0;  // every call of either method
  // When set, OnChanged fails with this status and description as error info.
  HRESULT fail_with = S_OK;
  std::u16string fail_description = u"The container refused the change";
  // Runs inside OnChanged before it answers (to read the property on the notice).
  std::function<void(DISPID)> on_changed;

 private:
  explicit RecordingSink(const IID& iid) : iid_(iid) {}
  ~RecordingSink() = default;
  std::atomic<ULONG> refs_{1};
  IID iid_;
};

// Connects `sink` to the control's IPropertyNotifySink point (or `iid`'s); returns the
// cookie, 0 when the control refused.
DWORD connect_sink(IUnknown* control, IUnknown* sink, const IID& iid = IID_IPropertyNotifySink);

}  // namespace ostrel::testing
