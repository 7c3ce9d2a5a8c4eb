// The host's side of the control: the site through which the control shows its message box
// and asks for its own extent.
#pragma once

#include "ostrel/com/ptr.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/forms/container.h"
#include "session/message_box.h"

namespace ostrel::host {

class HostSite final : public com::SingleInterfaceObject<IOstrelSite> {
 public:
  static com::ComPtr<HostSite> create(MessageBoxPresenter& presenter);

  HRESULT ShowMessage(BSTR caption, BSTR prompt) override;
  HRESULT SetControlHeight(FLOAT twips) override;
  HRESULT SetControlWidth(FLOAT twips) override;

  // The extent the control last asked for, in twips (0 until it asks).
  float height() const { return height_; }
  float width() const { return width_; }

 private:
  explicit HostSite(MessageBoxPresenter& presenter) : presenter_(presenter) {}
  ~HostSite() override = default;
  MessageBoxPresenter& presenter_;
  float height_ = 0;
  float width_ = 0;
};

}  // namespace ostrel::host
