// FileExist and FolderExist: creation routes, renewal, the paths handed to the service, and
// what the handles hold afterwards.
#include <gmock/gmock.h>

#include <utility>

#include "control/core/service_calls.h"
#include "expect_failure.h"
#include "fake_service_control.h"
#include "ostrel/com/error.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExistenceTest : public ControlTest {
 protected:
  // FileExist and FolderExist on a file and a folder the fake knows: the handles they keep.
  std::pair<fs::IFile*, fs::IFolder*> open_file_and_folder() {
    items->files[u"C:\\a.txt"] = 0;
    items->folders[u"C:\\Data"] = 16;
    set_file(u"C:\\a.txt");
    set_folder(u"C:\\Data");
    control->FileExist();
    control->FolderExist();
    // The pointers are borrowed: no reference is added, so they stay valid only while the control
    // keeps the handles. A test that needs them longer must call AddRef.
    return {Inspect::CurrentFile(*control).get(), Inspect::CurrentFolder(*control).get()};
  }
};

TEST_F(ExistenceTest, FirstFileExistCreatesByProgIdOnlyAndOpensTheFile) {
  items->files[u"C:\\Data\\a.txt"] = 0;
  set_file(u"C:\\Data\\a.txt");

  com::Variant result = control->FileExist();

  // Fatal, because boolVal is one member of a union and means something only in a VT_BOOL variant.
  ASSERT_EQ(result.type(), VT_BOOL);
  EXPECT_EQ(result.raw().boolVal, VARIANT_TRUE);
  EXPECT_EQ(service.created(Route::kProgId), 1);
  EXPECT_EQ(service.created(Route::kClassId), 0);
  EXPECT_THAT(service.calls(),
              ElementsAre("FileExists(C:\\Data\\a.txt)", "GetFile(C:\\Data\\a.txt)"));
  ASSERT_TRUE(Inspect::CurrentFile(*control));
  EXPECT_EQ(control::calls::Path(*Inspect::CurrentFile(*control)).view(), u"C:\\Data\\a.txt");
}

TEST_F(ExistenceTest, EachFileExistRenewsAndReleasesTheOldServiceOnlyOnceTheNewIsStored) {
  items->files[u"C:\\a.txt"] = 0;
  set_file(u"C:\\a.txt");
  control->FileExist();
  // Kept for its address alone. The old service is gone by the time it is compared, but the
  // lifecycle list shows that the two objects overlapped, so the new one cannot have reused the
  // address.
  fs::IFileSystem* first = Inspect::FileService(*control).get();

  control->FileExist();

  EXPECT_NE(Inspect::FileService(*control).get(), first);
  // The release comes after the second creation, so the control is never left without a service in
  // between.
  EXPECT_THAT(service.lifecycle(),
              ElementsAre("create 1 by ProgID", "create 2 by ProgID", "release 1"));
  EXPECT_EQ(service.live_services(), 1);
  // The second call's service calls went to the second object.
  EXPECT_EQ(service.call_records().at(2).service, 2);
}

struct FolderCase {
  const char16_t* folder_name;
  const char* test_call;
  const char* open_call;
};

class FolderExistPaths : public ControlTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderExistPaths, TestsThePathAsGivenAndOpensItWithOneBackslashMore) {
  items->folders[u"C:\\Data"] = 16;
  items->folders[u"C:\\"] = 16;
  set_folder(GetParam().folder_name);

  com::Variant result = control->FolderExist();

  ASSERT_EQ(result.type(), VT_BOOL);
  EXPECT_EQ(result.raw().boolVal, VARIANT_TRUE);
  EXPECT_THAT(service.calls(), ElementsAre(GetParam().test_call, GetParam().open_call));
  EXPECT_TRUE(Inspect::CurrentFolder(*control));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FolderExistPaths,
    ::testing::Values(FolderCase{u"C:\\Data", "FolderExists(C:\\Data)", "GetFolder(C:\\Data\\)"},
                      FolderCase{u"C:\\", "FolderExists(C:\\)", "GetFolder(C:\\\\)"}));

