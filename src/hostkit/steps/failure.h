// What the host knows about a failed call: the status and the error info that came with it.
#pragma once

#include <string>

#include "ostrel/com/types.h"

namespace ostrel::hostkit {

struct Failure {
  HRESULT hresult = 0;
  std::u16string description;
  std::u16string source;
  // What the host adds for its user, such as "did you mean FName?"; empty when it has nothing.
  std::string hint = {};
};

// After a call that returned `status`: the thread's error info when there is some, else the
// runtime's standard text for the status.
Failure failure_from_status(HRESULT status);

// After IDispatch::Invoke returned `status`. DISP_E_EXCEPTION means the member itself failed and
// `info` carries its code, description and source (a bare wCode is an error number of the
// control facility); `info`'s strings are freed here either way.
Failure failure_from_invoke(HRESULT status, EXCEPINFO& info);

// "0x800A0046"
std::string hresult_text(HRESULT status);

// "0x800A0046 Permission denied", the form in which the host prints a failure on one line,
// followed by the hint in parentheses when there is one.
std::string failure_text(const Failure& failure);

}  // namespace ostrel::hostkit
