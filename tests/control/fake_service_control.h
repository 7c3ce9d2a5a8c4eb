// What the control's tests share: a control on a test site, the service double in front of
// a fake service, and a temporary folder for the registry file.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "container_doubles.h"
#include "fake_file_system.h"
#include "ostrel/com/bstr.h"
#include "service_double.h"
#include "temp_dir.h"
#include "test_quorvane.h"

namespace ostrel::testing {

class ControlTest : public ::testing::Test {
 protected:
  explicit ControlTest(bool class_route = true, bool progid_route = true)
      : class_route_(class_route), progid_route_(progid_route) {}

  void SetUp() override {
    service.install(temp, class_route_, progid_route_);
    control->SetSite(site.get());
  }
  void TearDown() override {
    if (control) control->SetSite(nullptr);
  }

  void set_file(std::u16string_view path) { control->put_FileName(com::Bstr(path).get()); }
  void set_folder(std::u16string_view path) { control->put_FolderName(com::Bstr(path).get()); }

  TempDir temp;
  std::shared_ptr<FakeItems> items = std::make_shared<FakeItems>();
  ServiceDouble service{[items = items] { return make_fake_file_system(items); }};
  com::ComPtr<TestSite> site = TestSite::create();
  com::ComPtr<TestQuorvane> control = TestQuorvane::create();

 private:
  bool class_route_;
  bool progid_route_;
};

}  // namespace ostrel::testing
