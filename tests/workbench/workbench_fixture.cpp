/*
 * Gives a workbench test a registry file with the built libraries entered in it, and a visible
 * window that collects its errors and answers the unsaved-changes question itself. The scope from
 * make_registry has to be alive while a Bench inserts controls, because the toolbox is filled from
 * that registry.
 */
#include "workbench_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "control_classes.h"

namespace ostrel::workbench::testing {
std::string build_dir() {
  const char* dir = std::getenv("OSTREL_BUILD_DIR");
  if (!dir || !*dir) throw std::runtime_error("OSTREL_BUILD_DIR is not set");
  return dir;
}

std::string built_library(const std::string& name) {
  return build_dir() + "/lib/" + name;
}

ostrel::testing::ScopedEnv make_registry(const ScratchFolder& folder, bool with_service) {
  // Set before the registrations below, so that they go into this file. The two names keep a
  // control-only registry apart from a full one in the same folder.
  ostrel::testing::ScopedEnv registry(
      "OSTREL_REGISTRY", folder / (with_service ? "registry.reg" : "control-only.reg"));
  if (with_service) register_library(built_library("ostrel-scripting.so"), false);
  register_library(built_library("Quorvane.ocx"), false);
  return registry;
}

Bench::Bench() : window(std::make_unique<MainWindow>()) {
  window->report_error = [this](const QString& message) { errors << message; };
  // A test that wants to be asked puts in its own answer; by default changes may go.
  window->ask_unsaved = [](const QString&) { return QMessageBox::Discard; };
  window->resize(1280, 800);
  window->show();
}

Bench::~Bench() = default;

PlacedControl* Bench::insert_quorvane() {
  window->refresh_toolbox();
  for (const ControlClass& klass : window->toolbox_classes())
    if (klass.prog_id == u"Ostrel.Quorvane") return window->insert(klass);
  // Null when the toolbox does not list the class, so callers check the pointer.
  return nullptr;
}

}  // namespace ostrel::workbench::testing
