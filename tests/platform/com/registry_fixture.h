// The registry pointed into a fresh temporary folder for one test, with the kit's whole-file
// reads and writes (whole_files.h).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "scratch.h"
#include "whole_files.h"

using ostrel::testing::read_file;
using ostrel::testing::write_file;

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
