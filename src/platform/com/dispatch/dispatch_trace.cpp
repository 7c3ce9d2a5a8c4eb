/*
 * Builds the single line that the dispatch trace shows for a finished call. invoke_trace_text puts
 * the member first, then the arguments, then a failure, a returned value or plain "done", taking
 * the pieces from the helpers above it. They only read the caller's structures and free nothing.
 */
#include "dispatch/dispatch_trace.h"

#include <cstdio>

#include "ostrel/com/display_text.h"
#include "ostrel/com/trace.h"
#include "ostrel/com/value_text.h"

namespace ostrel::com::detail {
namespace {

std::string hex(uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", number);
  return text;
}

std::string kind_word(const TypeLibraryModel::Function& function) {
  switch (function.invkind) {
    case INVOKE_PROPERTYGET:
      return "get ";
    case INVOKE_PROPERTYPUT:
      return "put ";
    case INVOKE_PROPERTYPUTREF:
      return "putref ";
    default:
      return "";
  }
}

// The arguments in the caller's order (the platform passes them last first).
std::string arguments_text(const DISPPARAMS* params) {
  std::string text;
  if (!params || !params->rgvarg) return text;
  // Counting down to 1 and indexing i - 1 keeps the unsigned i from wrapping: with cArgs 2 it
  // reads rgvarg[1], then rgvarg[0].
  for (UINT i = params->cArgs; i > 0; --i) {
    if (!text.empty()) text += ", ";
    text += value_text(params->rgvarg[i - 1], false);
  }
  return text;
}

// An scode that is not a failure code is passed over, and the text then comes from `status`
// itself.
std::string failure_text(HRESULT status, const EXCEPINFO* excepinfo) {
  // The member's own failure, which dispatch hands on as DISP_E_EXCEPTION with its details.
  if (status == DISP_E_EXCEPTION && excepinfo && FAILED(excepinfo->scode)) {
    std::string text = hex(static_cast<uint32_t>(excepinfo->scode));
    if (excepinfo->bstrDescription)
      text +=
          " " + shown_text({excepinfo->bstrDescription, SysStringLen(excepinfo->bstrDescription)});
    return text;
  }
  return trace::status_text(status);
}

}  // namespace

std::string invoke_trace_text(const TypeLibraryModel::Function* function, bool returns_value,
                              MEMBERID id, const DISPPARAMS* params, const VARIANT* result,
                              HRESULT status, const EXCEPINFO* excepinfo) {
  std::string text = "Invoke ";
  if (function)
    text += kind_word(*function) + shown_text(function->name);
  else
    text += hex(static_cast<uint32_t>(id));
  text += "(" + arguments_text(params) + ")";
  // Tested before the result, so a failed call's result is never read.
  if (FAILED(status)) return text + " failed: " + failure_text(status, excepinfo);
  if (returns_value && result) return text + " = " + value_text(*result, false);
  return text + " done";
}

}  // namespace ostrel::com::detail
