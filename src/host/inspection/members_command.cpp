#include "inspection/members_command.h"

#include <cstdio>

#include "inspection/member_listing.h"
#include "libraries/library_path.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/registry.h"
#include "ostrel/com/typelib.h"
#include "output/text.h"
#include "session/control_session.h"
#include "steps/failure.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

int complain(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "ostrel: %s\n", shown_bytes(message).c_str());
  return 1;
}

// The library that the registry names for the control's class: what `members` lists when no
// library is given. Read from the registry alone, so none of the library's code runs.
std::optional<std::string> registered_control_library(std::string* reason) {
  CLSID clsid;
  // Clears the thread's error object, so a description left by an earlier call is not taken for
  // this one's.
  SetErrorInfo(0, nullptr);
  const HRESULT status = CLSIDFromProgID(kControlProgID, &clsid);
  if (FAILED(status)) {
    *reason = "cannot find Ostrel.Quorvane in the registry: " +
              failure_text(failure_from_status(status)) +
              "; give a LIBRARY, or register one with: ostrel register PATH/Quorvane.ocx";
    return std::nullopt;
  }
  // A GUID in braces is 38 characters, 39 with its terminator.
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  try {
    const auto value = com::registry::query_value(key, u"");
    // A value that is absent, empty or not a plain string falls through to the reason at the end.
    if (value && value->kind == com::registry::Value::kString && !value->text.empty())
      return utf16_to_utf8_display(value->text);
  } catch (const std::exception& e) {
    *reason = e.what();
    return std::nullopt;
  }
  *reason = "the registry names no library for Ostrel.Quorvane";
  return std::nullopt;
}

}  // namespace

int run_members_command(const MembersCommand& command) {
  std::string library;
  if (command.library) {
    library = absolute_library_path(*command.library);
  } else {
    std::string reason;
    const auto registered = registered_control_library(&reason);
    if (!registered) return complain(reason);
    library = *registered;
  }
  com::ComPtr<ITypeLib> types;
  SetErrorInfo(0, nullptr);
  const HRESULT status = LoadTypeLib(utf8_to_utf16_escaped(library).c_str(), types.put());
  if (FAILED(status))
    return complain("cannot load the type library of " + library + ": " +
                    failure_text(failure_from_status(status)));
  std::fputs(("Members of " + shown_bytes(library) + "\n" + list_members(types.get())).c_str(),
             stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace ostrel::host
