#include "inspection/register_command.h"

#include <dlfcn.h>
#include <cstdio>

#include "files/file_io.h"
#include "libraries/library_path.h"
#include "ostrel/com/api.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::host {
namespace {

using EntryPoint = HRESULT (*)();

void complain(const char* verb, const std::string& library, const std::string& reason) {
  std::fprintf(stderr, "ostrel: cannot %s %s: %s\n", verb, shown_bytes(library).c_str(),
               shown_bytes(reason).c_str());
}

bool register_one(const std::string& given, bool unregister) {
  const char* verb = unregister ? "unregister" : "register";
  const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::string library = absolute_library_path(given);
  // Only a regular file is loaded: the loader would wait forever in the open of a FIFO.
  std::string why;
  if (open_regular_file(library, &why).get() < 0) {
    complain(verb, library, why);
    return false;
  }
  // Loading runs the library's set-up code; there is no registering a library without it.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    complain(verb, library, reason ? reason : "the library cannot be loaded");
    return false;
  }
  auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, entry_name));
  if (!entry) {
    complain(verb, library, std::string("it has no ") + entry_name + " entry point");
    return false;
  }
  SetErrorInfo(0, nullptr);
  const HRESULT status = entry();
  if (FAILED(status)) {
    complain(verb, library, failure_text(failure_from_status(status)));
    return false;
  }
  // The library stays loaded: the runtime may still hold what it described, and the process
  // ends soon anyway.
  std::printf("%s %s\n", unregister ? "unregistered" : "registered", shown_bytes(library).c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace

int run_register_command(const RegisterCommand& command) {
  bool all_done = true;
  for (const std::string& library : command.libraries)
    all_done = register_one(library, command.unregister) && all_done;
  return all_done ? 0 : 1;
}

}  // namespace ostrel::host
