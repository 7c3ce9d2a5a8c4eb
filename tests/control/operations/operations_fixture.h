// What the operation tests share: a control on a test site whose service is the recording
// double over the real service, file fixtures in a fresh temporary folder, and helpers that
// read the record and the disk.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "container_doubles.h"
#include "control/core/service_calls.h"
#include "expect_failure.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "service_double.h"
#include "temp_dir.h"
#include "test_quorvane.h"

namespace ostrel::testing {

class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.install(temp);
    control->SetSite(site.get());
  }
  void TearDown() override { control->SetSite(nullptr); }

  static com::Bstr text(std::string_view utf8) { return com::Bstr::from_utf8(utf8); }

  void set_file(const std::string& path) { control->put_FileName(text(path).get()); }
  void set_folder(const std::string& path) { control->put_FolderName(text(path).get()); }
  void set_file_copy_receiver(const std::string& path) {
    control->put_FileCopyReceiver(text(path).get());
  }
  void set_file_move_receiver(const std::string& path) {
    control->put_FileMoveReceiver(text(path).get());
  }
  void set_folder_copy_receiver(const std::string& path) {
    control->put_FolderCopyReceiver(text(path).get());
  }
  void set_folder_move_receiver(const std::string& path) {
    control->put_FolderMoveReceiver(text(path).get());
  }

  // The attribute number the service reports for the file now, through a service object of
  // its own (its calls join the record: read the record first).
  LONG attributes_of(const std::string& path) {
    com::ComPtr<fs::IFileSystem> own = service.make_service();
    return control::calls::Attributes(*control::calls::GetFile(*own, text(path)));
  }

  // The recorded calls of these names, the fixture's folder written as "~".
  std::vector<std::string> calls_named(const std::vector<std::string_view>& names) const {
    std::vector<std::string> out;
    for (const std::string& call : service.calls()) {
      const std::string_view name = std::string_view(call).substr(0, call.find('('));
      for (std::string_view wanted : names)
        if (name == wanted) out.push_back(relative(call));
    }
    return out;
  }

  // `text` with the fixture's folder written as "~", both as the tests name it (/tmp/x) and
  // as the service writes the paths it hands out (C:\tmp\x).
  std::string relative(std::string text) const {
    std::string as_served = "C:" + temp.path();
    for (char& c : as_served) c = c == '/' ? '\\' : c;
    for (const std::string& root : {as_served, temp.path()})
      for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + 1))
        text.replace(at, root.size(), "~");
    return text;
  }

  // How relative() writes a path inside the fixture that the service handed out: "t/A" is
  // "~\\t\\A".
  static std::string served(std::string_view inside) {
    std::string out = "~\\";
    for (char c : inside) out.push_back(c == '/' ? '\\' : c);
    return out;
  }

  // Runs `member` where whether it fails is not what the test is about (a race may or may
  // not refuse it): only what it leaves on disk is.
  template <class Member>
  static void run_either_way(Member&& member) {
    try {
      member();
    } catch (const com::ComError&) {
    }
  }

  TempDir temp;
  ServiceDouble service;
  com::ComPtr<TestSite> site = TestSite::create();
  com::ComPtr<TestQuorvane> control = TestQuorvane::create();
};

}  // namespace ostrel::testing
