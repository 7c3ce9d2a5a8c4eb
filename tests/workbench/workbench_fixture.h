// What the workbench's tests share: fresh folders for fixtures, the built libraries registered
// in a registry of the tests' own, and a window whose failures are recorded rather than shown.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "fixture_files.h"
#include "main_window.h"

namespace ostrel::workbench::testing {

using ostrel::testing::exists;
using ostrel::testing::make_folder;
using ostrel::testing::read_file;
using ostrel::testing::ScratchFolder;  // the test's files go in one, named ostrel-workbench-*
using ostrel::testing::write_file;

std::string build_dir();
std::string built_library(const std::string& name);  // build_dir()/lib/name

// Points OSTREL_REGISTRY at a new file in `folder` for the life of the scope it returns, and
// registers both built libraries in it (or the control alone).
[[nodiscard]] ostrel::testing::ScopedEnv make_registry(const ScratchFolder& folder,
                                                       bool with_service = true);

// A window as the tests drive it: errors go to `errors` instead of a warning box.
struct Bench {
  Bench();
  ~Bench();
  std::unique_ptr<MainWindow> window;
  QStringList errors;
  // Inserts Ostrel.Quorvane from the toolbox; fails the test when that does not work.
  PlacedControl* insert_quorvane();
};

}  // namespace ostrel::workbench::testing
