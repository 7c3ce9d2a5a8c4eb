// The form's side of one control: the site through which the control shows its modal message
// box and asks for its own extent, and, by QueryInterface, the form's ambient properties. The
// placed control decides what each does.
#pragma once

#include <functional>
#include <string_view>

#include "ostrel/com/ptr.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/com/variant.h"
#include "ostrel/forms/ambient.h"
#include "ostrel/forms/container.h"

namespace ostrel::workbench {

class WorkbenchSite final : public com::SingleInterfaceObject<IOstrelSite>,
                            public IOstrelAmbientProperties {
 public:
  struct Handlers {
    // Returns once the box is closed.
    std::function<void(std::u16string_view caption, std::u16string_view prompt)> show_message;
    // The control asked for a new height (or width) in twips, and the site agreed.
    std::function<void(bool height, float twips)> extent_asked;
    // The ambient property's value; false for one the form does not answer.
    std::function<bool(DISPID id, com::Variant& value)> ambient;
  };
  static com::ComPtr<WorkbenchSite> create(Handlers handlers);

  HRESULT ShowMessage(BSTR caption, BSTR prompt) override;
  HRESULT SetControlHeight(FLOAT twips) override;
  HRESULT SetControlWidth(FLOAT twips) override;
  HRESULT GetAmbientProperty(DISPID id, VARIANT* value) override;

  // One identity for both interfaces.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return SingleInterfaceObject::AddRef(); }
  ULONG Release() override { return SingleInterfaceObject::Release(); }

  // The control is gone: nothing more reaches the form.
  void detach() { handlers_ = {}; }

 private:
  explicit WorkbenchSite(Handlers handlers) : handlers_(std::move(handlers)) {}
  ~WorkbenchSite() override = default;
  HRESULT extent(bool height, FLOAT twips);
  Handlers handlers_;
};

}  // namespace ostrel::workbench
