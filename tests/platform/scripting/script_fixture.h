// The service as scripts reach it: its dual interfaces, early-bound, beside the control's.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "calls/errors.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/variant.h"
#include "ostrel/scripting/scripting_objects.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {

class ScriptTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_EQ(fso_->QueryInterface(IID_IFileSystem3, script_.put_void()), S_OK);
  }
  void TearDown() override {
    script_ = nullptr;
    ServiceTest::TearDown();
  }

  com::ComPtr<IFile> script_file(const std::string& path) {
    com::ComPtr<IFile> f;
    EXPECT_EQ(script_->GetFile(path_text(path).get(), f.put()), S_OK) << path;
    return f;
  }
  com::ComPtr<IFolder> script_folder(const std::string& path) {
    com::ComPtr<IFolder> f;
    EXPECT_EQ(script_->GetFolder(path_text(path).get(), f.put()), S_OK) << path;
    return f;
  }
  // The Path of a file, folder or drive.
  template <class Item>
  static std::string path_of(Item* item) {
    com::Bstr path;
    EXPECT_EQ(item->get_Path(path.put()), S_OK);
    return bytes_of(path.get());
  }

  // The text the service hands out for an absolute path under drive C (the default table).
  static std::string shown(const std::string& abs) {
    std::string text = "C:" + abs;
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  }

  com::ComPtr<IFileSystem3> script_;
};

}  // namespace ostrel::scripting::testing
