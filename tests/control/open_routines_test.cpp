// The open routines: what they ask the service for, and the prompt an empty path brings.
#include <gmock/gmock.h>

#include "control/core/service_calls.h"
#include "control/core/skip_mode.h"
#include "fake_service_control.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using OpenRoutinesTest = ControlTest;

TEST_F(OpenRoutinesTest, RenewTheServiceAndOpenThePathsTheyAreGiven) {
  items->files[u"C:\\a.txt"] = 0;
  items->folders[u"C:\\Data"] = 16;
  set_file(u"C:\\a.txt");
  set_folder(u"C:\\Data");

  Inspect::OpenFileObject(*control);
  Inspect::OpenFolderObject(*control);

  EXPECT_THAT(service.calls(), ElementsAre("GetFile(C:\\a.txt)", "GetFolder(C:\\Data\\)"));
  EXPECT_EQ(service.created(Route::kProgId), 2);
  EXPECT_TRUE(Inspect::CurrentFile(*control));
  EXPECT_TRUE(Inspect::CurrentFolder(*control));
  EXPECT_TRUE(site->messages.empty());
}

TEST_F(OpenRoutinesTest, AnEmptyFileNameShowsItsPromptAndChangesNothing) {
  Inspect::OpenFileObject(*control);

  ASSERT_EQ(site->messages.size(), 1u);
  EXPECT_EQ(site->messages[0].caption, u"Ostrel");
  EXPECT_EQ(site->messages[0].prompt, u"Вы не задали файл FileName");
  EXPECT_EQ(service.created(), 0);
  EXPECT_FALSE(Inspect::CurrentFile(*control));
}

// The shape of the folder queries that enter skip mode before their existence test: the
// test fails (no service can be created), so the branch is entered with an empty
// FolderName, and the member goes on after the prompt.
TEST_F(OpenRoutinesTest, AnEmptyFolderNameReachedInSkipModeShowsItsPromptAndGoesOn) {
  service.fail_creation(Route::kClassId, REGDB_E_CLASSNOTREG);
  bool went_on = false;

  control::SkipMode skip;
  if (skip.test([&] {
        return control::calls::FolderExists(Inspect::service(*control),
                                            Inspect::FolderName(*control));
      })) {
    skip.step([&] { Inspect::OpenFolderObject(*control); });
    skip.step([&] { went_on = true; });
  }

  ASSERT_EQ(site->messages.size(), 1u);
  EXPECT_EQ(site->messages[0].caption, u"Ostrel");
  EXPECT_EQ(site->messages[0].prompt, u"Вы не задали каталог FolderName");
  EXPECT_TRUE(went_on);
  EXPECT_FALSE(Inspect::FileService(*control));
  EXPECT_FALSE(Inspect::CurrentFolder(*control));
  EXPECT_THAT(service.calls(), IsEmpty());
}

TEST_F(OpenRoutinesTest, APromptKeepsTheHandlesOpenedBefore) {
  items->files[u"C:\\a.txt"] = 0;
  set_file(u"C:\\a.txt");
  Inspect::OpenFileObject(*control);
  fs::IFile* opened = Inspect::CurrentFile(*control).get();
  fs::IFileSystem* service_before = Inspect::FileService(*control).get();

  set_file(u"");
  Inspect::OpenFileObject(*control);

  EXPECT_EQ(site->messages.size(), 1u);
  EXPECT_EQ(Inspect::CurrentFile(*control).get(), opened);
  EXPECT_EQ(Inspect::FileService(*control).get(), service_before);
}

TEST_F(OpenRoutinesTest, WithoutASiteThePromptIsSkipped) {
  control->SetSite(nullptr);
  EXPECT_NO_THROW(Inspect::OpenFolderObject(*control));
  EXPECT_TRUE(site->messages.empty());
}

}  // namespace
}  // namespace ostrel::testing
