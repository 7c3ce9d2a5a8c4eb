// A failure as the workbench shows it: the status, the error number where the control's
// facility carries one, and the description.
#pragma once

#include <QString>

#include "ostrel/com/hresult.h"
#include "steps/failure.h"

namespace ostrel::workbench {

// "HRESULT 0x800A0046, code 70: Permission denied"
QString describe_failure(const hostkit::Failure& failure);

}  // namespace ostrel::workbench
