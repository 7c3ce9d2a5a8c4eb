#include "steps/failure.h"

#include <cstdint>

#include "ostrel/com/error.h"
#include "output/text.h"

namespace ostrel::hostkit {

Failure failure_from_status(HRESULT status) {
  const com::ComError error = com::ComError::from_status(status);
  return {status, error.description(), error.source()};
}

Failure failure_from_invoke(HRESULT status, EXCEPINFO& info) {
  Failure failure;
  if (status == DISP_E_EXCEPTION) {
    // The callee may postpone filling in the fields, so this must run before any of them is read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    if (info.scode != 0) {
      failure.hresult = info.scode;
    } else if (info.wCode != 0) {
      // For example, a wCode of 70 becomes 0x800A0046.
      failure.hresult = MAKE_HRESULT(1, FACILITY_CONTROL, info.wCode);
    } else {
      failure.hresult = status;
    }
    failure.description = com::Bstr::copy_of(info.bstrDescription).str();
    failure.source = com::Bstr::copy_of(info.bstrSource).str();
    if (failure.description.empty()) failure.description = com::describe_status(failure.hresult);
  } else {
    failure = failure_from_status(status);
  }
  // Freed on both paths, so `info` must be initialised even when the status is not
  // DISP_E_EXCEPTION. Clearing the pointers keeps a later cleanup from freeing them twice.
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  info.bstrDescription = info.bstrSource = info.bstrHelpFile = nullptr;
  return failure;
}

// "0x" and eight upper-case hex digits, written digit by digit: every change notice of a run
// shows one, and a format string parsed for each costs more than the rest of the line.
std::string hresult_text(HRESULT status) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x00000000";
  auto bits = static_cast<uint32_t>(status);
  for (size_t i = text.size(); i > 2; bits >>= 4) text[--i] = kDigits[bits & 0xF];
  return text;
}

std::string failure_text(const Failure& failure) {
  std::string text = hresult_text(failure.hresult);
  if (!failure.description.empty()) text += " " + utf16_to_utf8_display(failure.description);
  if (!failure.hint.empty()) text += " (" + failure.hint + ")";
  return text;
}

}  // namespace ostrel::hostkit
