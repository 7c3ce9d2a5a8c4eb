// The file members end to end through the real service (behind the recording double).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "fake_file_system.h"
#include "ostrel/com/error.h"
#include "real_service_control.h"
#include "scratch.h"

namespace ostrel::testing {
namespace {

using com::Variant;
using control::Quorvane;

// The no-file test runs over this table, so a new file member gets that check by being added here.
const NamedMember kFileMembers[] = {
    {"ShowSizeFile", &Quorvane::ShowSizeFile},
    {"FileBt", &Quorvane::FileBt},
    {"FileType", &Quorvane::FileType},
    {"FName", &Quorvane::FName},
    {"DriveFile", &Quorvane::DriveFile},
    {"DataCreated", &Quorvane::DataCreated},
    {"DataLastAccessed", &Quorvane::DataLastAccessed},
    {"DateLastModified", &Quorvane::DateLastModified},
    {"FileAttributesNumber", &Quorvane::FileAttributesNumber},
    {"FileAttributesName", &Quorvane::FileAttributesName},
};

// The automation date of a moment, as the service reports it: local time, whole seconds.
// timegm of the local broken-down time counts its seconds as if the zone were UTC.
double local_date(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  constexpr double kDaysFrom1899To1970 = 25569;
  // The whole part counts days and the fraction is the time of day: noon local time on 1 January
  // 1970 gives 43200 / 86400 + 25569 = 25569.5.
  return static_cast<double>(timegm(&local)) / 86400 + kDaysFrom1899To1970;
}

class FileQueries : public ControlFixture {};

// Empty, missing or a folder: Empty, no message, no error, for every file member.
TEST_F(FileQueries, NoFileGivesEmptyWithoutMessageOrError) {
  const std::string missing = temp.at("missing.txt");
  const std::string folder = temp.folder("sub");
  for (const NamedMember& m : kFileMembers) {
    // The folder exists on disk, so a test for mere existence of the path would not be enough: a
    // file member has to treat it as no file.
    for (const std::string& path : {std::string(), missing, folder}) {
      file_name(path);
      Variant result;
      EXPECT_NO_THROW(result = call(m.member)) << m.name << " on '" << path << "'";
      EXPECT_TRUE(result.is_empty()) << m.name << " on '" << path << "'";
    }
  }
  EXPECT_TRUE(site->messages.empty());
  // The members have to stop at the existence test; a call to open the file would be counted here
  // even if its failure were swallowed.
  EXPECT_EQ(service->count("GetFile"), 0u);
}

TEST_F(FileQueries, SizeZeroIsZeroAndTheEmptyString) {
  file_name(temp.file("empty.bin"));
  // The two members differ at zero: the byte count is a real number 0, while the text form has no
  // digits at all.
  const Variant bytes = q->FileBt();
  // The type is asserted before the value is read because raw() exposes a union, in which lVal
  // means something only for VT_I4.
  ASSERT_EQ(bytes.type(), VT_I4);
  EXPECT_EQ(bytes.raw().lVal, 0);
  EXPECT_EQ(text_of(q->ShowSizeFile()), u"");
}

TEST_F(FileQueries, SizeTextFollowsTheLocale) {
  const std::string path = temp.at("seven.bin");
  // A sparse file has the wanted length without its bytes being written, which keeps large sizes
  // cheap.
  ASSERT_TRUE(make_sparse_file(path, 1234567)) << path;
  file_name(path);
  {
    // The control and the file stay the same in both blocks and only the variable changes, so the
    // separator has to be looked up at each call.
    ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(text_of(q->ShowSizeFile()), u"1.234.567");
  }
  {
    ScopedEnv locale("LC_ALL", "ru_RU.UTF-8");
    // The separator is a no-break space, written as an escape because it looks like a plain space
    // in the source.
    EXPECT_EQ(text_of(q->ShowSizeFile()), u"1\u00A0234\u00A0567");
  }
}

TEST_F(FileQueries, ASizeAbove2To31ArrivesAsADoubleAndShowsEveryDigit) {
  ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  const std::string path = temp.at("big.bin");
  // 10737418240 is 10 * 2^30, beyond the 2147483647 that a VT_I4 can hold. A double still holds it
  // exactly, so the comparison below needs no tolerance.
  ASSERT_TRUE(make_sparse_file(path, 10737418240)) << path;
  file_name(path);
  const Variant bytes = q->FileBt();
  ASSERT_EQ(bytes.type(), VT_R8);
  EXPECT_EQ(bytes.raw().dblVal, 10737418240.0);
  EXPECT_EQ(text_of(q->ShowSizeFile()), u"10,737,418,240");
}

TEST_F(FileQueries, FNameGivesTheLastComponentAndStillOpensTheFile) {
  const std::string path = temp.file("docs/report.txt", "x");
  file_name(path);
  // Kept to show that FName replaces the service handle, though a file name could be cut out of
  // the path without any service.
  const auto before = Inspect::FileService(*q);
  EXPECT_EQ(text_of(q->FName()), u"report.txt");
  EXPECT_NE(Inspect::FileService(*q), before);
  // Asserted, not just expected, since the next step calls through this handle.
  ASSERT_TRUE(Inspect::CurrentFile(*q));
  com::Bstr opened;
  ASSERT_EQ(Inspect::CurrentFile(*q)->get_Path(opened.put()), S_OK);
  // Only the end is compared, because the start depends on where the temporary folder lies. The
  // path comes back with backslashes although it was set with slashes.
  EXPECT_TRUE(opened.view().ends_with(u"\\docs\\report.txt")) << opened.utf8();
}

TEST_F(FileQueries, FileTypeIsTheServiceDescription) {
  file_name(temp.file("notes.qzxv", "x"));
  // An extension without a description of its own is shown in capitals followed by "File".
  EXPECT_EQ(text_of(q->FileType()), u"QZXV File");
}

TEST_F(FileQueries, DatesKeepTheTimeOfDay) {
  const std::string path = temp.file("dated.txt", "x");
  // The access and modification times are different moments on different days, so a member that
  // reads the wrong one fails, and so does one that drops the hours, minutes or seconds.
  const time_t accessed = 1600000000 + 13 * 3600 + 17 * 60 + 29;
  const time_t modified = 1610000000 + 7 * 3600 + 41 * 60 + 5;
  // utimensat takes the access time first and the modification time second.
  const timespec times[2] = {{accessed, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  file_name(path);

  const Variant last_modified = q->DateLastModified();
  ASSERT_EQ(last_modified.type(), VT_DATE);
  // The tolerance is in days: 1e-7 is about 9 milliseconds, enough for rounding but far below one
  // second, which is about 1.2e-5.
  EXPECT_NEAR(last_modified.raw().date, local_date(modified), 1e-7);
  const Variant last_accessed = q->DataLastAccessed();
  ASSERT_EQ(last_accessed.type(), VT_DATE);
  EXPECT_NEAR(last_accessed.raw().date, local_date(accessed), 1e-7);
  // Birth time where the file system keeps one, else the modification time: either way a
  // moment with its time of day.
  const Variant created = q->DataCreated();
  ASSERT_EQ(created.type(), VT_DATE);
  const double created_date = created.raw().date;
  // utimensat cannot set a birth time, so that one is close to the present; five seconds are
  // allowed for the time since the file was made.
  EXPECT_TRUE(std::abs(created_date - local_date(modified)) < 1e-7 ||
              std::abs(created_date - local_date(time(nullptr))) < 5.0 / 86400)
      << created_date;
}

TEST_F(FileQueries, DriveFileIsTheDriveRootWithOneBackslash) {
  file_name(temp.file("a.txt", "x"));
  {
    ScopedEnv drives("OSTREL_DRIVES", nullptr);
    EXPECT_EQ(text_of(q->DriveFile()), u"C:\\");
  }
  {
    // The file now lies under both mappings, C: at the root and D: at the temporary folder, and
    // the closer one has to win.
    ScopedEnv drives("OSTREL_DRIVES", "C:=/;D:=" + temp.path());
    EXPECT_EQ(text_of(q->DriveFile()), u"D:\\");
    // The same file named by its drive path: the answer must not depend on which form the name was
    // given in.
    file_name("D:\\a.txt");
    EXPECT_EQ(text_of(q->DriveFile()), u"D:\\");
  }
}

// Failures: every file member is unguarded but DriveFile's drive read.
class FileFailures : public ControlFixture, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(FileFailures, FollowTheMembersRegime) {
  const FailingStep& c = GetParam();
  // The file exists and can be read, so the failure set up for the step is the only thing that can
  // go wrong.
  file_name(temp.file("a.txt", "x"));
  expect_regime(c);
}

// Each row holds a member, the service call made to fail, and whether the caller sees it.
// DriveFile stands on both sides: failures of its existence test and open go through, while
// failures of the two drive reads give Empty.
INSTANTIATE_TEST_SUITE_P(
    Steps, FileFailures,
    ::testing::Values(
        FailingStep{"ShowSizeFile", &Quorvane::ShowSizeFile, "FileExists", true},
        FailingStep{"ShowSizeFile", &Quorvane::ShowSizeFile, "GetFile", true},
        FailingStep{"ShowSizeFile", &Quorvane::ShowSizeFile, "File.get_Size", true},
        FailingStep{"FileBt", &Quorvane::FileBt, "File.get_Size", true},
        FailingStep{"FileType", &Quorvane::FileType, "File.get_Type", true},
        FailingStep{"FName", &Quorvane::FName, "GetFileName", true},
        FailingStep{"DataCreated", &Quorvane::DataCreated, "File.get_DateCreated", true},
        FailingStep{"DataLastAccessed", &Quorvane::DataLastAccessed, "File.get_DateLastAccessed",
                    true},
        FailingStep{"DateLastModified", &Quorvane::DateLastModified, "File.get_DateLastModified",
                    true},
        FailingStep{"FileAttributesNumber", &Quorvane::FileAttributesNumber, "File.get_Attributes",
                    true},
        FailingStep{"FileAttributesName", &Quorvane::FileAttributesName, "GetFile", true},
        FailingStep{"FileAttributesName", &Quorvane::FileAttributesName, "File.get_Attributes",
                    true},
        FailingStep{"DriveFile", &Quorvane::DriveFile, "FileExists", true},
        FailingStep{"DriveFile", &Quorvane::DriveFile, "GetFile", true},
        FailingStep{"DriveFile", &Quorvane::DriveFile, "File.get_Drive", false},
        FailingStep{"DriveFile", &Quorvane::DriveFile, "Drive.get_Path", false}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in these names, so the dot of a call is
      // replaced: DriveFile with File.get_Drive becomes DriveFile_File_get_Drive.
      std::string name = std::string(info.param.name) + "_" + info.param.failing_call;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

// Attribute numbers on real files, with the flags stored as the service stores them.
TEST_F(FileQueries, AttributesOfRealFiles) {
  struct Case {
    uint32_t stored;
    LONG number;
    std::u16string name;
  };
  const Case cases[] = {{0x0, 0, u"Обычный"},
                        {0x2, 2, u"Скрытый "},
                        {0x24, 36, u"Архивный  Системный"},
                        {0x27, 39, u"Архивный Системный Скрытый Для чтения"}};
  for (const Case& c : cases) {
    // Each case has its own file, named by the decimal value, so 0x24 goes to flags36.txt and no
    // flags are left over from the case before.
    const std::string relative = "flags" + std::to_string(c.stored) + ".txt";
    file_name(temp.file(relative, "x"));
    // The flags are kept in extended attributes, which some file systems refuse. The skip returns
    // from the whole test, so later cases are not run either.
    if (!temp.set_stored_flags(relative, c.stored)) GTEST_SKIP() << "no user extended attributes";
    const Variant number = q->FileAttributesNumber();
    ASSERT_EQ(number.type(), VT_I4);
    EXPECT_EQ(number.raw().lVal, c.number);
    EXPECT_EQ(text_of(q->FileAttributesName()), c.name);
  }
}

// Numbers no file on this platform carries, through a service that reports them.
class FileQueriesOnAFake : public ControlFixture {
 protected:
  // SetUp calls this after the fixture is fully constructed, so the override is in effect and
  // items already exists.
  ServiceDouble::InnerFactory inner_service() override {
    // The lambda copies the shared pointer, not the items, so the fake sees what a test adds to
    // them after SetUp.
    return [items = items] { return make_fake_file_system(items); };
  }
  std::shared_ptr<FakeItems> items = std::make_shared<FakeItems>();
};

TEST_F(FileQueriesOnAFake, AttributeNumbersWithoutARowGiveTheNumberButNoName) {
  for (LONG number : {40, 160, 16, -1}) {
    // The same path gets a new number in each round, so the member must ask the service again and
    // not repeat an earlier answer.
    items->files[u"C:\\odd.txt"] = number;
    file_name("C:\\odd.txt");
    const Variant reported = q->FileAttributesNumber();
    ASSERT_EQ(reported.type(), VT_I4);
    EXPECT_EQ(reported.raw().lVal, number);
    EXPECT_TRUE(q->FileAttributesName().is_empty()) << number;
  }
}

}  // namespace
}  // namespace ostrel::testing
