// The registry pointed into a fresh temporary folder for one test, and whole-file reads and
// writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "scratch.h"

inline std::string read_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_bytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Points the registry at a file in its own temporary folder for the life of a test.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : registry_file_(folder_ / "registry.reg") {}

  ostrel::testing::ScratchFolder folder_{"ostrel-com-"};
  std::string registry_file_;
  ostrel::testing::ScopedEnv registry_{"OSTREL_REGISTRY", registry_file_};
  // Nothing of the machine's beneath it.
  ostrel::testing::ScopedEnv system_registry_{"OSTREL_SYSTEM_REGISTRY", ""};
};
