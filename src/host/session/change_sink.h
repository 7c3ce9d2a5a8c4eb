// The change-notice sink the host connects to the control: each OnChanged becomes a line of
// output naming the property.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/single_interface.h"
#include "output/reporter.h"

namespace ostrel::host {

class ChangeNoticeSink final : public com::SingleInterfaceObject<IPropertyNotifySink> {
 public:
  // `name_of` maps a dispatch identifier back to the property's name.
  using NameLookup = std::function<std::optional<std::u16string>(DISPID)>;
  static com::ComPtr<ChangeNoticeSink> create(Reporter& reporter, NameLookup name_of);

  HRESULT OnChanged(DISPID id) override;
  HRESULT OnRequestEdit(DISPID id) override;

 private:
  ChangeNoticeSink(Reporter& reporter, NameLookup name_of)
      : reporter_(reporter), name_of_(std::move(name_of)) {}
  ~ChangeNoticeSink() override = default;
  Reporter& reporter_;
  NameLookup name_of_;
};

}  // namespace ostrel::host
