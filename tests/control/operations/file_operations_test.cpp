// DelFile, FileCopy and FileMove on real fixtures through the recording double: which
// failures reach the host, which are skipped, and that a move removes its source only after
// a copy that succeeded.
#include <gmock/gmock.h>

#include "operations_fixture.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Attribute bits as they appear in the recorded File.put_Attributes calls. They combine by OR, so
// a hidden system file is 2 | 4 = 6.
constexpr LONG kReadOnly = 1, kHidden = 2, kSystem = 4, kArchive = 32;

using FileOperationsTest = OperationsTest;

TEST_F(FileOperationsTest, DelFileClearsEachProtectiveFlagThenDeletesWithForceOff) {
  const std::string file = temp.file("p.txt", "data");
  temp.set_stored_flags("p.txt", kArchive | kSystem | kHidden | kReadOnly);
  temp.set_read_only("p.txt", true);
  set_file(file);

  EXPECT_TRUE(control->DelFile().is_empty());

  // The file starts at 32 + 4 + 2 + 1 = 39 and loses one bit per write: system (39 - 4 = 35),
  // read-only (34), hidden (32), archive (0). The order of the writes is part of the expectation,
  // and the deletion must come last, because with force False a file that is still read-only would
  // be refused.
  EXPECT_THAT(
      calls_named({"File.put_Attributes", "DeleteFile"}),
      ElementsAre("File.put_Attributes(35)", "File.put_Attributes(34)", "File.put_Attributes(32)",
                  "File.put_Attributes(0)", "DeleteFile(~/p.txt, False)"));
  EXPECT_FALSE(temp.exists("p.txt"));
}

TEST_F(FileOperationsTest, DelFileKeepsAFileTheServiceCannotDeleteWithItsFlagsCleared) {
  const std::string file = temp.file("held.txt", "data");
  temp.set_stored_flags("held.txt", kSystem | kHidden);
  temp.set_read_only("held.txt", true);
  set_file(file);
  // Only the deletion is refused; the attribute writes before it go through. DelFile swallows this
  // failure and does not restore the flags, so the file survives with attributes 0.
  service.fail(CallFailure("DeleteFile"));

  EXPECT_TRUE(control->DelFile().is_empty());

  EXPECT_EQ(service.count("DeleteFile"), 1u);
  ASSERT_TRUE(temp.exists("held.txt"));
  EXPECT_EQ(attributes_of(file), 0);
}

TEST_F(FileOperationsTest, DelFileStopsWithTheServicesErrorWhenAFlagCannotBeWritten) {
  const std::string file = temp.file("stuck.txt", "data");
  temp.set_stored_flags("stuck.txt", kHidden);
  set_file(file);
  service.fail(CallFailure("File.put_Attributes")
                   .status(CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));

  EXPECT_TRUE(fails_with([&] { control->DelFile(); }, CTL_E_PATHFILEACCESSERROR));

  EXPECT_EQ(service.count("DeleteFile"), 0u);
  EXPECT_TRUE(temp.exists("stuck.txt"));
}

// A FileName that names no file: each member asks FileExists and does nothing more.
TEST_F(FileOperationsTest, NothingHappensWithoutAFile) {
  temp.folder("sub");
  temp.file("r/keep.txt", "k");
  // Both receivers are valid folders, so only the missing source can be what stops the copy and
  // the move.
  set_file_copy_receiver(temp.at("r"));
  set_file_move_receiver(temp.at("r"));
  // An empty name, a path that does not exist, and a folder: FileExists is false for a folder too.
  for (const std::string& path : {std::string(), temp.at("missing.txt"), temp.at("sub")}) {
    SCOPED_TRACE(path);
    set_file(path);
    service.clear_calls();

    EXPECT_TRUE(control->DelFile().is_empty());
    control->FileCopy();
    control->FileMove();

    const std::string test = relative("FileExists(" + path + ")");
    // One test each from DelFile, FileCopy and FileMove. GetFile is in the filter to show that the
    // file is not even opened.
    EXPECT_THAT(calls_named({"FileExists", "GetFile", "DeleteFile", "CopyFile"}),
                ElementsAre(test, test, test));
  }
  EXPECT_TRUE(temp.exists("sub"));
  EXPECT_THAT(site->messages, IsEmpty());
}

struct ReceiverCase {
  const char* name;
  const char* receiver;     // "~" stands for the fixture's folder
  const char* destination;  // as passed to CopyFile
  bool refuse_copy;         // the double refuses the copy (it would leave the fixture)
  const char* copied;       // where the copy lands, or nullptr
};

class FileCopyReceivers : public OperationsTest,
                          public ::testing::WithParamInterface<ReceiverCase> {};

