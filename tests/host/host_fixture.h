// What the end-to-end tests share: a fresh folder per test, a registry per suite in which both
// libraries are registered, and runs of the built ostrel in a fixed environment (C locale,
// UTC, the default drive table).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_files.h"
#include "host_process.h"

namespace ostrel::host::testing {

using ostrel::testing::exists;
using ostrel::testing::make_folder;
using ostrel::testing::read_file;
using ostrel::testing::ScratchFolder;  // the test's files go in one, named ostrel-host-*
using ostrel::testing::write_file;
// Sets the modification and access times, in seconds since 1970 (UTC).
void set_times(const std::string& path, long long modified, long long accessed);

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Runs ostrel with `arguments` against the suite's registry.
  Outcome ostrel(const std::vector<std::string>& arguments, Launch launch = {}) const;
  // The same with --json first.
  Outcome ostrel_json(std::vector<std::string> arguments, Launch launch = {}) const;

  static const std::string& registry() { return *registry_; }
  ScratchFolder folder_{"ostrel-host-"};

 private:
  static ScratchFolder* suite_folder_;
  static std::string* registry_;
};

// ostrel in the tests' fixed environment, with `registry` as OSTREL_REGISTRY.
Outcome run_ostrel(const std::string& registry, const std::vector<std::string>& arguments,
                   Launch launch = {});

// The JSON text of a string, for building expected lines.
std::string json(const std::string& utf8);

}  // namespace ostrel::host::testing
