#include "support/registered_service.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ostrel/com/api.h"

namespace ostrel::bench {
namespace {

constexpr const char* kLibrary = "ostrel-scripting.so";

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(2);
}

// Beside the program only when the library is there: a program run from elsewhere (copied
// out of its build, its libraries found through LD_LIBRARY_PATH) still finds the service of
// the build it came from.
std::string service_library() {
  if (const char* build = std::getenv("OSTREL_BUILD_DIR"))
    return std::string(build) + "/lib/" + kLibrary;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string exe(self, static_cast<size_t>(n));
    const std::string beside = exe.substr(0, exe.rfind('/')) + "/../lib/" + kLibrary;
    if (access(beside.c_str(), R_OK) == 0) return beside;
  }
  return std::string(OSTREL_BENCH_LIB_DIR) + "/" + kLibrary;
}

}  // namespace

void RegisterRealService(const std::string& registry_file) {
  setenv("OSTREL_REGISTRY", registry_file.c_str(), 1);
  const std::string library = service_library();
  void* handle = dlopen(library.c_str(), RTLD_NOW);
  if (!handle) give_up("cannot load " + library + ": " + dlerror());
  using Register = HRESULT (*)();
  auto register_server = reinterpret_cast<Register>(dlsym(handle, "DllRegisterServer"));
  if (!register_server) give_up("the service library has no DllRegisterServer");
  if (FAILED(register_server())) give_up("registering the service failed");
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) give_up("no apartment");
}

}  // namespace ostrel::bench
