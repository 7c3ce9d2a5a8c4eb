// Keeps a fuzz target away from the user's files: the registry it may consult is a file in a
// fresh temporary folder of its own, which the process removes when it ends.
#pragma once

#include <stdlib.h>

#include <string>

#include "scratch.h"

namespace ostrel::fuzz {

inline const std::string& private_folder() {
  static const testing::ScratchFolder folder("ostrel-fuzz-");  // removed at exit
  return folder.path();
}

inline void isolate_registry() {
  setenv("OSTREL_REGISTRY", (private_folder() + "/registry.reg").c_str(), 1);
  setenv("OSTREL_SYSTEM_REGISTRY", "", 1);
}

}  // namespace ostrel::fuzz
