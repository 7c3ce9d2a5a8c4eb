// What the workbench's tests share: fresh folders for fixtures, the built libraries registered
// in a registry of the tests' own, and a window whose failures are recorded rather than shown.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "main_window.h"

namespace ostrel::workbench::testing {

// A folder made with mkdtemp and removed, whatever it holds, at the end; removal never
// follows a link out of it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_folder(const std::string& path);

std::string build_dir();
std::string built_library(const std::string& name);  // build_dir()/lib/name

// Points OSTREL_REGISTRY at a new file in `folder` and registers both built libraries in it
// (or the control alone).
std::string make_registry(const TempFolder& folder, bool with_service = true);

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
