#include "inspection/register_command.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "libraries/library_path.h"
#include "ostrel/com/api.h"
#include "ostrel/com/registry.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

using EntryPoint = HRESULT (*)();

void complain(const char* verb, const std::string& library, const std::string& reason) {
  std::fprintf(stderr, "ostrel: cannot %s %s: %s\n", verb, shown_bytes(library).c_str(),
               shown_bytes(reason).c_str());
}

// The drop-in file of the machine's registry that holds `library`'s keys: its name without
// the extension, in the administrator's folder (the last that the runtime reads, so that it
// wins over a package's file); empty when the machine's registry is off.
std::string drop_in_of(const std::string& library) {
  const std::vector<std::string> folders = com::registry::system_folders();
  if (folders.empty()) return {};
  std::string name = library.substr(library.rfind('/') + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return folders.back() + "/" + name + ".reg";
}

// The drop-in's folder and any missing parent, readable by every user whatever the umask:
// every user's runtime reads the drop-ins.
bool make_readable_folder(const std::string& folder) {
  struct stat info;
  if (folder.empty() || ::stat(folder.c_str(), &info) == 0) return true;
  if (!make_readable_folder(folder.substr(0, folder.rfind('/')))) return false;
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return ::chmod(folder.c_str(), 0755) == 0;
}

// A drop-in left with no value in any key is removed with its lock, so that unregistering
// leaves nothing behind.
void remove_if_empty(const std::string& drop_in) {
  try {
    const auto hive = com::registry::snapshot();
    for (const std::u16string& key : hive->keys())
      if (!hive->values(key).empty()) return;
  } catch (const std::exception&) {
    return;
  }
  ::unlink(drop_in.c_str());
  ::unlink((drop_in + ".lock").c_str());
}

bool register_one(const std::string& given, bool unregister, bool system) {
  const char* verb = unregister ? "unregister" : "register";
  const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::string library = absolute_library_path(given);
  // Only a regular file is loaded: the loader would wait forever in the open of a FIFO.
  std::string why;
  if (open_regular_file(library, &why).get() < 0) {
    complain(verb, library, why);
    return false;
  }
  std::string drop_in;
  if (system) {
    drop_in = drop_in_of(library);
    if (drop_in.empty()) {
      complain(verb, library, "the machine's registry is off (OSTREL_SYSTEM_REGISTRY is empty)");
      return false;
    }
    if (!make_readable_folder(drop_in.substr(0, drop_in.rfind('/')))) {
      complain(verb, library,
               "cannot create the folder of " + drop_in + ": " + std::strerror(errno));
      return false;
    }
    com::registry::use_only(drop_in);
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
  if (system && unregister) remove_if_empty(drop_in);
  if (system)
    std::printf("%s %s %s %s\n", unregister ? "unregistered" : "registered",
                shown_bytes(library).c_str(), unregister ? "from" : "in",
                shown_bytes(drop_in).c_str());
  else
    std::printf("%s %s\n", unregister ? "unregistered" : "registered",
                shown_bytes(library).c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace

int run_register_command(const RegisterCommand& command) {
  bool all_done = true;
  for (const std::string& library : command.libraries)
    all_done = register_one(library, command.unregister, command.system) && all_done;
  return all_done ? 0 : 1;
}

}  // namespace ostrel::host
