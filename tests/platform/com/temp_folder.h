// A fresh temporary folder for one test, with the registry pointed into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch.h"

class TempFolder {
 public:
  TempFolder() : path_(ostrel::testing::make_temporary_folder("ostrel-com-")) {}
  ~TempFolder() { ostrel::testing::remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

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
  RegistryTest() : registry_file_(folder_.file("registry.reg")) {}

  TempFolder folder_;
  std::string registry_file_;
  ostrel::testing::ScopedEnv registry_{"OSTREL_REGISTRY", registry_file_};
  // Nothing of the machine's beneath it.
  ostrel::testing::ScopedEnv system_registry_{"OSTREL_SYSTEM_REGISTRY", ""};
};
