// The machine's registry beneath the user's: drop-in files of the folders that
// OSTREL_SYSTEM_REGISTRY names, the user's subtrees over theirs, writes to the user's file.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "registry_fixture.h"

using namespace ostrel::com;
using registry::Value;

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

std::string text_of(std::u16string_view key, std::u16string_view name = u"") {
  auto value = registry::query_value(key, name);
  return value ? utf16_to_utf8_lossy(value->text) : "(none)";
}

// Drop-in folders of the test's own, read by the runtime in place of the machine's.
class RegistryOverlayTest : public RegistryTest {
 protected:
  RegistryOverlayTest()
      : packages_(folder_ / "packages"), administrator_(folder_ / "administrator") {
    std::filesystem::create_directory(packages_);
    std::filesystem::create_directory(administrator_);
    folders_.emplace("OSTREL_SYSTEM_REGISTRY", packages_ + ":" + administrator_);
  }
  void SetUp() override {
    // Drop-ins are trusted from root alone.
    if (::geteuid() != 0) GTEST_SKIP() << "drop-in files must be root's: run as root";
  }
  static void write_drop_in(const std::string& file, const std::string& body) {
    write_file(file, kHeader + body);
    ::chmod(file.c_str(), 0644);
  }
  // Past the window within which the runtime does not look at an unchanged folder again.
  static void let_age() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

  std::string packages_;
  std::string administrator_;
  std::optional<ostrel::testing::ScopedEnv> folders_;  // OSTREL_SYSTEM_REGISTRY
};

TEST_F(RegistryOverlayTest, AUserSubtreeReplacesTheMachinesWholeSubtree) {
  write_drop_in(packages_ + "/ostrel.reg",
                "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\n@=\"/usr/lib/a.so\"\n"
                "\"ThreadingModel\"=\"Apartment\"\n"
                "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\ProgID]\n@=\"Some.Class\"\n"
                "[HKEY_CLASSES_ROOT\\CLSID\\{B}\\InprocServer32]\n@=\"/usr/lib/b.so\"\n"
                "[HKEY_CLASSES_ROOT\\Some.Class\\CLSID]\n@=\"{A}\"\n");
  registry::set_value(u"clsid\\{a}\\InprocServer32", u"", Value::string(u"/home/a.so"));

  EXPECT_EQ(text_of(u"CLSID\\{A}\\InprocServer32"), "/home/a.so");
  // Nothing of the machine's {A} shows through the user's: no value, no subkey.
  EXPECT_EQ(text_of(u"CLSID\\{A}\\InprocServer32", u"ThreadingModel"), "(none)");
  EXPECT_FALSE(registry::snapshot()->has_key(u"CLSID\\{A}\\ProgID"));
  // Every other subtree comes from the machine.
  EXPECT_EQ(text_of(u"CLSID\\{B}\\InprocServer32"), "/usr/lib/b.so");
  EXPECT_EQ(text_of(u"Some.Class\\CLSID"), "{A}");
  EXPECT_EQ(registry::subkeys(u"CLSID"), (std::vector<std::u16string>{u"{a}", u"{B}"}));

  EXPECT_EQ(registry::origin(u"CLSID\\{A}\\InprocServer32"), registry_file_);
  EXPECT_EQ(registry::origin(u"some.class"), packages_ + "/ostrel.reg");
  EXPECT_EQ(registry::origin(u"CLSID\\{C}"), "");
}

