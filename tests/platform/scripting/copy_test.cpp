#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "ostrel/scripting/test_hooks.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// The fixture's root_ again, refreshed by each SetUp, because the free function below has no
// fixture object to ask.
std::string g_root;
// Moves the folder aside and puts a link to "outside" under its name, but only during a "copy"
// walk and only for "victim". The link is made only if the move succeeded. A second call does no
// harm: it would try to rename the new link over the moved folder, and rename refuses to replace a
// directory with a non-directory.
void swap_victim_for_link(const char* walk, int, const char* name) {
  if (std::strcmp(walk, "copy") != 0 || std::strcmp(name, "victim") != 0) return;
  std::string victim = g_root + "/src/victim";
  if (rename(victim.c_str(), (g_root + "/victim.moved").c_str()) == 0)
    symlink((g_root + "/outside").c_str(), victim.c_str());
}

// A change made to the item "x" once the copy has listed its folder.
std::function<void()> g_change_x;
// The pending change is taken out of g_change_x before it runs, so it happens once even if "x" is
// met again. An empty g_change_x afterwards tells the test that the copy did reach "x".
void change_x(const char* walk, int, const char* name) {
  if (std::strcmp(walk, "copy") == 0 && std::strcmp(name, "x") == 0 && g_change_x)
    std::exchange(g_change_x, nullptr)();
}

// Returns the errno value that opening the folder is to fail with, or 0 to let it go ahead. Mode
// bits would not do for this when the tests run as root, which may read any folder.
int deny_locked(int, const char* name) {
  return std::strcmp(name, "locked") == 0 ? EACCES : 0;
}

