#include "workbench_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "control_classes.h"

namespace ostrel::workbench::testing {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

int make_writable(const char* path, const struct stat* info, int kind, struct FTW*) {
  if (kind != FTW_SL) ::chmod(path, (info->st_mode & 07777) | S_IRWXU);
  return 0;
}

}  // namespace

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrel-workbench-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::strerror(errno));
  path_ = pattern;
}

TempFolder::~TempFolder() {
  ::nftw(path_.c_str(), make_writable, 16, FTW_PHYS);
  ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
}

std::string build_dir() {
  const char* dir = std::getenv("OSTREL_BUILD_DIR");
  if (!dir || !*dir) throw std::runtime_error("OSTREL_BUILD_DIR is not set");
  return dir;
}

std::string built_library(const std::string& name) {
  return build_dir() + "/lib/" + name;
}

std::string make_registry(const TempFolder& folder, bool with_service) {
  const std::string registry = folder / (with_service ? "registry.reg" : "control-only.reg");
  ::setenv("OSTREL_REGISTRY", registry.c_str(), 1);
  if (with_service) register_library(built_library("ostrel-scripting.so"), false);
  register_library(built_library("Quorvane.ocx"), false);
  return registry;
}

Bench::Bench() : window(std::make_unique<MainWindow>()) {
  window->report_error = [this](const QString& message) { errors << message; };
  window->resize(1280, 800);
  window->show();
}

Bench::~Bench() = default;

PlacedControl* Bench::insert_quorvane() {
  window->refresh_toolbox();
  for (const ControlClass& klass : window->toolbox_classes())
    if (klass.prog_id == u"Ostrel.Quorvane") return window->insert(klass);
  return nullptr;
}

}  // namespace ostrel::workbench::testing