TEST_F(RegistryOverlayTest, TheMachinesKeysAloneAreReadAndWritesGoToTheUsersFile) {
  const std::string drop_in = packages_ + "/ostrel.reg";
  write_drop_in(drop_in, "[HKEY_CLASSES_ROOT\\Some.Class\\CLSID]\n@=\"{A}\"\n");
  const std::string shipped = read_file(drop_in);
  EXPECT_EQ(text_of(u"Some.Class\\CLSID"), "{A}");
  EXPECT_FALSE(std::filesystem::exists(registry_file_));

  // The user's file holds the user's keys alone; the drop-in is never written.
  registry::set_value(u"Other.Class\\CLSID", u"", Value::string(u"{B}"));
  EXPECT_TRUE(registry::delete_tree(u"Other.Class"));
  EXPECT_FALSE(registry::delete_tree(u"Some.Class"));
  EXPECT_EQ(read_file(registry_file_), "Windows Registry Editor Version 5.00\n");
  EXPECT_EQ(read_file(drop_in), shipped);
  EXPECT_EQ(text_of(u"Some.Class\\CLSID"), "{A}");

  // A drop-in added, changed or removed later is seen by the next read.
  write_drop_in(administrator_ + "/more.reg", "[HKEY_CLASSES_ROOT\\More.Class]\n@=\"m\"\n");
  let_age();
  EXPECT_EQ(text_of(u"More.Class"), "m");
  write_drop_in(administrator_ + "/more.reg", "[HKEY_CLASSES_ROOT\\More.Class]\n@=\"n\"\n");
  let_age();
  EXPECT_EQ(text_of(u"More.Class"), "n");
  std::filesystem::remove(administrator_ + "/more.reg");
  let_age();
  EXPECT_EQ(text_of(u"More.Class"), "(none)");
}

TEST_F(RegistryOverlayTest, FilesApplyInNameOrderAndTheAdministratorsReplacesOneOfItsName) {
  write_drop_in(packages_ + "/a.reg", "[HKEY_CLASSES_ROOT\\X]\n@=\"a\"\n");
  write_drop_in(packages_ + "/b.reg",
                "[HKEY_CLASSES_ROOT\\X]\n@=\"b\"\n"
                "[HKEY_CLASSES_ROOT\\Y]\n@=\"package\"\n");
  EXPECT_EQ(text_of(u"X"), "b");
  EXPECT_EQ(text_of(u"Y"), "package");
  write_drop_in(administrator_ + "/b.reg", "[HKEY_CLASSES_ROOT\\Z]\n@=\"administrator\"\n");
  // Files that are not drop-ins are left alone: a writer's lock, a hidden file, another name.
  write_drop_in(packages_ + "/c.reg.lock", "[HKEY_CLASSES_ROOT\\W]\n@=\"lock\"\n");
  write_drop_in(packages_ + "/.d.reg", "[HKEY_CLASSES_ROOT\\W]\n@=\"hidden\"\n");
  let_age();
  EXPECT_EQ(text_of(u"X"), "a");
  EXPECT_EQ(text_of(u"Y"), "(none)");
  EXPECT_EQ(text_of(u"Z"), "administrator");
  EXPECT_FALSE(registry::snapshot()->has_key(u"W"));
}

TEST_F(RegistryOverlayTest, AnUntrustedDropInIsRefusedByName) {
  const std::string drop_in = packages_ + "/ostrel.reg";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string named;  // what the refusal names
  };
  const std::vector<Case> cases = {
      {"writable by others", [&] { ::chmod(drop_in.c_str(), 0666); }, drop_in},
      {"owned by another user", [&] { ASSERT_EQ(::chown(drop_in.c_str(), 65534, 65534), 0); },
       drop_in},
      {"in a folder that others write", [&] { ::chmod(packages_.c_str(), 0777); }, packages_},
      {"a link",
       [&] {
         std::filesystem::rename(drop_in, folder_ / "elsewhere.reg");
         std::filesystem::create_symlink(folder_ / "elsewhere.reg", drop_in);
       },
       drop_in},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(drop_in);
    ::chmod(packages_.c_str(), 0755);
    write_drop_in(drop_in, "[HKEY_CLASSES_ROOT\\X]\n@=\"x\"\n");
    let_age();
    EXPECT_EQ(text_of(u"X"), "x");
    c.spoil();
    let_age();
    EXPECT_TRUE(ostrel::testing::fails_with([] { registry::snapshot(); }, E_ACCESSDENIED,
                                            ::testing::HasSubstr(c.named)))
        << "read";
  }
}