TEST_F(ExistenceTest, AnEmptyPathReturnsEmptyAndCreatesNothing) {
  // Two kinds of empty are covered: properties never set, here, and then properties set to an
  // empty string. Both must return before a service is created.
  EXPECT_TRUE(control->FileExist().is_empty());
  EXPECT_TRUE(control->FolderExist().is_empty());
  set_file(u"");
  set_folder(u"");
  EXPECT_TRUE(control->FileExist().is_empty());
  EXPECT_TRUE(control->FolderExist().is_empty());

  EXPECT_EQ(service.created(), 0);
  EXPECT_THAT(service.calls(), IsEmpty());
  EXPECT_FALSE(Inspect::FileService(*control));
  // Unlike the open routines, which prompt for an empty name, these members stay silent.
  EXPECT_TRUE(site->messages.empty());
}

TEST_F(ExistenceTest, AMissingItemAnswersFalseAndKeepsTheHandleWhileTheServiceIsRenewed) {
  const auto [file, folder] = open_file_and_folder();
  // Opening the two items has already renewed the service twice, so the counts are taken relative
  // to that: 2 before, 4 after.
  const int renewals_before = service.created(Route::kProgId);

  set_file(u"C:\\Data");  // a folder is no file
  set_folder(u"C:\\missing");
  com::Variant file_answer = control->FileExist();
  com::Variant folder_answer = control->FolderExist();

  ASSERT_EQ(file_answer.type(), VT_BOOL);
  EXPECT_EQ(file_answer.raw().boolVal, VARIANT_FALSE);
  ASSERT_EQ(folder_answer.type(), VT_BOOL);
  EXPECT_EQ(folder_answer.raw().boolVal, VARIANT_FALSE);
  EXPECT_EQ(Inspect::CurrentFile(*control).get(), file);
  EXPECT_EQ(Inspect::CurrentFolder(*control).get(), folder);
  // Both calls renewed the service and asked the newest one.
  EXPECT_EQ(service.created(Route::kProgId), renewals_before + 2);
  // Services are numbered from 1 in order of creation, and here all came by ProgID, so the newest
  // one's number equals the count.
  EXPECT_EQ(service.call_records().back().service, renewals_before + 2);
}

TEST_F(ExistenceTest, AFailingGetFileKeepsTheOldHandleButTheRenewedService) {
  items->files[u"C:\\a.txt"] = 0;
  items->files[u"C:\\b.txt"] = 0;
  set_file(u"C:\\a.txt");
  control->FileExist();
  fs::IFile* old_file = Inspect::CurrentFile(*control).get();
  fs::IFileSystem* old_service = Inspect::FileService(*control).get();
  // Limited to GetFile on b.txt: the existence test still answers true, so the member fails after
  // renewing the service and before replacing the handle.
  service.fail(CallFailure("GetFile").with_arguments("C:\\b.txt"));
  set_file(u"C:\\b.txt");

  EXPECT_TRUE(ostrel::testing::fails_with([&] { control->FileExist(); }, CTL_E_PERMISSIONDENIED,
                                          u"Permission denied"));
  EXPECT_EQ(Inspect::CurrentFile(*control).get(), old_file);
  EXPECT_NE(Inspect::FileService(*control).get(), old_service);
}

TEST_F(ExistenceTest, AFailingExistenceTestEndsTheMemberWithTheServiceError) {
  set_folder(u"C:\\Data");
  service.fail(CallFailure("FolderExists").status(CTL_E_PATHNOTFOUND, u"Path not found"));

  EXPECT_TRUE(ostrel::testing::fails_with([&] { control->FolderExist(); }, CTL_E_PATHNOTFOUND,
                                          u"Path not found"));
  EXPECT_THAT(service.calls(), ElementsAre("FolderExists(C:\\Data)"));
  EXPECT_FALSE(Inspect::CurrentFolder(*control));
}

TEST_F(ExistenceTest, TheServiceIsCreatedFromTheClassIdentifierOnlyWhenNoneIsHeld) {
  // This accessor creates a service only when none is held, and by the class identifier, whereas
  // FileExist and FolderExist renew by ProgID for each path that is not empty.
  fs::IFileSystem& first = Inspect::service(*control);
  fs::IFileSystem& again = Inspect::service(*control);

  EXPECT_EQ(&first, &again);
  EXPECT_EQ(service.created(Route::kClassId), 1);
  EXPECT_EQ(service.created(Route::kProgId), 0);
}

