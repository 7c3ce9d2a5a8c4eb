/*
 * Builds a tree whose deepest path is too long for a single system call, then has the service
 * read, size, copy and delete it. The fixture descends by descriptor, one short name at a time,
 * and keeps the full path only as text to hand to the service. The copy is checked at its deepest
 * file before both trees are deleted.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace ostrel::scripting::testing