// Over an empty machine the user's file is taken whole; a drop-in that appears later is laid
// beneath it as usual.
TEST_F(RegistryOverlayTest, OverNoDropInTheUsersFileIsTheRegistryAndKeepsItsOrigins) {
  registry::set_value(u"CLSID\\{A}\\InprocServer32", u"", Value::string(u"/home/a.so"));
  registry::set_value(u"CLSID\\{A}\\InprocServer32", u"ThreadingModel",
                      Value::string(u"Apartment"));
  registry::set_value(u"Some.Class\\CLSID", u"", Value::string(u"{A}"));
  registry::set_value(u"Other", u"Count", Value::dword(7));

  EXPECT_TRUE(*registry::snapshot() == registry::parse(read_file(registry_file_), "file"));
  for (std::u16string_view key :
       {u"CLSID", u"clsid\\{a}", u"CLSID\\{A}\\InprocServer32", u"some.class\\CLSID", u"Other"})
    EXPECT_EQ(registry::origin(key), registry_file_) << utf16_to_utf8_lossy(key);
  EXPECT_EQ(registry::origin(u"CLSID\\{B}"), "");

  write_drop_in(packages_ + "/ostrel.reg",
                "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\ProgID]\n@=\"Machine.Class\"\n"
                "[HKEY_CLASSES_ROOT\\CLSID\\{B}\\InprocServer32]\n@=\"/usr/lib/b.so\"\n");
  let_age();
  EXPECT_EQ(text_of(u"CLSID\\{B}\\InprocServer32"), "/usr/lib/b.so");
  EXPECT_FALSE(registry::snapshot()->has_key(u"CLSID\\{A}\\ProgID"));
  EXPECT_EQ(text_of(u"CLSID\\{A}\\InprocServer32", u"ThreadingModel"), "Apartment");
  EXPECT_EQ(registry::origin(u"CLSID\\{B}"), packages_ + "/ostrel.reg");
  EXPECT_EQ(registry::origin(u"Other"), registry_file_);
}

// Reads moments apart, each after a change of a setting: every read takes the registry the
// settings name now, however recently the one before was looked at.
TEST_F(RegistryOverlayTest, EachReadFollowsTheSettingsOfThatMoment) {
  write_drop_in(packages_ + "/ostrel.reg", "[HKEY_CLASSES_ROOT\\X]\n@=\"machine\"\n");
  registry::set_value(u"Y", u"", Value::string(u"user"));
  const std::string other = folder_ / "other.reg";
  write_file(other, kHeader + std::string("[HKEY_CLASSES_ROOT\\Y]\n@=\"other\"\n"));
  let_age();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(text_of(u"X"), "machine");
    EXPECT_EQ(text_of(u"Y"), "user");
    {
      const ostrel::testing::ScopedEnv none("OSTREL_SYSTEM_REGISTRY", "");
      EXPECT_EQ(text_of(u"X"), "(none)");
      EXPECT_EQ(text_of(u"Y"), "user");
    }
    EXPECT_EQ(text_of(u"X"), "machine");
    {
      const ostrel::testing::ScopedEnv elsewhere("OSTREL_REGISTRY", other);
      EXPECT_EQ(text_of(u"Y"), "other");
      EXPECT_EQ(text_of(u"X"), "machine");
    }
    EXPECT_EQ(text_of(u"Y"), "user");
  }
}

TEST_F(RegistryOverlayTest, AnEmptySettingReadsNoDropIn) {
  write_drop_in(packages_ + "/ostrel.reg", "[HKEY_CLASSES_ROOT\\X]\n@=\"x\"\n");
  folders_.emplace("OSTREL_SYSTEM_REGISTRY", "");
  EXPECT_TRUE(registry::system_folders().empty());
  EXPECT_EQ(text_of(u"X"), "(none)");
  folders_.reset();
  const auto unset = ostrel::testing::ScopedEnv::unset("OSTREL_SYSTEM_REGISTRY");
  EXPECT_EQ(registry::system_folders(),
            (std::vector<std::string>{registry::package_folder(), "/etc/ostrel/registry.d"}));
}

}  // namespace
