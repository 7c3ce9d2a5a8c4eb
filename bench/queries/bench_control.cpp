/*
 * Creates a reference-counted control for the query benchmarks and prepares the process so that
 * the control can find its service. RegisterRealService has to run before the control needs the
 * service: it names the registry file, loads the service library, lets it register itself and
 * enters an apartment. A failure in any of these steps ends the program with status 2.
 */
#include "bench_control.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ostrel::bench {

com::ComPtr<BenchQuorvane> BenchQuorvane::create() {
  // The count starts at 1, and adopt takes over that first reference.
  return com::ComPtr<BenchQuorvane>::adopt(new BenchQuorvane());
}

HRESULT BenchQuorvane::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // IUnknown is answered through one fixed base, so each query for it yields the same pointer, as
  // COM identity demands.
  void* found =
      riid == IID_IUnknown ? static_cast<IPersistPropertyBag*>(this) : control_side_interface(riid);
  *object = found;
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG BenchQuorvane::Release() {
  // The result is held in a local because refs_ is gone once the object deletes itself.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

void BenchQuorvane::set_file(const std::string& path) {
  put_FileName(com::Bstr::from_utf8(path).get());
}

void BenchQuorvane::set_folder(const std::string& path) {
  put_FolderName(com::Bstr::from_utf8(path).get());
}

namespace {
[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(2);
}
}  // namespace

void RegisterRealService(const std::string& registry_file) {
  // Set before the library registers itself, so that its entries go into this file.
  setenv("OSTREL_REGISTRY", registry_file.c_str(), 1);
  const char* build = std::getenv("OSTREL_BUILD_DIR");
  std::string library = build ? std::string(build) + "/lib/ostrel-scripting.so" : "";
  if (library.empty()) {
    // Beside the program: bin/../lib.
    char self[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) give_up("cannot find the build folder; set OSTREL_BUILD_DIR");
    std::string exe(self, static_cast<size_t>(n));
    // For a program at /b/bin/bench this gives /b/bin/../lib/ostrel-scripting.so.
    library = exe.substr(0, exe.rfind('/')) + "/../lib/ostrel-scripting.so";
  }
  void* handle = dlopen(library.c_str(), RTLD_NOW);
  if (!handle) give_up(std::string("cannot load ") + library + ": " + dlerror());
  using Register = HRESULT (*)();
  auto register_server = reinterpret_cast<Register>(dlsym(handle, "DllRegisterServer"));
  if (!register_server) give_up("the service library has no DllRegisterServer");
  if (FAILED(register_server())) give_up("registering the service failed");
  // FAILED lets S_FALSE pass, the answer when the thread is already in such an apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) give_up("no apartment");
}

}  // namespace ostrel::bench
