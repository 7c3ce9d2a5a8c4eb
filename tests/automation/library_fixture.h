// The built Quorvane.ocx, as hosts meet it: by path, through its entry points, and through a
// registry file of the test's own.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ostrel/com/api.h"
#include "whole_files.h"

namespace ostrel::testing {

inline std::string build_dir() {
  const char* dir = std::getenv("OSTREL_BUILD_DIR");
  return dir ? dir : ".";
}

// The library's absolute path, as registration writes it.
inline std::string library_path() {
  std::string path = build_dir() + "/lib/Quorvane.ocx";
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// The library loaded by path and its entry points.
class LoadedLibrary {
 public:
  LoadedLibrary() : handle_(::dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (handle_) ::dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  std::string error() const { return handle_ ? "" : ::dlerror(); }

  HRESULT DllRegisterServer() { return entry<HRESULT (*)()>("DllRegisterServer")(); }
  HRESULT DllUnregisterServer() { return entry<HRESULT (*)()>("DllUnregisterServer")(); }
  HRESULT DllCanUnloadNow() { return entry<HRESULT (*)()>("DllCanUnloadNow")(); }
  HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return entry<HRESULT (*)(REFCLSID, REFIID, void**)>("DllGetClassObject")(clsid, riid, object);
  }

 private:
  template <class Fn>
  Fn entry(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(handle_, name));
  }
  void* handle_;
};

}  // namespace ostrel::testing