// Counts hidden names too, so a temporary file with a leading dot is noticed. A folder that cannot
// be opened gives 0, the same as an empty one; a caller expecting 0 therefore accepts a folder
// that was not created.
size_t entries_in(const std::string& path) {
  size_t n = 0;
  if (DIR* d = opendir(path.c_str())) {
    while (auto* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
    closedir(d);
  }
  return n;
}

// The source that the first piece of a copy resizes to g_resize_to, as a user who keeps
// extending or cutting a file does while root copies it.
std::string g_resized;
off_t g_resize_to = 0;
int resize_source_once() {
  if (!g_resized.empty()) truncate(std::exchange(g_resized, "").c_str(), g_resize_to);
  return 0;
}

struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Fixture with "src/f.txt" (mode 0640, stored flags 0x20, fixed times), an empty "dst", and
// "outside/secret" as the bait for links that must not be followed.
class CopyTest : public ServiceTest {
 protected:
  void SetUp() override {
    // The base setup comes first, since root_ and at() are used right after it.
    ServiceTest::SetUp();
    g_root = root_;
    make_folder(at("src"));
    write_file(at("src/f.txt"), "content");
    chmod(at("src/f.txt").c_str(), 0640);
    set_stored(at("src/f.txt"), "0x20");
    // The first element is the access time, the second the modification time. They are set after
    // the content is written, because a write would move the modification time to now.
    struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    utimensat(AT_FDCWD, at("src/f.txt").c_str(), times, 0);
    make_folder(at("dst"));
    make_folder(at("outside"));
    write_file(at("outside/secret"), "secret");
  }
  // The temporaries made by path_text live until the end of the full expression, so the raw
  // pointers stay valid for the whole call. Overwriting is on unless a test turns it off.
  HRESULT copy_file(const std::string& from, const std::string& to, bool overwrite = true) {
    return fso_->CopyFile(path_text(from).get(), path_text(to).get(),
                          overwrite ? VARIANT_TRUE : VARIANT_FALSE);
  }
  HRESULT copy_folder(const std::string& from, const std::string& to, bool overwrite = true) {
    return fso_->CopyFolder(path_text(from).get(), path_text(to).get(),
                            overwrite ? VARIANT_TRUE : VARIANT_FALSE);
  }
};

TEST_F(CopyTest, CopyFileKeepsContentModeTimesAndStoredFlags) {
  ASSERT_EQ(copy_file(at("src/f.txt"), at("dst") + "\\"), S_OK);
  EXPECT_EQ(read_file(at("dst/f.txt")), "content");
  struct stat st;
  ASSERT_EQ(stat(at("dst/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(stored(at("dst/f.txt")), "0x20");
  EXPECT_EQ(entries_in(at("dst")), 1u);  // no temporary file left behind

  // Replacing an existing file, under an explicit name, through a link to the source.
  write_file(at("dst/other"), "old old old");
  ASSERT_EQ(symlink("f.txt", at("src/link").c_str()), 0);
  ASSERT_EQ(copy_file(at("src/link"), at("dst/other")), S_OK);
  EXPECT_EQ(read_file(at("dst/other")), "content");
  EXPECT_EQ(entries_in(at("dst")), 2u);
}

TEST_F(CopyTest, CopyFileRefusals) {
  write_file(at("dst/f.txt"), "existing");
  ASSERT_EQ(link(at("src/f.txt").c_str(), at("src/hard").c_str()), 0);
  EXPECT_TRUE(fails_with(copy_file(at("src/f.txt"), at("dst\\"), false), CTL_E_FILEALREADYEXISTS,
                         u"File already exists"));
  EXPECT_TRUE(fails_with(copy_file(at("src/f.txt"), at("nowhere\\")), CTL_E_PATHNOTFOUND,
                         u"Path not found"));
  EXPECT_TRUE(fails_with(copy_file(at("src/f.txt"), at("src/f.txt")), CTL_E_PERMISSIONDENIED,
                         u"Permission denied"));
  EXPECT_TRUE(fails_with(copy_file(at("src/f.txt"), at("src/hard")), CTL_E_PERMISSIONDENIED,
                         u"Permission denied"));
  EXPECT_TRUE(
      fails_with(copy_file(at("src/missing"), at("dst\\")), CTL_E_FILENOTFOUND, u"File not found"));
  EXPECT_EQ(read_file(at("src/f.txt")), "content");
  chmod(at("dst/f.txt").c_str(), 0444);
  EXPECT_TRUE(fails_with(copy_file(at("src/f.txt"), at("dst\\")), CTL_E_PERMISSIONDENIED,
                         u"Permission denied"));
  EXPECT_EQ(read_file(at("dst/f.txt")), "existing");
  ASSERT_EQ(mkfifo(at("src/fifo").c_str(), 0644), 0);
  EXPECT_TRUE(fails_with(copy_file(at("src/fifo"), at("dst\\")), CTL_E_BADFILENAMEORNUMBER,
                         u"Bad file name or number"));
}

TEST_F(CopyTest, AFullDiskLeavesNothingUnderTheDestinationName) {
  Hooks().copy_fault = [] { return ENOSPC; };
  EXPECT_TRUE(fails_with(copy_file(at("src/f.txt"), at("dst\\")), CTL_E_DISKFULL, u"Disk full"));
  EXPECT_EQ(entries_in(at("dst")), 0u);
  write_file(at("dst/f.txt"), "previous");
  EXPECT_TRUE(fails_with(copy_file(at("src/f.txt"), at("dst\\")), CTL_E_DISKFULL, u"Disk full"));
  EXPECT_EQ(read_file(at("dst/f.txt")), "previous");
  EXPECT_EQ(entries_in(at("dst")), 1u);
  EXPECT_TRUE(fails_with(copy_folder(at("src"), at("tree_copy")), CTL_E_DISKFULL, u"Disk full"));
  EXPECT_EQ(entries_in(at("tree_copy")), 0u);
}

TEST_F(CopyTest, CopyFolderCopiesTheTreeAndMergesIntoAnExistingOne) {
  make_folder(at("src/sub"));
  write_file(at("src/sub/s"), "s");
  struct timespec folder_times[2] = {{1200000000, 0}, {1300000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("src/sub").c_str(), folder_times, 0), 0);
  chmod(at("src/sub").c_str(), 0750);
  write_file(at("src/odd\xFF"), "odd");
  ASSERT_EQ(symlink(at("outside").c_str(), at("src/out_link").c_str()), 0);
  make_folder(at("dst/src"));
  write_file(at("dst/src/f.txt"), "replaced soon");
  write_file(at("dst/src/extra"), "kept");
  ASSERT_EQ(copy_folder(at("src"), at("dst") + "\\"), S_OK);
  EXPECT_EQ(read_file(at("dst/src/f.txt")), "content");
  EXPECT_EQ(read_file(at("dst/src/extra")), "kept");
  EXPECT_EQ(read_file(at("dst/src/sub/s")), "s");
  struct stat sub;
  ASSERT_EQ(stat(at("dst/src/sub").c_str(), &sub), 0);
  EXPECT_EQ(sub.st_mtim.tv_sec, 1300000000);  // set after its files were written
  EXPECT_EQ(sub.st_mode & 07777, 0750u);
  EXPECT_EQ(read_file(at("dst/src/odd\xFF")), "odd");
  char target[4096] = {};
  ASSERT_GT(readlink(at("dst/src/out_link").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), at("outside"));  // a link, copied as a link
  EXPECT_EQ(stored(at("dst/src/f.txt")), "0x20");
  EXPECT_TRUE(fails_with(copy_folder(at("src"), at("dst") + "\\", false), CTL_E_FILEALREADYEXISTS,
                         u"File already exists"));
  // Without a trailing separator the destination is the new folder's own name.
  ASSERT_EQ(copy_folder(at("src"), at("copy")), S_OK);
  EXPECT_EQ(read_file(at("copy/sub/s")), "s");
}

// What a tree holds, item by item: type, mode, modification time, and content or link text.
std::map<std::string, std::string> fingerprint(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> items;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
    std::string print = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec);
    if (S_ISREG(st.st_mode)) print += " " + read_file(entry.path());
    if (S_ISLNK(st.st_mode)) print += " -> " + fs::read_symlink(entry.path()).string();
    items[entry.path().lexically_relative(root).string()] = print;
  }
  return items;
}

// Many folders at several depths, so that the workers hand folders to each other: every
// item arrives with its content, mode and times (a link with its own), each folder's times
// set after the last entry made in it.
TEST_F(CopyTest, CopyFolderOfManyFoldersKeepsEveryItemAndEveryFoldersTimes) {
  // Grows breadth first, six subfolders at a time: after 33 rounds there are 1 + 6 * 33 = 199
  // folders, still under 200, so a 34th round ends at 205, three levels below "tree". Parents come
  // before their children in the vector, which the make_folder loop relies on.
  std::vector<std::string> folders = {at("tree")};
  for (size_t i = 0; i < folders.size() && folders.size() < 200; ++i)
    for (int sub = 0; sub < 6; ++sub) folders.push_back(folders[i] + "/d" + std::to_string(sub));
  for (const std::string& folder : folders) make_folder(folder);
  int n = 0;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it, ++n) {
    // Each value depends on n, so that mixed-up items show. For n = 4 the file holds "xxxx" and
    // its folder's path, has mode 0644 and time 1100000004, the link has 1150000004, and the
    // folder gets mode 0755.
    write_file(*it + "/f", std::string(size_t(n % 7), 'x') + *it);
    ASSERT_EQ(symlink("f", (*it + "/l").c_str()), 0);
    chmod((*it + "/f").c_str(), n % 2 ? 0600 : 0644);
    struct timespec times[2] = {{1000000000 + n, 0}, {1100000000 + n, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (*it + "/f").c_str(), times, 0), 0);
    struct timespec link_times[2] = {{1000000000 + n, 0}, {1150000000 + n, 0}};  // its own
    // Without AT_SYMLINK_NOFOLLOW this would stamp "f" through the link and spoil the times just
    // given to it.
    ASSERT_EQ(utimensat(AT_FDCWD, (*it + "/l").c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, it->c_str(), times, 0), 0);  // children done first
    // Comes last because every third folder becomes read-only (0555), after which an unprivileged
    // process could not add entries. The copy faces the same order: fill the folder first, then
    // apply its mode.
    chmod(it->c_str(), n % 3 ? 0755 : 0555);
  }
  ASSERT_EQ(copy_folder(at("tree"), at("dst\\")), S_OK);
  EXPECT_EQ(fingerprint(at("dst/tree")), fingerprint(at("tree")));
}

TEST_F(CopyTest, CopyFolderRefusesItselfAndItsOwnTree) {
  make_folder(at("src/sub"));
  ASSERT_EQ(symlink(at("src/sub").c_str(), at("alias").c_str()), 0);
  struct Case {
    std::string destination;
  } cases[] = {{at("src")}, {at("src") + "\\"}, {at("src/sub\\")}, {at("alias") + "/"}};
  for (auto& c : cases) {
    EXPECT_TRUE(fails_with(copy_folder(at("src"), c.destination), CTL_E_PERMISSIONDENIED,
                           u"Permission denied"));
  }
  EXPECT_EQ(entries_in(at("src/sub")), 0u);  // nothing was copied
  EXPECT_TRUE(
      fails_with(copy_folder(at("src"), at("none/x\\")), CTL_E_PATHNOTFOUND, u"Path not found"));
}

TEST_F(CopyTest, CopyFolderReportsAnUnreadableSubfolderAndCopiesTheRest) {
  make_folder(at("src/locked"));
  write_file(at("src/locked/x"));
  Hooks().open_folder_fault = deny_locked;
  EXPECT_TRUE(fails_with(copy_folder(at("src"), at("dst\\")), CTL_E_PERMISSIONDENIED,
                         u"Permission denied"));
  EXPECT_EQ(read_file(at("dst/src/f.txt")), "content");
  EXPECT_FALSE(exists(at("dst/src/locked/x")));
}

TEST_F(CopyTest, CopyFolderReportsASpecialFileAndCopiesTheRest) {
  ASSERT_EQ(mkfifo(at("src/fifo").c_str(), 0644), 0);
  EXPECT_TRUE(fails_with(copy_folder(at("src"), at("dst\\")), CTL_E_BADFILENAMEORNUMBER,
                         u"Bad file name or number"));
  EXPECT_EQ(read_file(at("dst/src/f.txt")), "content");
  EXPECT_FALSE(exists(at("dst/src/fifo")));
}

// A listed subfolder that a link replaced is not what was listed: the copy fails, so a move
// would delete nothing, and neither the link's target nor the moved folder is copied.
TEST_F(CopyTest, CopyFolderMeetingASwappedSubfolderFailsAndCopiesNothingOfIt) {
  make_folder(at("src/victim"));
  write_file(at("src/victim/v"));
  Hooks().between_entries = swap_victim_for_link;
  EXPECT_TRUE(
      fails_with(copy_folder(at("src"), at("dst\\")), CTL_E_PATHNOTFOUND, u"Path not found"));
  EXPECT_EQ(read_file(at("dst/src/f.txt")), "content");
  EXPECT_FALSE(exists(at("dst/src/victim/secret")));
  EXPECT_FALSE(exists(at("dst/src/victim/v")));
}

// An item that the copy listed and could not copy fails the copy, whatever else it copies:
// moved away after its folder was listed, and perhaps replaced under its name by an item of
// another type or another inode.
TEST_F(CopyTest, CopyFolderFailsForAListedItemGoneOrReplacedBeforeItsCopy) {
  using Make = void (*)(const std::string& path);
  const Make file = [](const std::string& path) { write_file(path, "listed"); };
  const Make link = [](const std::string& path) { ASSERT_EQ(symlink("f.txt", path.c_str()), 0); };
  const Make folder = [](const std::string& path) {
    make_folder(path);
    write_file(path + "/inside", "listed");
  };
  struct Case {
    const char* what;
    Make listed;
    Make replacement;  // none: the name is simply gone
    HRESULT code;
    const char16_t* text;
  };
  const Case cases[] = {
      {"file gone", file, nullptr, CTL_E_FILENOTFOUND, u"File not found"},
      {"file replaced by a file", file, file, CTL_E_FILENOTFOUND, u"File not found"},
      {"file replaced by a link", file, link, CTL_E_FILENOTFOUND, u"File not found"},
      {"link gone", link, nullptr, CTL_E_FILENOTFOUND, u"File not found"},
      {"link replaced by a link", link, link, CTL_E_FILENOTFOUND, u"File not found"},
      {"link replaced by a file", link, file, CTL_E_FILENOTFOUND, u"File not found"},
      {"folder gone", folder, nullptr, CTL_E_PATHNOTFOUND, u"Path not found"},
      {"folder replaced by a folder", folder, folder, CTL_E_PATHNOTFOUND, u"Path not found"},
      {"folder replaced by a file", folder, file, CTL_E_PATHNOTFOUND, u"Path not found"},
  };
  Hooks().between_entries = change_x;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tree = at("case" + std::to_string(++n));
    const std::string x = tree + "/x";
    make_folder(tree);
    write_file(tree + "/f.txt", "content");
    c.listed(x);
    g_change_x = [&] {
      ASSERT_EQ(rename(x.c_str(), (tree + ".moved").c_str()), 0);
      if (c.replacement) c.replacement(x);
    };
    EXPECT_TRUE(fails_with(copy_folder(tree, at("dst\\")), c.code, c.text));
    EXPECT_FALSE(g_change_x) << "the copy never met x";
    const std::string copy = at("dst/case" + std::to_string(n));
    EXPECT_EQ(read_file(copy + "/f.txt"), "content");
    struct stat st;
    EXPECT_TRUE(lstat((copy + "/x").c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        << "the item now under the name was copied";
    EXPECT_FALSE(exists(copy + "/x/inside"));
  }
}

// The copy holds the size its source had when it was opened: a source that grows while it is
// copied (dense, sparse, small or large) is not followed to its moving end, and one that shrinks
// ends where it ends.
TEST_F(CopyTest, ACopyHoldsTheSizeItsSourceHadWhenOpened) {
  constexpr off_t kMiB = 1 << 20;
  struct Case {
    const char* what;
    off_t size;
    bool sparse;
    off_t resize_to;
    off_t expected;
  };
  const Case cases[] = {
      {"small, grows", 4096, false, 64 * kMiB, 4096},
      {"large, grows", 4 * kMiB, false, 64 * kMiB, 4 * kMiB},
      {"sparse, grows", 16 * kMiB, true, 64 * kMiB, 16 * kMiB},
      {"small, shrinks", 4096, false, 1000, 1000},
      {"large, shrinks", 4 * kMiB, false, kMiB, kMiB},
      {"sparse, shrinks", 16 * kMiB, true, 4 * kMiB, 4 * kMiB},
  };
  Hooks().copy_fault = resize_source_once;
  int n = 0;
  for (const Case& c : cases) {
    for (bool as_folder : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (as_folder ? ", FolderCopy" : ", FileCopy"));
      const std::string tree = at("resized" + std::to_string(++n));
      make_folder(tree);
      if (c.sparse) {
        ASSERT_TRUE(make_sparse_file(tree + "/f", c.size, "data", c.size / 8));
      } else {
        write_file(tree + "/f", std::string(size_t(c.size), 'x'));
      }
      g_resized = tree + "/f";
      g_resize_to = c.resize_to;
      const std::string copy = at("dst/resized" + std::to_string(n));
      ASSERT_EQ(as_folder ? copy_folder(tree, at("dst\\")) : copy_file(tree + "/f", copy), S_OK);
      const std::string copied = as_folder ? copy + "/f" : copy;
      EXPECT_EQ(status_of(copied).st_size, c.expected);
      EXPECT_TRUE(g_resized.empty()) << "the copy never read the source";
    }
  }
}

// A source with holes keeps them: an apparent 64 MiB with one block of data costs the receiver
// about that block, by FileCopy and by FolderCopy, and the data stays where it was.
TEST_F(CopyTest, HolesAreCopiedAsHoles) {
  constexpr off_t kSize = off_t(64) << 20, kAt = off_t(40) << 20;
  make_folder(at("sparse"));
  ASSERT_TRUE(make_sparse_file(at("sparse/f"), kSize, "data in the middle", kAt));
  ASSERT_TRUE(make_sparse_file(at("sparse/tail"), kSize, "data at the end", kSize - 15));
  ASSERT_TRUE(make_sparse_file(at("sparse/empty"), kSize));
  ASSERT_EQ(copy_file(at("sparse/f"), at("copied")), S_OK);
  ASSERT_EQ(copy_folder(at("sparse"), at("dst\\")), S_OK);
  for (const char* copy : {"copied", "dst/sparse/f", "dst/sparse/tail", "dst/sparse/empty"}) {
    SCOPED_TRACE(copy);
    const struct stat st = status_of(at(copy));
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_LE(st.st_blocks * 512, off_t(1) << 20);
  }
  const std::string middle = read_file(at("copied"));
  EXPECT_EQ(middle.substr(size_t(kAt), 18), "data in the middle");
  EXPECT_EQ(middle.find_first_not_of('\0'), size_t(kAt));
  EXPECT_EQ(read_file(at("dst/sparse/tail")).substr(size_t(kSize - 15)), "data at the end");
}

}  // namespace
}  // namespace ostrel::scripting::testing
