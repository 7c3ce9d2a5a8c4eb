// The folder members end to end through the real service (behind the recording double), and
// their three failure regimes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "ostrel/com/error.h"
#include "real_service_control.h"

namespace ostrel::testing {
namespace {

using com::Variant;
using control::Quorvane;

// The no-folder test calls each member listed here on an empty, a missing and a wrong kind of
// path.
const NamedMember kFolderMembers[] = {
    {"ShowSizeFolder", &Quorvane::ShowSizeFolder},
    {"FolderType", &Quorvane::FolderType},
    {"FolderAttributes", &Quorvane::FolderAttributes},
    {"FolderBt", &Quorvane::FolderBt},
    {"FolderDateCreated", &Quorvane::FolderDateCreated},
    {"FolderDateLastAccessed", &Quorvane::FolderDateLastAccessed},
    {"DriveFolder", &Quorvane::DriveFolder},
};

// The prompt shown when a folder is to be opened while the folder name is empty.
constexpr char16_t kNoFolderPrompt[] = u"Вы не задали каталог FolderName";

class FolderQueries : public ControlFixture {
 protected:
  // A folder holding `bytes` bytes in two files, one of them in a subfolder.
  std::string sized_folder(const std::string& name, size_t bytes) {
    // The halves add up for odd sizes too: 1234567 becomes 617283 and 617284 bytes. As one half
    // lies in a subfolder, the full size is reached only if the count goes down into it.
    temp.file(name + "/a.bin", std::string(bytes / 2, 'a'));
    temp.file(name + "/inner/b.bin", std::string(bytes - bytes / 2, 'b'));
    return temp.at(name);
  }
  LONG long_of(const Variant& v) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a wrong type the number returned means nothing.
    EXPECT_EQ(v.type(), VT_I4);
    return v.raw().lVal;
  }
};

TEST_F(FolderQueries, NoFolderGivesEmptyWithoutMessageOrError) {
  const std::string missing = temp.at("missing");
  const std::string file = temp.file("a.txt", "x");
  for (const NamedMember& m : kFolderMembers) {
    // The last path is a file that exists, which a folder member has to treat like a missing
    // folder.
    for (const std::string& path : {std::string(), missing, file}) {
      folder_name(path);
      Variant result;
      EXPECT_NO_THROW(result = call(m.member)) << m.name << " on '" << path << "'";
      EXPECT_TRUE(result.is_empty()) << m.name << " on '" << path << "'";
    }
  }
  EXPECT_TRUE(site->messages.empty());
  // The members must stop at the existence test and not try to open anything.
  EXPECT_EQ(service->count("GetFolder"), 0u);
}

TEST_F(FolderQueries, ReadsThroughTheFolderOpenedWithOneBackslash) {
  ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  folder_name(sized_folder("data", 1234567));
  EXPECT_EQ(long_of(q->FolderBt()), 1234567);
  EXPECT_EQ(text_of(q->ShowSizeFolder()), u"1,234,567");
  EXPECT_EQ(long_of(q->FolderAttributes()), 16);
  EXPECT_EQ(q->FolderType().type(), VT_BSTR);
  const auto calls = service->calls();
  // The name was set without a trailing backslash, and the recorded argument has exactly one at
  // its end.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetFolder(" + temp.at("data") + "\\)"),
            calls.end());
}

TEST_F(FolderQueries, AnEmptyFolderIsZeroAndTheEmptyString) {
  folder_name(temp.folder("empty"));
  EXPECT_EQ(long_of(q->FolderBt()), 0);
  // As with files, a size of zero has a number but an empty text, which is a String and not an
  // Empty result.
  EXPECT_EQ(text_of(q->ShowSizeFolder()), u"");
}

TEST_F(FolderQueries, ASizeAbove2To31ArrivesAsADouble) {
  ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  temp.folder("big");
  // The size comes from one sparse file inside the folder, so no ten gigabytes are written.
  ASSERT_TRUE(make_sparse_file(temp.at("big/sparse.bin"), 10737418240));
  folder_name(temp.at("big"));
  const Variant bytes = q->FolderBt();
  ASSERT_EQ(bytes.type(), VT_R8);
  EXPECT_EQ(bytes.raw().dblVal, 10737418240.0);
  EXPECT_EQ(text_of(q->ShowSizeFolder()), u"10.737.418.240");
}

