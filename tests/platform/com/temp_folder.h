// A fresh temporary folder for one test, with the registry pointed into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrel-com-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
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
  RegistryTest() : registry_file_(folder_.file("registry.reg")) {
    ::setenv("OSTREL_REGISTRY", registry_file_.c_str(), 1);
    ::setenv("OSTREL_SYSTEM_REGISTRY", "", 1);  // nothing of the machine's beneath it
  }
  ~RegistryTest() override {
    ::unsetenv("OSTREL_REGISTRY");
    ::unsetenv("OSTREL_SYSTEM_REGISTRY");
  }

  TempFolder folder_;
  std::string registry_file_;
};
