// The controls that the registry knows, and the registering of a library, as the workbench's
// toolbox shows them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::workbench {

// A class registered with the "Control" mark.
struct ControlClass {
  std::u16string prog_id;       // empty when the class names none
  std::u16string clsid;         // "{F8145379-...}"
  std::string library;          // InprocServer32, as registered (it may be missing or broken)
  std::u16string version;       // the class's Version key, empty when absent
  std::string toolbox_library;  // ToolboxBitmap32: the library and the bitmap's identifier
  unsigned toolbox_bitmap = 0;  // 0 when the class names none
  unsigned misc_status = 0;     // the MiscStatus flags the class registers; 0 when none

  // The class asks not to be drawn while its form runs (it works without a face).
  bool invisible_at_run_time() const { return (misc_status & 0x400) != 0; }

  // "Ostrel.Quorvane", else the class identifier.
  std::u16string display_name() const { return prog_id.empty() ? clsid : prog_id; }
};

// Reads the registry now; throws std::runtime_error with the runtime's description when the
// registry file cannot be read.
std::vector<ControlClass> registered_controls();

// Loads the library and calls DllRegisterServer (or DllUnregisterServer). Throws
// std::runtime_error with a message naming the library and the reason.
void register_library(const std::string& path, bool unregister);

}  // namespace ostrel::workbench
