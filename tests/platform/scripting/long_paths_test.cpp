#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// A chain of folders whose full path is longer than the system takes in one call.
class LongPathTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    make_folder(at("deep"));
    std::string name(200, 'n');
    int fd = open(at("deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    deepest_ = at("deep");
    // Each level adds a slash and 200 letters, so 30 levels add 6030 bytes, well over the 4096
    // checked below.
    for (int level = 0; level < 30; ++level) {  // about 6000 bytes of path
      ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
      int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      // Closed before the check, so a failed open leaves no parent descriptor behind.
      close(fd);
      ASSERT_GE(next, 0);
      fd = next;
      deepest_ += "/" + name;
    }
    int file = openat(fd, "bottom", O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(write(file, "123456789", 9), 9);
    close(file);
    close(fd);
    ASSERT_GT(deepest_.size(), 4096u);
  }
  std::string deepest_;
};

TEST_F(LongPathTest, DeepTreesAreReadableCountableCopyableAndDeletable) {
  auto bottom = file(deepest_ + "/bottom");
  ASSERT_TRUE(bottom);
  VARIANT size;
  ASSERT_EQ(bottom->get_Size(&size), S_OK);
  EXPECT_EQ(size.lVal, 9);
  ASSERT_EQ(folder(at("deep"))->get_Size(&size), S_OK);
  // Folders add nothing to the sum: only the 9 bytes at the bottom count.
  EXPECT_EQ(size.lVal, 9);

  ASSERT_EQ(
      fso_->CopyFolder(path_text(at("deep")).get(), path_text(at("copy")).get(), VARIANT_TRUE),
      S_OK);
  std::string copied = at("copy") + deepest_.substr(at("deep").size()) + "/bottom";
  auto copied_file = file(copied);
  ASSERT_TRUE(copied_file);
  ASSERT_EQ(copied_file->get_Size(&size), S_OK);
  EXPECT_EQ(size.lVal, 9);

  for (auto top : {at("deep"), at("copy")})
    EXPECT_EQ(fso_->DeleteFolder(path_text(top).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("deep")));
  EXPECT_FALSE(exists(at("copy")));
}

// A walk down a deep tree that keeps every level's folder and collection, as the tree clear
// does, costs memory in proportion to the depth: each level shares its parent's path instead of
// holding a copy of its own (3,000 levels of copies would be tens of MB). The paths handed out,
// asked for at any level in any order, are still each folder's whole path.
TEST_F(LongPathTest, FoldersKeptAllTheWayDownADeepTreeShareTheirParentsPaths) {
  constexpr int kDepth = 3000;
  make_folder(at("chain"));
  int fd = open(at("chain").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  close(fd);

  const size_t before = mallinfo2().uordblks;
  std::vector<com::ComPtr<fs::IFolderCollection>> collections;
  std::vector<com::ComPtr<fs::IFolder>> folders = {folder(at("chain"))};
  for (int level = 0; level < kDepth; ++level) {
    collections.emplace_back();
    ASSERT_EQ(folders.back()->get_SubFolders(collections.back().put()), S_OK);
    folders.emplace_back();
    ASSERT_EQ(collections.back()->get_Item(0, folders.back().put()), S_OK);
  }
  const size_t kept = mallinfo2().uordblks - before;
  EXPECT_LT(kept, size_t(8) << 20) << "bytes kept for " << kDepth << " levels";

  std::string top = "C:" + at("chain");  // as handed out beneath the default drive C:=/
  std::replace(top.begin(), top.end(), '/', '\\');
  std::vector<std::string> expected = {top};
  for (int level = 0; level < kDepth; ++level) expected.push_back(expected.back() + "\\d");
  for (int level : {kDepth, 0, kDepth - 1, kDepth / 2, kDepth / 2 + 3, kDepth / 2 - 9, 1}) {
    com::Bstr path;
    ASSERT_EQ(folders[size_t(level)]->get_Path(path.put()), S_OK);
    EXPECT_TRUE(bytes_of(path.get()) == expected[size_t(level)]) << "level " << level;
  }
}

}  // namespace
}  // namespace ostrel::scripting::testing
