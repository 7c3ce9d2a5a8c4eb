#include "steps/failure.h"

#include <cstdio>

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
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    if (info.scode != 0) {
      failure.hresult = info.scode;
    } else if (info.wCode != 0) {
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
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  info.bstrDescription = info.bstrSource = info.bstrHelpFile = nullptr;
  return failure;
}

std::string hresult_text(HRESULT status) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(status));
  return buffer;
}

std::string failure_text(const Failure& failure) {
  std::string text = hresult_text(failure.hresult);
  if (!failure.description.empty()) text += " " + utf16_to_utf8_display(failure.description);
  if (!failure.hint.empty()) text += " (" + failure.hint + ")";
  return text;
}

}  // namespace ostrel::hostkit
