// FolderCopy and FolderMove on real fixtures: the destination text, the skipped copy, and a
// move that clears its source only after a copy that succeeded.
#include <gmock/gmock.h>

#include "operations_fixture.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FolderCopyMoveTest : public OperationsTest {
 protected:
  // A small tree with a protected file in a subfolder.
  void make_source() {
    temp.file("t/a.txt", "a");
    temp.file("t/sub/b.txt", "b");
    temp.set_stored_flags("t/sub/b.txt", 2 | 4);
    set_folder(temp.at("t"));
  }
  void expect_source_whole() {
    EXPECT_EQ(temp.read("t/a.txt"), "a");
    EXPECT_EQ(temp.read("t/sub/b.txt"), "b");
    EXPECT_EQ(attributes_of(temp.at("t/sub/b.txt")), 2 | 4);
  }
};

struct ReceiverCase {
  const char* name;
  const char* receiver;     // "~" stands for the fixture's folder
  const char* destination;  // as passed to CopyFolder
  bool refuse_copy;         // the double refuses the copy (it would leave the fixture)
  const char* copied;       // the copied file that must exist, or nullptr
  const char* absent;       // a path that must not exist, or nullptr
};

class FolderCopyReceivers : public FolderCopyMoveTest,
                            public ::testing::WithParamInterface<ReceiverCase> {};

TEST_P(FolderCopyReceivers, CopiesIntoTheReceiverWithOneBackslashAppended) {
  const ReceiverCase& c = GetParam();
  make_source();
  temp.folder("r");
  std::string receiver = c.receiver;
  if (receiver.starts_with('~')) receiver = temp.path() + receiver.substr(1);
  set_folder_copy_receiver(receiver);
  if (c.refuse_copy) service.fail(CallFailure("CopyFolder"));

  control->FolderCopy();  // no failure reaches the host in any case

  EXPECT_THAT(calls_named({"CopyFolder"}),
              ElementsAre(std::string("CopyFolder(~/t, ") + c.destination + ", True)"));
  if (c.copied) {
    EXPECT_EQ(temp.read(c.copied), "b");
  }
  if (c.absent) {
    EXPECT_FALSE(temp.exists(c.absent));
  }
  expect_source_whole();
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, FolderCopyReceivers,
    ::testing::Values(
        ReceiverCase{"Existing", "~/r", "~/r\\", false, "r/t/sub/b.txt", nullptr},
        ReceiverCase{"EndingInBackslash", "~/r\\", "~/r\\\\", false, "r/t/sub/b.txt", nullptr},
        ReceiverCase{"Missing", "~/nowhere", "~/nowhere\\", false, nullptr, "nowhere"},
        ReceiverCase{"Empty", "", "\\", true, nullptr, nullptr},
        ReceiverCase{"OwnSubtree", "~/t/sub", "~/t/sub\\", false, nullptr, "t/sub/t"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderCopyMoveTest, FolderMoveCopiesThenEmptiesTheSourceWhichGoesAtTheTick) {
  make_source();
  temp.folder("r");
  set_folder_move_receiver(temp.at("r"));

  control->FolderMove();

  EXPECT_EQ(temp.read("r/t/sub/b.txt"), "b");
  EXPECT_EQ(attributes_of(temp.at("r/t/sub/b.txt")), 2 | 4);
  EXPECT_TRUE(temp.exists("t"));
  EXPECT_FALSE(temp.exists("t/a.txt"));
  EXPECT_FALSE(temp.exists("t/sub"));
  Inspect::Timer1_Timer(*control);
  EXPECT_FALSE(temp.exists("t"));
}

// After a copy that failed (no receiver, a receiver inside the source's own tree, or the
// source's own parent, which makes the destination the source itself), the source stays
// whole and the timer is not armed.
TEST_F(FolderCopyMoveTest, FolderMoveRemovesNothingAfterAFailedCopy) {
  make_source();
  for (const std::string& receiver :
       {temp.at("nowhere"), temp.at("t/sub"), temp.at("t"), temp.path()}) {
    SCOPED_TRACE(receiver);
    set_folder_move_receiver(receiver);
    service.clear_calls();

    control->FolderMove();

    EXPECT_EQ(service.count("CopyFolder"), 1u);
    EXPECT_EQ(service.count("DeleteFile"), 0u);
    EXPECT_EQ(service.count("DeleteFolder"), 0u);
    EXPECT_FALSE(Inspect::Timer1(*control).Enabled());
    expect_source_whole();
  }
  EXPECT_FALSE(temp.exists("t/sub/t"));
  EXPECT_FALSE(temp.exists("t/t"));
}

TEST_F(FolderCopyMoveTest, FolderMoveSkipsAFailureAnywhereInItsClear) {
  make_source();
  temp.folder("r");
  set_folder_move_receiver(temp.at("r"));
  service.fail(CallFailure("DeleteFolder"));

  control->FolderMove();

  EXPECT_EQ(temp.read("r/t/a.txt"), "a");
  EXPECT_FALSE(temp.exists("t/a.txt"));
  EXPECT_TRUE(temp.exists("t/sub"));
  EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
}

TEST_F(FolderCopyMoveTest, NothingHappensWithoutAFolder) {
  temp.file("file.txt", "x");
  temp.folder("r");
  set_folder_copy_receiver(temp.at("r"));
  set_folder_move_receiver(temp.at("r"));
  for (const std::string& path : {std::string(), temp.at("missing"), temp.at("file.txt")}) {
    SCOPED_TRACE(path);
    set_folder(path);
    service.clear_calls();

    control->FolderCopy();
    control->FolderMove();

    const std::string test = relative("FolderExists(" + path + ")");
    EXPECT_THAT(calls_named({"FolderExists", "GetFolder", "CopyFolder", "DeleteFile"}),
                ElementsAre(test, test));
  }
  EXPECT_TRUE(temp.exists("file.txt"));
  EXPECT_THAT(site->messages, IsEmpty());
}

}  // namespace
}  // namespace ostrel::testing
