/*
 * Lists the registered controls and runs a library's own registration code. registered_controls
 * takes one registry snapshot and turns each class key with a Control subkey into a ControlClass,
 * leaving fields empty or 0 where a value is absent. register_library does not touch such a list:
 * it checks the file, loads it and calls its entry point, and a caller has to read the registry
 * again to see the effect. Both report failure as std::runtime_error.
 */
#include "control_classes.h"

#include <QString>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "libraries/library_path.h"
#include "ostrel/com/api.h"
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::workbench {
namespace {

namespace registry = com::registry;

// Gives the key's default value, or an empty string when it is absent or of another kind.
std::u16string text_value(const registry::Hive& hive, const std::u16string& key) {
  const auto value = hive.value(key, u"");
  return value && value->kind == registry::Value::kString ? value->text : std::u16string();
}

// "PATH, 30000": the library and the bitmap's identifier.
void read_toolbox_bitmap(const std::u16string& entry, ControlClass* klass) {
  // The last comma splits the entry, so the path may hold commas itself.
  const size_t comma = entry.rfind(u',');
  if (comma == std::u16string::npos) return;
  const std::string number = hostkit::utf16_to_utf8_display(entry.substr(comma + 1));
  const size_t start = number.find_first_not_of(' ');
  if (start == std::string::npos) return;
  unsigned id = 0;
  auto [end, error] = std::from_chars(number.data() + start, number.data() + number.size(), id);
  // The number must run to the end of the entry: ", 30000" gives 30000, while "30000x" or 0 leaves
  // both toolbox fields untouched.
  if (error != std::errc() || end != number.data() + number.size() || id == 0) return;
  klass->toolbox_library = hostkit::utf16_to_utf8_display(entry.substr(0, comma));
  klass->toolbox_bitmap = id;
}

}  // namespace

std::vector<ControlClass> registered_controls() {
  std::shared_ptr<const registry::Hive> hive;
  try {
    hive = registry::snapshot();
  } catch (const com::ComError& e) {
    throw std::runtime_error(hostkit::utf16_to_utf8_display(e.description()));
  }
  std::vector<ControlClass> controls;
  for (const std::u16string& clsid : hive->subkeys(u"CLSID")) {
    const std::u16string key = u"CLSID\\" + clsid;
    // The subkey's presence is the mark; its value is not read.
    if (!hive->has_key(key + u"\\Control")) continue;
    ControlClass klass;
    klass.clsid = clsid;
    klass.prog_id = text_value(*hive, key + u"\\ProgID");
    klass.library = hostkit::utf16_to_utf8_display(text_value(*hive, key + u"\\InprocServer32"));
    klass.version = text_value(*hive, key + u"\\Version");
    read_toolbox_bitmap(text_value(*hive, key + u"\\ToolboxBitmap32"), &klass);
    // The flags for the content aspect (key 1) stand before the class's default flags.
    std::u16string misc = text_value(*hive, key + u"\\MiscStatus\\1");
    if (misc.empty()) misc = text_value(*hive, key + u"\\MiscStatus");
    // The text is read as decimal: "1024" gives 0x400, the bit invisible_at_run_time tests.
    klass.misc_status = QString::fromStdU16String(misc).toUInt();  // 0 when absent or no number
    controls.push_back(std::move(klass));
  }
  return controls;
}

void register_library(const std::string& given, bool unregister) {
  const char* verb = unregister ? "unregister" : "register";
  const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::string library = hostkit::absolute_library_path(given);
  // Always throws, so the code after a failed check runs only when the check passed.
  auto fail = [&](const std::string& reason) {
    throw std::runtime_error(std::string("Cannot ") + verb + " " + library + ": " + reason);
  };
  struct stat info;
  if (::stat(library.c_str(), &info) != 0) fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) fail("it is not a file");
  // Registering runs the library's code; there is no registering a library without loading it.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    fail(reason ? reason : "the library cannot be loaded");
  }
  using EntryPoint = HRESULT (*)();
  auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, entry_name));
  if (!entry) {
    ::dlclose(handle);  // nothing of it was used
    fail(std::string("it has no ") + entry_name + " entry point");
  }
  // Clears the thread's error object, so a description left by an earlier call is not taken for
  // this one's.
  SetErrorInfo(0, nullptr);
  const HRESULT status = entry();
  if (FAILED(status)) fail(hostkit::failure_text(hostkit::failure_from_status(status)));
  // The library stays loaded: the runtime may still hold what it described.
}

}  // namespace ostrel::workbench
