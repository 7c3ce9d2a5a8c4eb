// The prompt as the host runs it: the line editing (readline and the terminal library it
// needs) lives in ostrel-prompt.so, loaded only when the prompt starts, so every other run of
// the host (steps, scripts, inspection) starts without loading and relocating them. The
// module is looked for where it is installed, as seen from the host's own folder, then in the
// build tree, then at its installed path (a host copied elsewhere).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "cli/prompt.h"
#include "cli/prompt_module.h"

namespace ostrel::host {
namespace {

// The folder of the running program, from the kernel's link to it.
std::string program_folder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string program(path, static_cast<size_t>(n));
  return program.substr(0, program.rfind('/'));
}

PromptEntry load_prompt_entry() {
  const std::string folder = program_folder();
  std::string failure;
  for (const std::string& place : {folder + "/" + OSTREL_BIN_TO_PROMPT, folder + "/../lib",
                                   std::string(OSTREL_INSTALLED_PROMPT_DIR)}) {
    const std::string module = place + "/" + kPromptModuleName;
    if (::access(module.c_str(), F_OK) != 0) continue;
    // Never closed: readline keeps its state (and its hooks in the terminal) until exit.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      failure = ::dlerror();
      break;
    }
    if (void* entry = ::dlsym(handle, kPromptEntryName))
      return reinterpret_cast<PromptEntry>(entry);
    failure = module + " has no " + kPromptEntryName;
    break;
  }
  if (failure.empty()) failure = std::string(kPromptModuleName) + " is not installed";
  throw std::runtime_error("cannot start the prompt: " + failure);
}

}  // namespace

void run_prompt(const PromptSetup& setup, const std::function<void(const std::string&)>& on_line) {
  static const PromptEntry entry = load_prompt_entry();
  entry(&setup, &on_line);
}

}  // namespace ostrel::host
