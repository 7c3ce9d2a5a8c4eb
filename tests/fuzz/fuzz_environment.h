// Keeps a fuzz target away from the user's files: the registry it may consult is a file in a
// fresh temporary folder of its own, which the process removes when it ends.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ostrel::fuzz {

inline const std::string& private_folder() {
  // Never destroyed, so the removal at exit still has its name.
  static const std::string* folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrel-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] { std::filesystem::remove_all(private_folder()); });
    return new std::string(pattern);
  }();
  return *folder;
}

inline void isolate_registry() {
  setenv("OSTREL_REGISTRY", (private_folder() + "/registry.reg").c_str(), 1);
  setenv("OSTREL_SYSTEM_REGISTRY", "", 1);
}

}  // namespace ostrel::fuzz
