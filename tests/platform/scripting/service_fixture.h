// Fixtures for the file-system service: a fresh temporary folder and a service object.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "expect_failure.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/fs/file_system.h"
#include "ostrel/scripting/file_system_object.h"
#include "scratch.h"
#include "whole_files.h"

namespace ostrel::scripting::testing {

// The scratch kit, as every test of the service meets it.
using ::ostrel::testing::fails_with;
using ::ostrel::testing::make_sparse_file;
using ::ostrel::testing::read_file;
using ::ostrel::testing::ScopedEnv;
using ::ostrel::testing::ScratchFolder;
using ::ostrel::testing::write_file;

// A path as the service takes it: bytes on disk, lone surrogates for non-UTF-8 bytes.
com::Bstr path_text(const std::string& bytes);
std::string bytes_of(BSTR text);

void make_folder(const std::string& path);
void set_stored(const std::string& path, const std::string& bytes);  // user.DOSATTRIB
std::string stored(const std::string& path);                         // "" when absent
bool exists(const std::string& path);                                // lstat succeeds

// Runs the scope in the working directory `dir`, and goes back to the one before.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& dir);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  int before_;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  com::ComPtr<fs::IFile> file(const std::string& path);
  com::ComPtr<fs::IFolder> folder(const std::string& path);
  LONG attributes_of(const std::string& path);
  // Sets an environment variable until the test ends (the drive table, the time zone).
  void set_env(const char* name, const std::string& value) { env_.emplace_back(name, value); }

  com::ComPtr<fs::IFileSystem> fso_;
  std::optional<ScratchFolder> folder_;
  std::string root_;  // folder_'s path

 private:
  std::vector<ScopedEnv> env_;  // restored last set first
};

}  // namespace ostrel::scripting::testing
