#include <linux/filter.h>
#include <linux/limits.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "calls/kept_descriptors.h"
#include "items/item_anchor.h"
#include "ostrel/scripting/test_hooks.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

constexpr LONG kReadOnly = 1, kHidden = 2, kSystem = 4, kDirectory = 16, kArchive = 32, kAlias = 64;

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class AttributesTest : public ServiceTest {
 protected:
  HRESULT put(const std::string& path, LONG value) { return file(path)->put_Attributes(value); }
};

// Makes the kernel answer ENOSYS to getxattrat (464), as one before Linux 6.13 would; for a
// child process only: the filter stays for the life of the process.
bool imitate_kernel_without_getxattrat() {
  constexpr unsigned kGetxattrat = 464;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kGetxattrat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Without getxattrat the stored flags are read through the folder's descriptor as a
// /proc/self/fd path, spelled on the stack up to the longest name a folder holds.
TEST_F(AttributesTest, StoredFlagsReadTheOlderWayUpToTheLongestName) {
  const std::string longest(NAME_MAX, 'n');
  write_file(at("f"));
  set_stored(at("f"), "0x2");
  write_file(at(longest));
  set_stored(at(longest), "0x4");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // nothing read before the fork: no remembered flags answer here
    if (!imitate_kernel_without_getxattrat()) _exit(2);
    _exit(attributes_of(at("f")) == kHidden && attributes_of(at(longest)) == kSystem ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(AttributesTest, ReadsModeStoredFlagsAndKinds) {
  write_file(at("plain"));
  write_file(at("ro"));
  chmod(at("ro").c_str(), 0444);
  write_file(at("stored"));
  set_stored(at("stored"), "0x25");  // read-only, system, archive
  write_file(at(".dot"));
  write_file(at(".shown"));
  set_stored(at(".shown"), "0x0");
  write_file(at("garbage"));
  set_stored(at("garbage"), "not flags");
  make_folder(at("d"));
  ASSERT_EQ(symlink("plain", at(".link").c_str()), 0);
  struct Case {
    std::string name;
    LONG attributes;
  } cases[] = {
      {"plain", 0},
      {"ro", kReadOnly},
      {"stored", kReadOnly | kSystem | kArchive},
      {".dot", kHidden},
      {".shown", 0},
      {"garbage", 0},
      {"d", kDirectory},
      {".link", kAlias | kHidden},
  };
  for (auto& c : cases) EXPECT_EQ(attributes_of(at(c.name)), c.attributes) << c.name;
}

TEST_F(AttributesTest, WriteSetsTheWholeValueAndTouchesStorageOnlyOnChange) {
  write_file(at("f"));
  ASSERT_EQ(put(at("f"), kHidden | kArchive | kDirectory | kAlias | 8), S_OK);
  EXPECT_EQ(stored(at("f")), "0x22");
  EXPECT_EQ(attributes_of(at("f")), kHidden | kArchive);

  ASSERT_EQ(put(at("f"), kReadOnly | kSystem), S_OK);
  EXPECT_EQ(mode_of(at("f")) & 0222, 0u);
  EXPECT_EQ(stored(at("f")), "0x5");
  EXPECT_EQ(attributes_of(at("f")), kReadOnly | kSystem);

  ASSERT_EQ(put(at("f"), 0), S_OK);
  EXPECT_NE(mode_of(at("f")) & S_IWUSR, 0u);
  EXPECT_EQ(stored(at("f")), "0x0");
  EXPECT_EQ(attributes_of(at("f")), 0);

  // No change of stored flags: the attribute is not written at all.
  write_file(at("untouched"));
  ASSERT_EQ(put(at("untouched"), 0), S_OK);
  EXPECT_FALSE(exists(at("untouched")) && !stored(at("untouched")).empty());

  // A dot-file is made visible by storing "0x0".
  write_file(at(".dot"));
  ASSERT_EQ(put(at(".dot"), 0), S_OK);
  EXPECT_EQ(attributes_of(at(".dot")), 0);
}

TEST_F(AttributesTest, SambaBinaryFormKeepsItsOtherFields) {
  write_file(at("samba"));
  // Version 5: empty hex text, pad, version twice, valid flags 0x11, attribute 0x20, a time.
  std::string blob("\0\0\x05\0\x05\0\0\0\x11\0\0\0\x20\0\0\0\x01\x02\x03\x04\x05\x06\x07\x08", 24);
  set_stored(at("samba"), blob);
  EXPECT_EQ(attributes_of(at("samba")), kArchive);
  ASSERT_EQ(put(at("samba"), kHidden), S_OK);
  std::string expected = blob;
  expected[12] = 0x02;
  EXPECT_EQ(stored(at("samba")), expected);
  EXPECT_EQ(attributes_of(at("samba")), kHidden);
}

TEST_F(AttributesTest, ItemsThatCannotStoreFlagsOnlyClear) {
  write_file(at(".f"));
  Hooks().xattr_fault = [] { return ENOTSUP; };
  EXPECT_EQ(attributes_of(at(".f")), kHidden);
  // Setting a stored flag fails, and the read-only part of the value is not applied either.
  EXPECT_TRUE(
      fails_with(put(at(".f"), kReadOnly | kSystem), CTL_E_PERMISSIONDENIED, u"Permission denied"));
  EXPECT_NE(mode_of(at(".f")) & S_IWUSR, 0u);
  // Keeping what reads as set, and clearing, succeed and store nothing (as the tree clear
  // does flag by flag); read-only alone lives in the mode.
  EXPECT_EQ(put(at(".f"), kHidden), S_OK);
  EXPECT_EQ(put(at(".f"), 0), S_OK);
  EXPECT_EQ(put(at(".f"), kReadOnly), S_OK);
  EXPECT_EQ(mode_of(at(".f")) & 0222, 0u);
  Hooks().xattr_fault = nullptr;
  EXPECT_EQ(stored(at(".f")), "");
  EXPECT_EQ(attributes_of(at(".f")), kReadOnly | kHidden);

  // A link cannot store flags either.
  write_file(at("target"));
  ASSERT_EQ(symlink("target", at(".link").c_str()), 0);
  EXPECT_EQ(put(at(".link"), kAlias | kHidden), S_OK);
  EXPECT_EQ(put(at(".link"), 0), S_OK);
  EXPECT_TRUE(fails_with(put(at(".link"), kArchive), CTL_E_PERMISSIONDENIED, u"Permission denied"));
  EXPECT_TRUE(
      fails_with(put(at(".link"), kReadOnly), CTL_E_PERMISSIONDENIED, u"Permission denied"));
  EXPECT_EQ(stored(at("target")), "");
}

TEST_F(AttributesTest, ReadOnlyIsEnforcedForRootToo) {
  write_file(at("by_mode"));
  chmod(at("by_mode").c_str(), 0444);
  write_file(at("by_flag"));
  set_stored(at("by_flag"), "0x1");
  for (auto name : {"by_mode", "by_flag"}) {
    EXPECT_TRUE(fails_with(fso_->DeleteFile(path_text(at(name)).get(), VARIANT_FALSE),
                           CTL_E_PERMISSIONDENIED, u"Permission denied"));
    EXPECT_TRUE(exists(at(name)));
    EXPECT_EQ(fso_->DeleteFile(path_text(at(name)).get(), VARIANT_TRUE), S_OK);
    EXPECT_FALSE(exists(at(name)));
  }
}

// The service remembers stored flags between reads of an unchanged item; a change made behind
// its back, by another name of the same file and within the same clock tick as the read
// before, must show at the very next read, and the read-only check must see it too.
TEST_F(AttributesTest, EveryReadShowsStoredFlagsChangedBehindTheService) {
  write_file(at("f"));
  ASSERT_EQ(link(at("f").c_str(), at("other_name").c_str()), 0);
  // Old enough that a read may be remembered.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto f = file(at("f"));
  struct Step {
    const char* stored;  // nullptr: the stored flags removed
    LONG expected;
  };
  for (Step step : {Step{"0x2", kHidden}, Step{"0x24", kSystem | kArchive}, Step{nullptr, 0},
                    Step{"0x1", kReadOnly}, Step{"0x0", 0}}) {
    LONG before = 0;
    ASSERT_EQ(f->get_Attributes(&before), S_OK);
    ASSERT_EQ(f->get_Attributes(&before), S_OK);
    if (step.stored)
      set_stored(at("other_name"), step.stored);
    else
      ASSERT_EQ(removexattr(at("other_name").c_str(), "user.DOSATTRIB"), 0);
    LONG now = -1;
    ASSERT_EQ(f->get_Attributes(&now), S_OK);
    EXPECT_EQ(now, step.expected) << (step.stored ? step.stored : "removed");
  }

  // Remembered as writable, then marked read-only by the other name: deletion is refused.
  set_stored(at("other_name"), "0x1");
  LONG now = 0;
  ASSERT_EQ(f->get_Attributes(&now), S_OK);
  set_stored(at("other_name"), "0x20");
  ASSERT_EQ(f->get_Attributes(&now), S_OK);
  ASSERT_EQ(now, kArchive);
  set_stored(at("other_name"), "0x21");
  EXPECT_TRUE(fails_with(fso_->DeleteFile(path_text(at("f")).get(), VARIANT_FALSE),
                         CTL_E_PERMISSIONDENIED, u"Permission denied"));
  EXPECT_TRUE(exists(at("f")));
}

}  // namespace
}  // namespace ostrel::scripting::testing

namespace ostrel::scripting::testing {
namespace {

// A File object reads by its name: whatever stands at the name at the moment of the read,
// however the name changed behind the service (the reads that follow the first may take a
// shortcut, which must never show the item that was there before).
TEST_F(AttributesTest, EveryReadShowsWhatTheNameHoldsNow) {
  write_file(at("f"));
  write_file(at("hidden_one"));
  set_stored(at("hidden_one"), "0x2");
  write_file(at("read_only_one"));
  ASSERT_EQ(chmod(at("read_only_one").c_str(), 0444), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // old enough to be remembered
  auto f = file(at("f"));
  auto read = [&] {
    LONG value = -1;
    EXPECT_EQ(f->get_Attributes(&value), S_OK);
    return value;
  };
  ASSERT_EQ(read(), 0);
  ASSERT_EQ(read(), 0);

  ASSERT_EQ(rename(at("hidden_one").c_str(), at("f").c_str()), 0);  // replaced
  EXPECT_EQ(read(), kHidden);
  ASSERT_EQ(rename(at("f").c_str(), at("moved").c_str()), 0);  // renamed away
  LONG value = 0;
  EXPECT_TRUE(fails_with(f->get_Attributes(&value), CTL_E_FILENOTFOUND, u"File not found"));
  ASSERT_EQ(rename(at("read_only_one").c_str(), at("f").c_str()), 0);  // another moved in
  EXPECT_EQ(read(), kReadOnly);
  ASSERT_EQ(chmod(at("f").c_str(), 0644), 0);  // changed in place
  EXPECT_EQ(read(), 0);
  ASSERT_EQ(unlink(at("f").c_str()), 0);
  EXPECT_TRUE(fails_with(f->get_Attributes(&value), CTL_E_FILENOTFOUND, u"File not found"));
}

// File objects and held folders draw on one budget: however many of each are alive, together
// they keep no more descriptors open than it allows, and each still reads right.
TEST_F(AttributesTest, FileObjectsAndHeldFoldersShareOneBudgetOfDescriptors) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<com::ComPtr<fs::IFile>> files;
  std::vector<com::ComPtr<fs::IFileCollection>> held;
  for (size_t i = 0; i < kKeptDescriptors + 20; ++i) {
    const std::string name = "s" + std::to_string(i);
    make_folder(at(name));
    write_file(at(name + "/f"));
    held.emplace_back();
    ASSERT_EQ(folder(at(name))->get_Files(held.back().put()), S_OK);
    files.push_back(file(at(name + "/f")));
    EXPECT_LE(kept_descriptor_count(), kKeptDescriptors) << i;
  }
  ASSERT_EQ(chmod(at("s0/f").c_str(), 0444), 0);
  LONG value = 0;
  ASSERT_EQ(files[0]->get_Attributes(&value), S_OK);
  EXPECT_EQ(value, kReadOnly);
  files.clear();
  held.clear();
  EXPECT_EQ(kept_descriptor_count(), 0u);
}

// Each File object may keep one descriptor for its reads, but all of them together keep only a
// bounded number, and deleting a file lets go of the descriptor that its File objects kept.
TEST_F(AttributesTest, FileObjectsKeepABoundedNumberOfDescriptors) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<com::ComPtr<fs::IFile>> files;
  for (int i = 0; i < 200; ++i) {
    write_file(at("f" + std::to_string(i)));
    files.push_back(file(at("f" + std::to_string(i))));
  }
  EXPECT_LE(open_anchor_count(), kKeptDescriptors);
  ASSERT_EQ(chmod(at("f199").c_str(), 0444), 0);
  LONG value = 0;
  ASSERT_EQ(files[199]->get_Attributes(&value), S_OK);
  EXPECT_EQ(value, kReadOnly);
  files.clear();
  EXPECT_EQ(open_anchor_count(), 0u);

  // A descriptor anchors a file only once its change time lies behind the clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto kept = file(at("f0"));
  ASSERT_EQ(kept->get_Attributes(&value), S_OK);
  const size_t before = open_anchor_count();
  ASSERT_GE(before, 1u);
  ASSERT_EQ(fso_->DeleteFile(path_text(at("f0")).get(), VARIANT_FALSE), S_OK);
  EXPECT_EQ(open_anchor_count(), before - 1);
  EXPECT_TRUE(fails_with(kept->get_Attributes(&value), CTL_E_FILENOTFOUND, u"File not found"));
}

// What a File object remembers is its own thread's. Used on another thread it reads afresh
// there, and a deletion on that thread leaves the descriptor to the object's own thread, whose
// next read finds the name gone, lets the descriptor go and fails as the name does.
TEST_F(AttributesTest, AFileObjectOnAnotherThreadReadsAfreshAndItsOwnThreadSeesTheName) {
  write_file(at("f"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // old enough to be remembered
  auto kept = file(at("f"));
  LONG value = -1;
  ASSERT_EQ(kept->get_Attributes(&value), S_OK);
  ASSERT_EQ(value, 0);
  const size_t anchored = open_anchor_count();
  ASSERT_GE(anchored, 1u);
  std::thread([&] {
    LONG there = -1;
    EXPECT_EQ(kept->get_Attributes(&there), S_OK);
    EXPECT_EQ(there, 0);
    ASSERT_EQ(chmod(at("f").c_str(), 0444), 0);
    EXPECT_EQ(kept->get_Attributes(&there), S_OK);
    EXPECT_EQ(there, kReadOnly);
    EXPECT_EQ(fso_->DeleteFile(path_text(at("f")).get(), VARIANT_TRUE), S_OK);
  }).join();
  EXPECT_EQ(open_anchor_count(), anchored);
  EXPECT_TRUE(fails_with(kept->get_Attributes(&value), CTL_E_FILENOTFOUND, u"File not found"));
  EXPECT_EQ(open_anchor_count(), anchored - 1);
}

// A thread keeps its caches and recycled storage until it ends, and then lets them go. An
// object that another thread-local lets go after that, as the thread ends, is still released
// whole: the storage it goes back to is made afresh and let go in turn (the sanitizers' build
// shows a block lost or used after it went).
TEST_F(AttributesTest, AThreadThatEndsLetsGoWhatItKeptAndWhatIsLetGoAfter) {
  write_file(at("kept"));
  write_file(at("late"));
  const size_t before = open_anchor_count();
  struct LetGoAtEnd {
    com::ComPtr<fs::IFile> file;
    ~LetGoAtEnd() {
      LONG value = -1;
      if (!file) return;
      EXPECT_EQ(file->get_Attributes(&value), S_OK);
    }
  };
  std::thread([&] {
    thread_local LetGoAtEnd late;
    LetGoAtEnd& holder = late;  // made first, so it ends after the service's own
    holder.file = file(at("late"));
    auto kept = file(at("kept"));
    LONG value = -1;
    EXPECT_EQ(kept->get_Attributes(&value), S_OK);
    EXPECT_EQ(fso_->DeleteFile(path_text(at("kept")).get(), VARIANT_FALSE), S_OK);
  }).join();
  EXPECT_EQ(open_anchor_count(), before);
  EXPECT_FALSE(exists(at("kept")));
}

}  // namespace
}  // namespace ostrel::scripting::testing
