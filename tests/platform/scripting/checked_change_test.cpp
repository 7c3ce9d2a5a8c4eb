// An item swapped, exactly between the service's check and its change, for a link to an
// outside file or for another item (two names exchanged with RENAME_EXCHANGE, as a user who
// owns the folder can do while root works in it). No change ever reaches an item other than
// the one checked: the call changes the checked item, or fails and changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "calls/kept_descriptors.h"
#include "ostrel/scripting/test_hooks.h"
#include "paths/held_folders.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

std::function<void(const char* change)> on_change;

void call_on_change(const char* change, int, const char*) {
  if (on_change) on_change(change);
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

class CheckedChangeTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    make_folder(at("tree"));
    make_folder(at("outside"));
    write_file(at("outside/secret"), "secret");
    ASSERT_EQ(chmod(at("outside/secret").c_str(), 0644), 0);
    Hooks().before_change = call_on_change;
  }
  void TearDown() override {
    on_change = nullptr;
    ServiceTest::TearDown();
  }

  // At the change `change`, exchanges the names `a` and `b` (once).
  void exchange_at(const std::string& change, const std::string& a, const std::string& b) {
    on_change = [=, done = false](const char* now) mutable {
      if (done || change != now) return;
      done = true;
      ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
          << std::strerror(errno);
    };
  }

  void expect_outside_untouched() {
    EXPECT_EQ(mode_of(at("outside/secret")), 0644u);
    EXPECT_EQ(stored(at("outside/secret")), "");
    EXPECT_EQ(read_file(at("outside/secret")), "secret");
  }
};

// The attribute write that clears read-only on a setuid file, and one that sets every
// stored flag: the file is exchanged for a link to the outside file after its status was
// read. The mode and the flags land on the file that was checked, on a kernel with fchmodat2
// and on one without (the mode then goes through the item's second descriptor).
TEST_F(CheckedChangeTest, AttributeWritesReachOnlyTheCheckedFile) {
  struct Case {
    LONG written;
    unsigned mode_before, mode_after;
    const char* stored_after;
  };
  for (const bool older_kernel : {false, true})
    for (const Case& c : {Case{0, 06555, 06755, ""}, Case{0x27, 06755, 06555, "0x27"}}) {
      SCOPED_TRACE(std::string(older_kernel ? "without" : "with") + " fchmodat2, writing " +
                   std::to_string(c.written));
      Hooks().without_fchmodat2 = older_kernel ? +[] { return true; } : nullptr;
      write_file(at("tree/victim"), "victim");
      ASSERT_EQ(chmod(at("tree/victim").c_str(), c.mode_before), 0);
      ASSERT_EQ(symlink(at("outside/secret").c_str(), at("tree/swap").c_str()), 0);
      auto victim = file(at("tree/victim"));
      exchange_at("attributes", at("tree/victim"), at("tree/swap"));

      EXPECT_EQ(victim->put_Attributes(c.written), S_OK);
      expect_outside_untouched();
      EXPECT_EQ(mode_of(at("tree/swap")), c.mode_after);  // the checked file, exchanged away
      EXPECT_EQ(stored(at("tree/swap")), c.stored_after);
      ASSERT_EQ(unlink(at("tree/victim").c_str()), 0);
      ASSERT_EQ(unlink(at("tree/swap").c_str()), 0);
    }
  Hooks().without_fchmodat2 = nullptr;
}

// The name exchanged between the item's two openings, for a link to the outside file or for
// another file: the second opening proves by device and inode that it is not the item
// checked, and the write fails having changed nothing.
TEST_F(CheckedChangeTest, AnAttributeWriteWhoseNameChangesBetweenItsOpeningsChangesNothing) {
  write_file(at("tree/other"), "other");
  ASSERT_EQ(chmod(at("tree/other").c_str(), 0644), 0);
  ASSERT_EQ(symlink(at("outside/secret").c_str(), at("tree/link").c_str()), 0);
  for (const char* swap : {"link", "other"}) {
    SCOPED_TRACE(swap);
    write_file(at("tree/victim"), "victim");
    ASSERT_EQ(chmod(at("tree/victim").c_str(), 0444), 0);
    auto victim = file(at("tree/victim"));
    const std::string swapped = at(std::string("tree/") + swap);
    exchange_at("open", at("tree/victim"), swapped);
    EXPECT_TRUE(fails_with(victim->put_Attributes(0x27), CTL_E_PATHFILEACCESSERROR,
                           u"Path/File access error"));
    EXPECT_EQ(mode_of(swapped), 0444u);  // the checked file, exchanged away
    EXPECT_EQ(stored(swapped), "");
    ASSERT_EQ(
        renameat2(AT_FDCWD, at("tree/victim").c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE),
        0);
    ASSERT_EQ(unlink(at("tree/victim").c_str()), 0);
  }
  EXPECT_EQ(mode_of(at("tree/other")), 0644u);
  EXPECT_EQ(stored(at("tree/other")), "");
  expect_outside_untouched();
}

