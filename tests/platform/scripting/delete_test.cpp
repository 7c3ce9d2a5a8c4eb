/*
 * Exercises folder deletion, file deletion and folder size on a small tree that contains a link
 * leading out to a folder beside it. The fixture builds both before each test, and a test may then
 * install a hook that the service calls during a walk, either to refuse opening a subfolder or to
 * swap one for a link. The tests then check the returned error and what is left on disk, inside
 * the tree and outside it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ostrel/scripting/test_hooks.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// The swap a host could make while a walk is paused: "victim" becomes a link to "outside".
std::string g_root;
// Ignores which walk is calling, so size and delete meet the same swap. Once the link is in place
// a further call changes nothing, because rename cannot put a link over the folder now at
// victim.moved.
void swap_victim_for_link(const char*, int, const char* name) {
  if (std::strcmp(name, "victim") != 0) return;
  std::string victim = g_root + "/tree/victim";
  if (rename(victim.c_str(), (g_root + "/victim.moved").c_str()) == 0)
    symlink((g_root + "/outside").c_str(), victim.c_str());
}

int deny_locked(int, const char* name) {
  return std::strcmp(name, "locked") == 0 ? EACCES : 0;
}

class TreeTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    g_root = root_;
    make_folder(at("tree"));
    write_file(at("tree/a"), "12345");
    make_folder(at("tree/victim"));
    write_file(at("tree/victim/v"), "vv");
    make_folder(at("tree/victim/deeper"));
    write_file(at("tree/victim/deeper/d"), "ddd");
    // The link may dangle at this point. Its target text is absolute, so its length, which the
    // size tests add up, varies with root_.
    ASSERT_EQ(symlink((root_ + "/outside").c_str(), at("tree/out_link").c_str()), 0);
    make_folder(at("outside"));
    write_file(at("outside/big"), std::string(1000, 'x'));
  }
  HRESULT size_of(const std::string& path, VARIANT* size) { return folder(path)->get_Size(size); }
};

TEST_F(TreeTest, DeleteFileRemovesFilesAndLinksOnly) {
  EXPECT_EQ(fso_->DeleteFile(path_text(at("tree/out_link")).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("tree/out_link")));
  EXPECT_TRUE(exists(at("outside/big")));
  EXPECT_TRUE(fails_with(fso_->DeleteFile(path_text(at("tree/none")).get(), VARIANT_FALSE),
                         CTL_E_FILENOTFOUND, u"File not found"));
  // A folder gets the same answer as a missing name. In the other direction, DeleteFolder refuses
  // a link even when it leads to a folder.
  EXPECT_TRUE(fails_with(fso_->DeleteFile(path_text(at("tree/victim")).get(), VARIANT_FALSE),
                         CTL_E_FILENOTFOUND, u"File not found"));
  EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(at("tree/a")).get(), VARIANT_FALSE),
                         CTL_E_PATHNOTFOUND, u"Path not found"));
  EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(at("tree/out_link")).get(), VARIANT_FALSE),
                         CTL_E_PATHNOTFOUND, u"Path not found"));
}

TEST_F(TreeTest, DeleteFolderRemovesTheTreeButNothingALinkReaches) {
  EXPECT_EQ(fso_->DeleteFolder(path_text(at("tree\\")).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("tree")));
  EXPECT_EQ(read_file(at("outside/big")).size(), 1000u);
}

TEST_F(TreeTest, DeleteFolderWithForceOffStopsAtReadOnly) {
  // Linux lets a read-only file be unlinked from a writable folder, so this refusal has to come
  // from the service's own look at the mode.
  chmod(at("tree/victim/v").c_str(), 0444);
  EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(at("tree")).get(), VARIANT_FALSE),
                         CTL_E_PERMISSIONDENIED, u"Permission denied"));
  EXPECT_TRUE(exists(at("tree/victim/v")));
  chmod(at("tree").c_str(), 0555);
  EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(at("tree")).get(), VARIANT_FALSE),
                         CTL_E_PERMISSIONDENIED, u"Permission denied"));
  EXPECT_EQ(fso_->DeleteFolder(path_text(at("tree")).get(), VARIANT_TRUE), S_OK);
  EXPECT_FALSE(exists(at("tree")));
}

TEST_F(TreeTest, UnreadableSubfolderFailsSizeAndStopsDelete) {
  make_folder(at("tree/locked"));
  write_file(at("tree/locked/kept"));
  Hooks().open_folder_fault = deny_locked;
  VARIANT size;
  EXPECT_TRUE(fails_with(size_of(at("tree"), &size), CTL_E_PERMISSIONDENIED, u"Permission denied"));
  // Force is on here, so the refusal comes from the failed open and not from a read-only mode.
  EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(at("tree")).get(), VARIANT_TRUE),
                         CTL_E_PERMISSIONDENIED, u"Permission denied"));
  EXPECT_TRUE(exists(at("tree/locked/kept")));
}

TEST_F(TreeTest, SizeCountsFilesAndLinksButFollowsNoLink) {
  VARIANT size;
  ASSERT_EQ(size_of(at("tree"), &size), S_OK);
  ASSERT_EQ(size.vt, VT_I4);
  std::string link_target = root_ + "/outside";
  // Contents of a, v and d plus the link's own text: with a 14-character target that is 5 + 2 + 3
  // + 14 = 24. Following the link would add 1000.
  EXPECT_EQ(size.lVal, LONG(5 + 2 + 3 + link_target.size()));
}

TEST_F(TreeTest, WalksThatMeetASwappedSubfolderStayInsideTheTree) {
  Hooks().between_entries = swap_victim_for_link;
  VARIANT size;
  ASSERT_EQ(size_of(at("tree"), &size), S_OK);
  std::string link_target = root_ + "/outside";
  // "victim" was counted as the link it had become: the outside file is not in the total.
  EXPECT_EQ(size.lVal, LONG(5 + 2 * link_target.size()));

  // Put it back, then delete with the same swap in the middle of the walk.
  ASSERT_EQ(unlink(at("tree/victim").c_str()), 0);
  // The link had to go first, since rename cannot put a folder over it. With the folder back, the
  // hook can swap it again during the delete.
  ASSERT_EQ(rename(at("victim.moved").c_str(), at("tree/victim").c_str()), 0);
  EXPECT_EQ(fso_->DeleteFolder(path_text(at("tree")).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("tree")));
  EXPECT_EQ(read_file(at("outside/big")).size(), 1000u);
  EXPECT_TRUE(exists(at("victim.moved/v")));
}

}  // namespace
}  // namespace ostrel::scripting::testing