TEST_F(ExistenceTest, ReleasingTheControlReleasesTheServiceAndBothHandles) {
  const auto [file, folder] = open_file_and_folder();
  // The extra references keep both objects alive past the control, so that the final Release can
  // show, by returning 0, that the control's own references are gone.
  file->AddRef();
  folder->AddRef();

  control->SetSite(nullptr);
  control = nullptr;

  EXPECT_EQ(service.live_services(), 0);
  EXPECT_EQ(file->Release(), 0u);
  EXPECT_EQ(folder->Release(), 0u);
}

// The renewal's two ways of failing: nothing registered under the ProgID, and an object
// that lacks the file-system interface.
class FailingRenewal : public ControlTest, public ::testing::WithParamInterface<bool> {
 protected:
  // A true parameter leaves the ProgID unregistered; a false one registers it, and the test then
  // makes it yield an object without the interface. The class route stays on in both, since the
  // old service is made through it.
  FailingRenewal() : ControlTest(true, /*progid_route=*/!GetParam()) {}
};

TEST_P(FailingRenewal, EndsTheCallAndKeepsTheOldService) {
  if (!GetParam()) service.create_without_interface(Route::kProgId);
  fs::IFileSystem* old_service = &Inspect::service(*control);  // by the class identifier
  set_file(u"C:\\a.txt");

  // The automation runtime's own error for an object it cannot make, or the missing
  // interface.
  const HRESULT expected = GetParam() ? CTL_E_CANTCREATEOBJECT : E_NOINTERFACE;
  ASSERT_TRUE(ostrel::testing::fails_with([&] { control->FileExist(); }, expected));
  set_folder(u"C:\\Data");
  EXPECT_THROW(control->FolderExist(), com::ComError);

  EXPECT_EQ(Inspect::FileService(*control).get(), old_service);
  // Neither member falls back on the service still held: not even the existence test is sent to
  // it.
  EXPECT_THAT(service.calls(), IsEmpty());
  EXPECT_EQ(service.live_services(), 1);
}

INSTANTIATE_TEST_SUITE_P(Renewal, FailingRenewal, ::testing::Values(true, false),
                         [](const auto& info) {
                           // Readable suffixes in place of 0 and 1; googletest accepts only
                           // letters, digits and underscores here.
                           return info.param ? "ProgIdNotRegistered" : "NoFileSystemInterface";
                         });

// The same members end to end through the real service, on a drive mapped to a fixture.
class RealServiceExistence : public ::testing::Test {
 protected:
  void SetUp() override { service.install(temp); }
  TempDir temp;
  // Declared after temp because its initializer needs the folder's path; members are destroyed in
  // reverse, so it also goes before the folder object does.
  DriveMap drive{temp.path()};
  ServiceDouble service;  // the real service inside
  com::ComPtr<TestQuorvane> control = TestQuorvane::create();
};

TEST_F(RealServiceExistence, FindsFixtureItemsThroughTheMappedDrive) {
  temp.file("Data/a.txt", "abc");
  control->put_FileName(com::Bstr(u"C:\\Data\\a.txt").get());
  control->put_FolderName(com::Bstr(u"C:\\Data").get());

  EXPECT_EQ(control->FileExist().raw().boolVal, VARIANT_TRUE);
  EXPECT_EQ(control->FolderExist().raw().boolVal, VARIANT_TRUE);
  // A folder asked for as a file answers false, and the call list below shows no GetFile for it.
  control->put_FileName(com::Bstr(u"C:\\Data").get());
  EXPECT_EQ(control->FileExist().raw().boolVal, VARIANT_FALSE);
  control->put_FolderName(com::Bstr(u"C:\\").get());
  EXPECT_EQ(control->FolderExist().raw().boolVal, VARIANT_TRUE);

  EXPECT_THAT(service.calls(),
              ElementsAre("FileExists(C:\\Data\\a.txt)", "GetFile(C:\\Data\\a.txt)",
                          "FolderExists(C:\\Data)", "GetFolder(C:\\Data\\)", "FileExists(C:\\Data)",
                          "FolderExists(C:\\)", "GetFolder(C:\\\\)"));
  // The folder was opened as C:\\, yet the path it reports has no extra backslash.
  EXPECT_EQ(control::calls::Path(*Inspect::CurrentFolder(*control)).view(), u"C:\\");
}

}  // namespace
}  // namespace ostrel::testing