// A removal whose name is exchanged for a link (or, for a folder, for a link to an outside
// folder) between the check and the unlink: the call fails and removes nothing.
TEST_F(CheckedChangeTest, RemovalsOfAnItemExchangedAfterItsCheckRemoveNothing) {
  make_folder(at("outside/empty"));
  write_file(at("tree/file"), "inside");
  make_folder(at("tree/folder"));
  ASSERT_EQ(symlink(at("outside/secret").c_str(), at("tree/file-link").c_str()), 0);
  ASSERT_EQ(symlink(at("outside/empty").c_str(), at("tree/folder-link").c_str()), 0);
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    const std::string item = at(std::string("tree/") + name), link = item + "-link";
    exchange_at("delete", item, link);
    const HRESULT hr = std::string(name) == "file"
                           ? fso_->DeleteFile(path_text(item).get(), VARIANT_FALSE)
                           : fso_->DeleteFolder(path_text(item).get(), VARIANT_FALSE);
    EXPECT_TRUE(fails_with(hr, CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
    EXPECT_TRUE(exists(item));  // the link exchanged in
    EXPECT_TRUE(exists(link));  // the checked item
  }
  EXPECT_TRUE(exists(at("outside/empty")));
  expect_outside_untouched();
}

// The copy's destination was checked (it may be replaced), then exchanged for a read-only
// file, which overwriting must never replace: the copy fails and leaves both as they are,
// with no temporary behind.
TEST_F(CheckedChangeTest, ACopyReplacesOnlyTheDestinationItChecked) {
  write_file(at("source"), "new content");
  write_file(at("tree/dest"), "old content");
  write_file(at("tree/guarded"), "guarded");
  ASSERT_EQ(chmod(at("tree/guarded").c_str(), 0444), 0);
  exchange_at("replace", at("tree/dest"), at("tree/guarded"));
  EXPECT_TRUE(fails_with(
      fso_->CopyFile(path_text(at("source")).get(), path_text(at("tree/dest")).get(), VARIANT_TRUE),
      CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
  EXPECT_EQ(read_file(at("tree/dest")), "guarded");
  EXPECT_EQ(read_file(at("tree/guarded")), "old content");
  DIR* dir = opendir(at("tree").c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
  closedir(dir);
  EXPECT_EQ(names.size(), 4u) << "a temporary stayed behind";  // ".", "..", dest, guarded
}

// Another thread evicts every held folder from the window while a call is between its
// check and its change: the descriptor that the call was handed stays open and the same
// folder, and the window shrinks back once the call is over.
TEST_F(CheckedChangeTest, AHeldDescriptorStaysOpenForItsCallWhileAnotherThreadEvicts) {
  write_file(at("tree/f"), "inside");
  auto tree = folder(at("tree"));
  com::ComPtr<fs::IFileCollection> files;
  ASSERT_EQ(tree->get_Files(files.put()), S_OK);  // holds tree: f is reached beneath it
  struct stat tree_st;
  ASSERT_EQ(stat(at("tree").c_str(), &tree_st), 0);

  static int handed_out;
  handed_out = -1;
  std::vector<std::string> others;
  for (size_t i = 0; i < kKeptDescriptors + 8; ++i) {
    others.push_back(at("other" + std::to_string(i)));
    make_folder(others.back());
  }
  // The eviction runs inside the call, from the hook, on a thread of its own.
  static std::function<void()> evict;
  evict = [&] {
    std::thread([&] {
      com::ComPtr<fs::IFileSystem> service;
      ASSERT_EQ(CreateFileSystem(fs::IFileSystem::iid, service.put_void()), S_OK);
      std::vector<com::ComPtr<fs::IFileCollection>> held;
      for (const std::string& other : others) {
        com::ComPtr<fs::IFolder> f;
        ASSERT_EQ(service->GetFolder(path_text(other).get(), f.put()), S_OK);
        held.emplace_back();
        ASSERT_EQ(f->get_Files(held.back().put()), S_OK);
      }
    }).join();
  };
  static struct stat during;
  static int during_result;
  Hooks().before_change = [](const char*, int dir_fd, const char*) {
    handed_out = dir_fd;
    evict();
    during_result = fstat(dir_fd, &during);
  };
  EXPECT_EQ(fso_->DeleteFile(path_text(at("tree/f")).get(), VARIANT_FALSE), S_OK);
  ASSERT_GE(handed_out, 0);
  EXPECT_EQ(during_result, 0) << "the call's descriptor was closed beneath it";
  EXPECT_EQ(during.st_ino, tree_st.st_ino);
  EXPECT_FALSE(exists(at("tree/f")));
  for (const std::string& other : others) EXPECT_TRUE(exists(other));
  EXPECT_LE(open_handle_count(), kKeptDescriptors);
}

}  // namespace
}  // namespace ostrel::scripting::testing
