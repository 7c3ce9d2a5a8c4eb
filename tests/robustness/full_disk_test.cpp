// A destination file system that fills up during a copy: a 1 MiB tmpfs mounted inside the
// test's folder (the tests run as root). The service reports "Disk full", the source stays
// whole, and the destination's names hold nothing half written: an existing file keeps its
// old content, a new one is absent, and no temporary file is left behind. The members skip
// the failure of their copy, and a move then removes nothing. A registry write that finds no
// room fails and leaves the registry file as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "control/core/service_calls.h"
#include "expect_failure.h"
#include "ostrel/com/registry.h"
#include "scene.h"

namespace ostrel::testing {
namespace {

// A small tmpfs at `folder`, unmounted when it goes.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::string folder) : folder_(std::move(folder)) {
    if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!small_.mounted())
      GTEST_SKIP() << "mounting a 1 MiB tmpfs was refused (" << small_.error()
                   << "); this test needs root with CAP_SYS_ADMIN";
    own_ = scene_.service.make_service();
  }

  std::string at(const std::string& relative) { return scene_.temp.at("data/" + relative); }

  // A copy by the service itself, its failure thrown as it reaches the control.
  void service_copy(bool folder, const std::string& from, const std::string& to) {
    const com::Bstr source = com::Bstr::from_utf8(from);
    const com::Bstr destination = com::Bstr::from_utf8(to);
    folder ? control::calls::CopyFolder(*own_, source, destination, true)
           : control::calls::CopyFile(*own_, source, destination, true);
  }

  // A tree larger than the small file system: the copy runs out of room part way.
  void big_tree() {
    for (const char* name : {"a.bin", "b.bin", "sub/c.bin", "sub/d.bin"})
      scene_.temp.file(std::string("data/tree/") + name, pattern_bytes(300 << 10, name[0]));
  }

  // Every file under the small file system's copy of the tree is a whole copy, and nothing
  // else is there.
  void expect_only_whole_copies(const TreePrint& source, const std::string& copy) {
    for (const auto& [name, item] : fingerprint(copy)) {
      const auto original = source.find(name);
      ASSERT_NE(original, source.end()) << name << " left behind in the destination";
      if (item.kind == 'f') {
        EXPECT_TRUE(item.content == original->second.content)
            << name << " is cut short under its own name: " << item.content.size() << " bytes";
      }
    }
  }

  Scene scene_;
  SmallFileSystem small_{scene_.temp.folder("data/small")};
  com::ComPtr<fs::IFileSystem> own_;
};

TEST_F(FullDisk, CopyFileReportsDiskFullAndKeepsTheOldFile) {
  const std::string source = pattern_bytes(3 << 20, 'n');
  scene_.temp.file("data/big.bin", source);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "to a new name");
    const std::string old_file = pattern_bytes(100 << 10, 'o');
    if (existing) scene_.temp.file("data/small/big.bin", old_file);

    EXPECT_TRUE(fails_with([&] { service_copy(false, at("big.bin"), at("small") + "\\"); },
                           CTL_E_DISKFULL, u"Disk full"));

    EXPECT_TRUE(scene_.temp.read("data/big.bin") == source) << "the source is damaged";
    TreePrint left = fingerprint(at("small"));
    left.erase("");
    if (existing) {
      ASSERT_EQ(left.size(), 1u) << "a temporary file is left behind";
      EXPECT_TRUE(left["big.bin"].content == old_file) << "the replaced file is damaged";
    } else {
      EXPECT_TRUE(left.empty()) << "a part of the copy is left behind";
    }
  }
}

TEST_F(FullDisk, CopyFolderReportsDiskFullAndLeavesOnlyWholeFiles) {
  big_tree();
  const TreePrint source = fingerprint(at("tree"));
  EXPECT_TRUE(fails_with([&] { service_copy(true, at("tree"), at("small") + "\\"); },
                         CTL_E_DISKFULL, u"Disk full"));
  EXPECT_EQ(fingerprint(at("tree")), source) << "the source tree changed";
  expect_only_whole_copies(source, at("small/tree"));
}

// The members skip their copy's failure; a move then keeps its source.
TEST_F(FullDisk, MembersSkipTheFailedCopyAndAMoveRemovesNothing) {
  scene_.put_FileName(scene_.temp.file("data/big.bin", pattern_bytes(3 << 20, 'n')));
  big_tree();
  scene_.put_FolderName(at("tree"));
  for (auto put : {&Scene::put_FileCopyReceiver, &Scene::put_FileMoveReceiver,
                   &Scene::put_FolderCopyReceiver, &Scene::put_FolderMoveReceiver})
    (scene_.*put)(at("small"));
  const TreePrint before = fingerprint(at(""));

  auto& control = *scene_.control;
  const struct {
    const char* name;
    std::function<void()> run;
  } members[] = {{"FileCopy", [&] { control.FileCopy(); }},
                 {"FileMove", [&] { control.FileMove(); }},
                 {"FolderCopy", [&] { control.FolderCopy(); }},
                 {"FolderMove", [&] { control.FolderMove(); }}};
  for (const auto& member : members) {
    SCOPED_TRACE(member.name);
    EXPECT_FALSE(run_member(member.run).failed) << "the copy's failure reached the host";
    TreePrint after = fingerprint(at(""));
    for (const auto& [name, item] : before)
      EXPECT_TRUE(after.contains(name) && after[name] == item) << name << " changed or went";
    expect_only_whole_copies(fingerprint(at("tree")), at("small/tree"));
    TreePrint small = fingerprint(at("small"));
    EXPECT_FALSE(small.contains("big.bin")) << "a part of the file is left under its name";
  }
  EXPECT_FALSE(Inspect::Timer1(control).Enabled()) << "a failed move started a removal";
}

// The registry on a file system with no room left: the write fails with the registry's own
// error, and the file keeps what it held, with nothing left beside it.
TEST_F(FullDisk, RegistryWriteFailsAndKeepsTheFile) {
  ScopedEnv file("OSTREL_REGISTRY", at("small/registry.reg"));
  com::registry::set_value(u"Kept\\Key", u"", com::registry::Value::string(u"before"));
  const std::string before = scene_.temp.read("data/small/registry.reg");

  const int filler = open(at("small/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(filler, 0);
  const std::string block(64 << 10, 'f');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  for (size_t piece = 4096; piece > 0; piece /= 2)
    while (write(filler, block.data(), piece) > 0) {
    }
  close(filler);

  EXPECT_TRUE(fails_with(
      [] {
        com::registry::set_value(u"Lost\\Key", u"",
                                 com::registry::Value::string(std::u16string(100000, u'x')));
      },
      REGDB_E_WRITEREGDB))
      << "a write to a full file system";
  EXPECT_EQ(scene_.temp.read("data/small/registry.reg"), before) << "the registry file changed";
  TreePrint left = fingerprint(at("small"));
  for (const char* kept : {"", "registry.reg", "registry.reg.lock", "filler"}) left.erase(kept);
  EXPECT_TRUE(left.empty()) << "a temporary file is left beside the registry";
  EXPECT_EQ(com::registry::query_value(u"Kept\\Key", u""), com::registry::Value::string(u"before"));
}

}  // namespace
}  // namespace ostrel::testing
