#include "control/core/quorvane.h"

#include "ostrel/quorvane/identifiers.h"

namespace ostrel::control {

Quorvane::Quorvane() : forms::ControlSide(CLSID_Quorvane, kLibraryTitle, {DIID___Quorvane}) {
  Timer1.set_Enabled(false);
  Timer1.set_Interval(1000);
  Timer1.on_Timer([this] { Timer1_Timer(); });
  // The size in the design, the picture's 30 by 30 pixels; without a site yet nobody is
  // asked, and no Resize is raised.
  SetHeight(450.0f);
  SetWidth(450.0f);
}

Quorvane::~Quorvane() {
  Timer1.set_Enabled(false);
  FileService = nullptr;
  CurrentFile = nullptr;
  CurrentFolder = nullptr;
}

}  // namespace ostrel::control