TEST_P(FileCopyReceivers, CopiesIntoTheReceiverWithOneBackslashAppended) {
  const ReceiverCase& c = GetParam();
  const std::string source = temp.file("a.txt", "new");
  // An older file of the same name waits in the receiver, so reading "new" there later proves that
  // the copy overwrites.
  temp.file("r/a.txt", "old");
  std::string receiver = c.receiver;
  // The table is built before the fixture's folder exists, so "~/r" is expanded here. The empty
  // receiver has no "~" and passes through unchanged.
  if (receiver.starts_with('~')) receiver = temp.path() + receiver.substr(1);
  set_file(source);
  set_file_copy_receiver(receiver);
  if (c.refuse_copy) service.fail(CallFailure("CopyFile"));

  control->FileCopy();  // no failure reaches the host in any case

  // The backslash is appended without looking at the receiver's end, so "~/r\" becomes "~/r\\"
  // with two. It makes CopyFile treat the destination as a folder to copy into, which is why a
  // missing folder fails instead of becoming a file of that name.
  EXPECT_THAT(calls_named({"CopyFile"}),
              ElementsAre(std::string("CopyFile(~/a.txt, ") + c.destination + ", True)"));
  if (c.copied) {
    EXPECT_EQ(temp.read(c.copied), "new");
  }
  EXPECT_EQ(temp.read("a.txt"), "new");
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, FileCopyReceivers,
    ::testing::Values(ReceiverCase{"Existing", "~/r", "~/r\\", false, "r/a.txt"},
                      ReceiverCase{"EndingInBackslash", "~/r\\", "~/r\\\\", false, "r/a.txt"},
                      ReceiverCase{"Missing", "~/nowhere", "~/nowhere\\", false, nullptr},
                      ReceiverCase{"Empty", "", "\\", true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Source and destination are the same file here, so an overwriting copy must not truncate or lose
// it.
TEST_F(FileOperationsTest, FileCopyIntoTheFilesOwnFolderLeavesItIntact) {
  const std::string source = temp.file("d/a.txt", "keep me");
  set_file(source);
  set_file_copy_receiver(temp.at("d"));

  control->FileCopy();

  EXPECT_EQ(temp.read("d/a.txt"), "keep me");
}

TEST_F(FileOperationsTest, FileMoveCopiesThenDeletesTheProtectedSourceAsDelFileDoes) {
  const std::string source = temp.file("a.txt", "moved");
  temp.set_stored_flags("a.txt", kSystem | kHidden);
  temp.set_read_only("a.txt", true);
  temp.folder("r");
  set_file(source);
  set_file_move_receiver(temp.at("r"));

  control->FileMove();

  // The second FileExists shows that the move's deletion starts over with DelFile's own existence
  // test, after the copy is done.
  EXPECT_THAT(calls_named({"FileExists", "CopyFile", "DeleteFile"}),
              ElementsAre("FileExists(~/a.txt)", "CopyFile(~/a.txt, ~/r\\, True)",
                          "FileExists(~/a.txt)", "DeleteFile(~/a.txt, False)"));
  EXPECT_FALSE(temp.exists("a.txt"));
  EXPECT_EQ(temp.read("r/a.txt"), "moved");
}

// After a copy that failed, the source stays whole: nothing clears its flags or deletes it.
TEST_F(FileOperationsTest, FileMoveRemovesNothingAfterAFailedCopy) {
  const std::string source = temp.file("d/a.txt", "only copy");
  temp.set_stored_flags("d/a.txt", kHidden);
  set_file(source);
  // A receiver that does not exist, then the source's own folder. In the second case the
  // destination is the source itself, so deleting after it would destroy the only copy.
  for (const std::string& receiver : {temp.at("nowhere"), temp.at("d")}) {
    SCOPED_TRACE(receiver);
    set_file_move_receiver(receiver);
    service.clear_calls();

    control->FileMove();

    EXPECT_EQ(service.count("CopyFile"), 1u);
    EXPECT_EQ(service.count("File.put_Attributes"), 0u);
    EXPECT_EQ(service.count("DeleteFile"), 0u);
    EXPECT_EQ(temp.read("d/a.txt"), "only copy");
  }
}

TEST_F(FileOperationsTest, FileMoveSkipsAFailureOfItsDeletion) {
  const std::string source = temp.file("a.txt", "twice");
  temp.set_stored_flags("a.txt", kHidden);
  temp.folder("r");
  set_file(source);
  set_file_move_receiver(temp.at("r"));
  // The same failure that DelFile reports to its caller when called directly is skipped inside
  // FileMove. The copy has already succeeded by then, so the file ends up in both places.
  service.fail(CallFailure("File.put_Attributes"));

  control->FileMove();

  EXPECT_EQ(service.count("DeleteFile"), 0u);
  EXPECT_EQ(temp.read("a.txt"), "twice");
  EXPECT_EQ(temp.read("r/a.txt"), "twice");
}

}  // namespace
}  // namespace ostrel::testing
