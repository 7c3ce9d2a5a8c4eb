// A control with a site, in front of the recording service double over the real service,
// and a fresh fixture folder. Tests set the paths and call members as a host does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "container_doubles.h"
#include "expect_failure.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/variant.h"
#include "service_double.h"
#include "temp_dir.h"
#include "test_quorvane.h"

namespace ostrel::testing {

using Member = com::Variant (control::Quorvane::*)();

// A member with its name, for tables of cases that run over several members.
struct NamedMember {
  const char* name;
  Member member;
};

inline std::u16string u16(const std::string& text) {
  return com::utf8_to_utf16_lossy(text);
}

// The text a String result holds; fails the test for any other kind.
inline std::u16string text_of(const com::Variant& v) {
  EXPECT_EQ(v.type(), VT_BSTR);
  if (v.type() != VT_BSTR) return u"<not a String>";
  return com::Bstr::copy_of(v.raw().bstrVal).str();
}

// A member, one service call made to fail while it runs, and whether that failure reaches the
// caller (an unguarded step) or the member gives Empty (a skipped one).
struct FailingStep {
  const char* name;
  Member member;
  const char* failing_call;
  bool reaches_caller;
};

class ControlFixture : public ::testing::Test {
 protected:
  // The service behind the double: the real one unless a fixture says otherwise.
  virtual ServiceDouble::InnerFactory inner_service() { return {}; }

  void SetUp() override {
    service = std::make_unique<ServiceDouble>(inner_service());
    service->install(temp);
    q = TestQuorvane::create();
    site = TestSite::create();
    q->SetSite(site.get());
  }
  void TearDown() override {
    if (q) q->SetSite(nullptr);
    q = nullptr;
  }

  void file_name(const std::string& path) { q->put_FileName(com::Bstr(u16(path)).get()); }
  void folder_name(const std::string& path) { q->put_FolderName(com::Bstr(u16(path)).get()); }
  com::Variant call(Member member) { return (q.get()->*member)(); }

  // Runs the member with the step's call failing as the service refuses access, and checks
  // that the failure reaches the caller unchanged, or that the member gives Empty, as the
  // step says; a member never shows a message box for it.
  void expect_regime(const FailingStep& c) {
    service->fail(CallFailure(c.failing_call));
    if (c.reaches_caller) {
      EXPECT_TRUE(fails_with([&] { call(c.member); }, CTL_E_PERMISSIONDENIED, u"Permission denied"))
          << c.name << " and the failure of " << c.failing_call;
    } else {
      com::Variant result;
      EXPECT_NO_THROW(result = call(c.member));
      EXPECT_TRUE(result.is_empty());
    }
    EXPECT_TRUE(site->messages.empty());
  }

  TempDir temp;
  std::unique_ptr<ServiceDouble> service;
  com::ComPtr<TestSite> site;
  com::ComPtr<TestQuorvane> q;
};

}  // namespace ostrel::testing