TEST_F(FolderQueries, DatesKeepTheTimeOfDay) {
  const std::string path = temp.folder("dated");
  const time_t accessed = 1600000000 + 13 * 3600 + 17 * 60 + 29;
  // Both times get the same value, so only the time of day is at stake here, not which of the two
  // is read.
  const timespec times[2] = {{accessed, 0}, {accessed, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  folder_name(path);
  const Variant last_accessed = q->FolderDateLastAccessed();
  ASSERT_EQ(last_accessed.type(), VT_DATE);
  // The fraction of an automation date is the part of the day gone by, so 0.75 becomes 64800
  // seconds, or 18:00. Cutting off the whole days this way works for dates after the day zero, as
  // here.
  const double seconds_of_day =
      (last_accessed.raw().date - static_cast<long>(last_accessed.raw().date)) * 86400;
  tm local{};
  localtime_r(&accessed, &local);
  // The hundredth of a second absorbs rounding in the fraction and still catches a time that is
  // one second off.
  EXPECT_NEAR(seconds_of_day, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0.01);
  EXPECT_EQ(q->FolderDateCreated().type(), VT_DATE);
}

TEST_F(FolderQueries, DriveFolderIsTheDriveRootWithOneBackslash) {
  folder_name(temp.folder("sub"));
  {
    ScopedEnv drives("OSTREL_DRIVES", nullptr);
    EXPECT_EQ(text_of(q->DriveFolder()), u"C:\\");
  }
  {
    ScopedEnv drives("OSTREL_DRIVES", "C:=/;D:=" + temp.path());
    // The folder lies under both drives, and the mapping closest to it decides.
    EXPECT_EQ(text_of(q->DriveFolder()), u"D:\\");
    folder_name("D:\\sub");
    EXPECT_EQ(text_of(q->DriveFolder()), u"D:\\");
  }
  {
    // A folder under no mapped drive has no drive: the read fails in skip mode.
    ScopedEnv drives("OSTREL_DRIVES", "D:=" + temp.path() + "/elsewhere");
    // The folder still exists and can be opened; it just lies outside the only mapped directory,
    // so the failure comes at the drive read.
    folder_name(temp.at("sub"));
    Variant result;
    EXPECT_NO_THROW(result = q->DriveFolder());
    EXPECT_TRUE(result.is_empty());
  }
}

// Which steps reach the caller: none of FolderBt's and ShowSizeFolder's; for the dates and
// the drive, all but the final read; for FolderType and FolderAttributes, every one.
class FolderFailures : public FolderQueries, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(FolderFailures, FollowTheMembersRegime) {
  const FailingStep& c = GetParam();
  // The folder exists and holds ten bytes, so an Empty result can come only from the failing call.
  folder_name(sized_folder("data", 10));
  expect_regime(c);
}

// The two size members appear only with their final read. Failures of their earlier steps do not
// simply give Empty, and the tests after this table follow them one by one.
INSTANTIATE_TEST_SUITE_P(
    Steps, FolderFailures,
    ::testing::Values(
        FailingStep{"FolderType", &Quorvane::FolderType, "FolderExists", true},
        FailingStep{"FolderType", &Quorvane::FolderType, "GetFolder", true},
        FailingStep{"FolderType", &Quorvane::FolderType, "Folder.get_Type", true},
        FailingStep{"FolderAttributes", &Quorvane::FolderAttributes, "GetFolder", true},
        FailingStep{"FolderAttributes", &Quorvane::FolderAttributes, "Folder.get_Attributes", true},
        FailingStep{"FolderDateCreated", &Quorvane::FolderDateCreated, "FolderExists", true},
        FailingStep{"FolderDateCreated", &Quorvane::FolderDateCreated, "GetFolder", true},
        FailingStep{"FolderDateCreated", &Quorvane::FolderDateCreated, "Folder.get_DateCreated",
                    false},
        FailingStep{"FolderDateLastAccessed", &Quorvane::FolderDateLastAccessed, "GetFolder", true},
        FailingStep{"FolderDateLastAccessed", &Quorvane::FolderDateLastAccessed,
                    "Folder.get_DateLastAccessed", false},
        FailingStep{"DriveFolder", &Quorvane::DriveFolder, "GetFolder", true},
        FailingStep{"DriveFolder", &Quorvane::DriveFolder, "Folder.get_Drive", false},
        FailingStep{"DriveFolder", &Quorvane::DriveFolder, "Drive.get_Path", false},
        FailingStep{"FolderBt", &Quorvane::FolderBt, "Folder.get_Size", false},
        FailingStep{"ShowSizeFolder", &Quorvane::ShowSizeFolder, "Folder.get_Size", false}),
    [](const auto& info) {
      // Dots are not allowed in gtest names, so FolderBt with Folder.get_Size becomes
      // FolderBt_Folder_get_Size.
      std::string name = std::string(info.param.name) + "_" + info.param.failing_call;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

// FolderBt and ShowSizeFolder guard every step: a failing test leads into the open, and a
// failing open leaves the read to whatever handle an earlier call stored.
TEST_F(FolderQueries, AFailingExistenceTestGoesOnIntoTheOpen) {
  folder_name(sized_folder("data", 10));
  service->fail(CallFailure("FolderExists"));
  // The size arrives as if the test had succeeded: a failed existence test counts as a yes, not as
  // a no.
  EXPECT_EQ(long_of(q->FolderBt()), 10);
  EXPECT_EQ(text_of(q->ShowSizeFolder()), u"10");
  EXPECT_TRUE(site->messages.empty());
}

TEST_F(FolderQueries, WithAnEmptyFolderNameTheOpenShowsItsMessage) {
  folder_name(sized_folder("earlier", 20));
  // This call leaves an open folder handle behind, on which the rest of the test depends.
  EXPECT_EQ(long_of(q->FolderBt()), 20);
  folder_name("");
  // Needed to get as far as the open: when the existence test works, an empty name ends in Empty
  // with no message.
  service->fail(CallFailure("FolderExists"));
  // The open shows its message and opens nothing, so the read goes through the earlier handle.
  EXPECT_EQ(long_of(q->FolderBt()), 20);
  ASSERT_EQ(site->messages.size(), 1u);
  EXPECT_EQ(site->messages[0].prompt, kNoFolderPrompt);
  EXPECT_EQ(site->messages[0].caption, u"Ostrel");
  // The one call counted is that of the first read; the message took the place of a second.
  EXPECT_EQ(service->count("GetFolder"), 1u);
}

TEST_F(FolderQueries, AFailingOpenReadsThroughTheHandleOfAnEarlierCall) {
  folder_name(sized_folder("earlier", 20));
  EXPECT_EQ(long_of(q->FolderBt()), 20);
  folder_name(sized_folder("now", 30));
  service->fail(CallFailure("GetFolder"));
  // The size is that of the earlier folder, 20 and not 30, because the failed open does not clear
  // the stored handle.
  EXPECT_EQ(long_of(q->FolderBt()), 20);
  EXPECT_EQ(text_of(q->ShowSizeFolder()), u"20");
}

TEST_F(FolderQueries, AFailingOpenWithNoEarlierHandleGivesEmpty) {
  folder_name(sized_folder("now", 30));
  // The same failure as in the test before, but on a control that has not opened a folder yet, so
  // the read has nothing to go through.
  service->fail(CallFailure("GetFolder"));
  Variant result;
  EXPECT_NO_THROW(result = q->FolderBt());
  EXPECT_TRUE(result.is_empty());
  EXPECT_NO_THROW(result = q->ShowSizeFolder());
  EXPECT_TRUE(result.is_empty());
}

TEST_F(FolderQueries, NoServiceAtAllStillReachesTheOpensMessage) {
  // With no service object the existence test cannot run at all. No folder name has been set
  // either, so the open comes to its message, and the read after it gives Empty.
  service->fail_creation(Route::kClassId, REGDB_E_CLASSNOTREG);
  Variant result;
  EXPECT_NO_THROW(result = q->ShowSizeFolder());
  EXPECT_TRUE(result.is_empty());
  ASSERT_EQ(site->messages.size(), 1u);
  EXPECT_EQ(site->messages[0].prompt, kNoFolderPrompt);
}

}  // namespace
}  // namespace ostrel::testing
