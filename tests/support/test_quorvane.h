// A concrete Quorvane for tests: the control class with IUnknown and the change notices'
// dispatch identifiers, created with a counted pointer. Quorvane::Inspect (control_inspect.h)
// reaches its fields and internal routines.
#pragma once

#include <string_view>

#include "control/core/quorvane.h"
#include "control_inspect.h"
#include "counted_control.h"

namespace ostrel::testing {

// The dispatch identifiers of the six path properties on the automation interface.
inline constexpr DISPID kDispidFolderName = 0x68030005;
inline constexpr DISPID kDispidFileName = 0x68030004;
inline constexpr DISPID kDispidFileCopyReceiver = 0x68030003;
inline constexpr DISPID kDispidFolderCopyReceiver = 0x68030002;
inline constexpr DISPID kDispidFileMoveReceiver = 0x68030001;
inline constexpr DISPID kDispidFolderMoveReceiver = 0x68030000;

class TestQuorvane final : public CountedControl<control::Quorvane> {
 public:
  static com::ComPtr<TestQuorvane> create();

  // The control's identity, for calls that take an IUnknown.
  IUnknown* unknown() { return static_cast<IPersistPropertyBag*>(this); }

  // Container events and the notice, reachable from tests without a bag or a container.
  using Quorvane::PropertyChanged;
  using Quorvane::ReadProperties;
  using Quorvane::Resize;
  using Quorvane::WriteProperties;

 protected:
  DISPID property_dispid(std::u16string_view property_name) override;

 private:
  TestQuorvane() = default;
  ~TestQuorvane() override = default;
};

// The property's dispatch identifier by name; DISPID_UNKNOWN for any other name.
DISPID path_property_dispid(std::u16string_view property_name);

}  // namespace ostrel::testing

namespace ostrel::testing {
using Inspect = control::Quorvane::Inspect;
}  // namespace ostrel::testing
