// The in-process library as hosts meet it: registered through its entry points, then created
// through the registry by ProgID and by class identifier.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ostrel/com/api.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/fs/file_system.h"
#include "scratch.h"
#include "whole_files.h"

namespace {

// Loads the built library with dlopen and points the registry at a file in a scratch folder, so
// registering and unregistering work on that file. The variable is set before the library is
// loaded and before COM starts.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("OSTREL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    library_path_ = std::string(build) + "/lib/ostrel-scripting.so";
    registry_ = folder_ / "registry.reg";
    registry_env_.emplace("OSTREL_REGISTRY", registry_);
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the library's symbols from satisfying lookups elsewhere in the process.
    library_ = dlopen(library_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override {
    // COM is shut down while the library is still mapped, since it may need to run code in it. The
    // handle is null when SetUp stopped early, as TearDown runs even then.
    CoUninitialize();
    if (library_) dlclose(library_);
  }
  template <class Fn>
  Fn entry(const char* name) {
    // dlsym gives null for a name that is not exported, which the test uses both ways: to require
    // the entry points and to rule out an internal function.
    return reinterpret_cast<Fn>(dlsym(library_, name));
  }
  std::string registry_text() { return ostrel::testing::read_file(registry_); }

  ostrel::testing::ScratchFolder folder_{"fso-library-"};
  std::string library_path_, registry_;
  std::optional<ostrel::testing::ScopedEnv> registry_env_;
  void* library_ = nullptr;
};

TEST_F(LibraryTest, RegistersAndIsCreatedByProgIdAndClassId) {
  using Call = HRESULT (*)();
  auto register_server = entry<Call>("DllRegisterServer");
  auto unregister_server = entry<Call>("DllUnregisterServer");
  ASSERT_NE(register_server, nullptr);
  ASSERT_NE(unregister_server, nullptr);
  EXPECT_NE(entry<Call>("DllCanUnloadNow"), nullptr);
  EXPECT_NE(entry<void*>("DllGetClassObject"), nullptr);
  EXPECT_NE(entry<void*>("DllMain"), nullptr);
  // A mangled C++ name: the function behind it must stay hidden from users of the library.
  EXPECT_EQ(entry<void*>("_ZN6ostrel9scripting16CreateFileSystemERK4GUIDPPv"), nullptr);
  ASSERT_EQ(register_server(), S_OK);
  std::string text = registry_text();
  EXPECT_NE(text.find("Scripting.FileSystemObject"), std::string::npos);
  EXPECT_NE(text.find("Apartment"), std::string::npos);
  // The type library and the interfaces it describes are registered with the class.
  EXPECT_NE(text.find("IFileSystem3"), std::string::npos);
  EXPECT_NE(text.find("ITextStream"), std::string::npos);

  CLSID clsid{};
  // Looks the ProgID up in the scratch registry, so it succeeds only through what register_server
  // has just written.
  ASSERT_EQ(CLSIDFromProgID(kFileSystemProgID, &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_FileSystemObject);
  {
    // Both pointers live in this inner scope. Leaving it releases the object, which turns the
    // library's answer from S_FALSE to S_OK.
    ostrel::com::ComPtr<ostrel::fs::IFileSystem> fso;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ostrel::fs::IFileSystem::iid,
                               fso.put_void()),
              S_OK);
    VARIANT_BOOL exists = VARIANT_FALSE;
    EXPECT_EQ(fso->FolderExists(ostrel::com::Bstr(u"C:\\").get(), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    ostrel::com::ComPtr<IDispatch> dispatch;
    EXPECT_EQ(fso->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    EXPECT_EQ(entry<Call>("DllCanUnloadNow")(), S_FALSE);  // an object is alive
  }
  EXPECT_EQ(entry<Call>("DllCanUnloadNow")(), S_OK);

  ASSERT_EQ(unregister_server(), S_OK);
  EXPECT_EQ(registry_text().find("Scripting.FileSystemObject"), std::string::npos);
}

}  // namespace
