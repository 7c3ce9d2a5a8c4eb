// Keeps a fuzz target away from the user's files: the registry it may consult is a file in a
// fresh temporary folder of its own, which the process removes when it ends.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch.h"

namespace ostrel::fuzz {

inline const std::string& private_folder() {
  // Never destroyed, so the removal at exit still has its name.
  static const std::string* folder = [] {
    auto* made = new std::string(testing::make_temporary_folder("ostrel-fuzz-"));
    std::atexit([] { testing::remove_tree(private_folder()); });
    return made;
  }();
  return *folder;
}

inline void isolate_registry() {
  setenv("OSTREL_REGISTRY", (private_folder() + "/registry.reg").c_str(), 1);
  setenv("OSTREL_SYSTEM_REGISTRY", "", 1);
}

}  // namespace ostrel::fuzz
