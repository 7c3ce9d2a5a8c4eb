// What the in-process benchmarks share for their trees: one fresh folder per process, removed
// at exit, and the names of the items they make in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "scratch.h"

namespace ostrel::bench {

// A fresh folder in TMPDIR (else /tmp), made on first use and removed at exit.
inline const std::filesystem::path& scratch_folder() {
  struct Scratch {
    ostrel::testing::ScratchFolder folder{"ostrel-bench."};
    std::filesystem::path root{folder.path()};
  };
  static Scratch scratch;
  return scratch.root;
}

// A name made of a letter and a number. (Built by appending: g++ 12 warns falsely on
// "d" + std::to_string(n).)
inline std::string numbered(char letter, int n) {
  std::string name(1, letter);
  name.append(std::to_string(n));
  return name;
}

}  // namespace ostrel::bench
