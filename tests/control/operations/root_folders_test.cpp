// DelFolder and FolderMove on a drive's root, by each name that reaches it: refused with
// "Permission denied" before anything is changed. The drive is mapped to a fresh temporary
// folder, so a broken refusal could touch nothing else.
#include <gmock/gmock.h>

#include "operations_fixture.h"
#include "ostrel/com/stretch.h"

namespace ostrel::testing {
namespace {

using ::testing::IsEmpty;

struct RootCase {
  const char* name;
  const char16_t* folder_name;
  bool move;  // FolderMove, else DelFolder
};

class RootFolderRefusal : public OperationsTest, public ::testing::WithParamInterface<RootCase> {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    temp.file("drive/keep.txt", "kept");
    temp.file("drive/sub/inner.txt", "kept");
    ASSERT_TRUE(temp.set_stored_flags("drive/keep.txt", 2 | 4));
    temp.set_read_only("drive/keep.txt", true);
    temp.folder("r");
  }

  void expect_untouched() {
    EXPECT_THAT(calls_named({"File.put_Attributes", "DeleteFile", "DeleteFolder", "CopyFolder",
                             "Folder.get_Files", "Folder.get_SubFolders"}),
                IsEmpty());
    EXPECT_EQ(temp.read("drive/keep.txt"), "kept");
    EXPECT_EQ(temp.read("drive/sub/inner.txt"), "kept");
    EXPECT_EQ(attributes_of(temp.at("drive/keep.txt")), 1 | 2 | 4);
    EXPECT_FALSE(temp.exists("r/drive"));
    EXPECT_FALSE(Inspect::Timer1(*control).Enabled());
    EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
  }
};

TEST_P(RootFolderRefusal, FailsWithPermissionDeniedHavingTouchedNothing) {
  const RootCase& c = GetParam();
  // The working folder lies outside the drive, so its drive-relative names reach its root.
  DriveMap drive(temp.at("drive"));
  control->put_FolderName(com::Bstr(c.folder_name).get());
  set_folder_move_receiver(temp.at("r"));
  EXPECT_TRUE(fails_with([&] { c.move ? control->FolderMove() : void(control->DelFolder()); },
                         CTL_E_PERMISSIONDENIED, u"Permission denied"));
  expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Names, RootFolderRefusal,
                         ::testing::Values(RootCase{"DelFolderRoot", u"C:\\", false},
                                           RootCase{"DelFolderDot", u"C:.", false},
                                           RootCase{"DelFolderDotDot", u"C:..", false},
                                           RootCase{"DelFolderDriveAlone", u"C:", false},
                                           RootCase{"DelFolderUpFromSub", u"C:\\sub\\..", false},
                                           RootCase{"FolderMoveRoot", u"C:\\", true},
                                           RootCase{"FolderMoveDot", u"C:.", true},
                                           RootCase{"FolderMoveDotDot", u"c:..", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another drive's root inside a tree under clear is not emptied: the clear stops there.
TEST_F(OperationsTest, TheTreeClearStopsAtADrivesRootInsideTheTree) {
  temp.file("tree/share/s.txt", "kept");
  temp.file("tree/share/deep/d.txt", "kept");
  ScopedEnv drives("OSTREL_DRIVES", "C:=/;H:=" + temp.at("tree/share"));
  OstrelEndStretch();  // a host changes its environment in a turn of its own
  set_folder(temp.at("tree"));
  EXPECT_TRUE(fails_with([&] { control->DelFolder(); }, CTL_E_PERMISSIONDENIED));
  EXPECT_EQ(temp.read("tree/share/s.txt"), "kept");
  EXPECT_EQ(temp.read("tree/share/deep/d.txt"), "kept");
  EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
}

}  // namespace
}  // namespace ostrel::testing
