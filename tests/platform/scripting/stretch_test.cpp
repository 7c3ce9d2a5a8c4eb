// What the service answers within one stretch between two pumps (a pump is modelled here by
// the calls the event loop makes: end the stretch, let the "host" act, begin a new one).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "calls/kept_descriptors.h"
#include "ostrel/com/stretch.h"
#include "ostrel/scripting/test_hooks.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

constexpr LONG kReadOnly = 1;

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// The host's turn at a pump: whatever it does is seen by the calls after it.
void pump(const std::function<void()>& host = {}) {
  OstrelEndStretch();
  if (host) host();
  OstrelBeginStretch();
}

class StretchTest : public ServiceTest {
 protected:
  void TearDown() override {
    OstrelEndStretch();
    ServiceTest::TearDown();
  }

  LONG attributes(const com::ComPtr<fs::IFile>& f) {
    LONG value = -1;
    EXPECT_EQ(f->get_Attributes(&value), S_OK);
    return value;
  }

  // A tree holding f ("inside") and a folder outside it holding f ("outside"), named for one
  // run of a test.
  struct TreeAndOutside {
    std::string tree, outside;
  };
  TreeAndOutside tree_and_outside(const std::string& run) {
    const TreeAndOutside made{at(run + "-tree"), at(run + "-outside")};
    make_folder(made.tree);
    write_file(made.tree + "/f", "inside");
    make_folder(made.outside);
    write_file(made.outside + "/f", "outside");
    return made;
  }

  // The folder's one file as the collections hand it out, the folder held.
  com::ComPtr<fs::IFile> listed_file(const std::string& folder_path,
                                     com::ComPtr<fs::IFileCollection>& files) {
    EXPECT_EQ(folder(folder_path)->get_Files(files.put()), S_OK);
    com::ComPtr<fs::IFile> f;
    EXPECT_EQ(files->get_Item(0, f.put()), S_OK);
    return f;
  }
};

// A status read in a stretch answers for the rest of it, and for no longer: the next pump,
// any change the service makes, and the passing of time each end it.
TEST_F(StretchTest, AStatusAnswersUntilThePumpAChangeOrTimeEndsTheStretch) {
  const struct {
    const char* name;
    std::function<void()> end;
  } ways[] = {
      {"the next pump", [] { pump(); }},
      {"a change by the service",
       [this] { ASSERT_EQ(fso_->DeleteFile(path_text(at("other")).get(), VARIANT_FALSE), S_OK); }},
      {"a change by the service on another thread",
       [this] {
         std::thread([this] {
           EXPECT_EQ(fso_->DeleteFile(path_text(at("other")).get(), VARIANT_FALSE), S_OK);
         }).join();
       }},
      {"time", [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    write_file(at("f"));
    write_file(at("other"));
    ASSERT_EQ(chmod(at("f").c_str(), 0644), 0);
    pump();
    auto f = file(at("f"));
    ASSERT_EQ(attributes(f), 0);
    ASSERT_EQ(chmod(at("f").c_str(), 0444), 0);  // another user, within the stretch
    way.end();
    EXPECT_EQ(attributes(f), kReadOnly);
    ASSERT_EQ(unlink(at("f").c_str()), 0);
    unlink(at("other").c_str());
  }
}

// A folder proved earlier in the path stretch is pinned by a later call without the registry's
// lock; the pin still holds its descriptor open while another thread pushes the window past its
// budget in the middle of the call (here: right before the call reads the file's stored flags
// beneath the folder's descriptor), so the read goes to that folder and no other.
TEST_F(StretchTest, AFolderPinnedWithoutTheLockStaysOpenWhileAnotherThreadEvicts) {
  static std::vector<com::ComPtr<fs::IFileCollection>>* evicting = nullptr;
  static std::string others_root;
  const std::string tree = at("tree");
  make_folder(tree);
  write_file(tree + "/f", "inside");
  set_stored(tree + "/f", "0x2");  // hidden
  others_root = at("others");
  make_folder(others_root);
  for (size_t i = 0; i < kKeptDescriptors + 8; ++i)
    make_folder(others_root + "/o" + std::to_string(i));

  std::vector<com::ComPtr<fs::IFileCollection>> held;
  evicting = &held;
  pump();
  com::ComPtr<fs::IFileCollection> files;
  auto f = listed_file(tree, files);  // the folder proved in this path stretch
  Hooks().xattr_fault = [] {
    if (evicting && evicting->empty()) {
      std::thread([] {
        auto service = com::ComPtr<fs::IFileSystem>();
        EXPECT_EQ(CreateFileSystem(fs::IFileSystem::iid, service.put_void()), S_OK);
        for (size_t i = 0; i < kKeptDescriptors + 8; ++i) {
          com::ComPtr<fs::IFolder> other;
          const std::string path = others_root + "/o" + std::to_string(i);
          EXPECT_EQ(service->GetFolder(path_text(path).get(), other.put()), S_OK);
          evicting->emplace_back();
          EXPECT_EQ(other->get_Files(evicting->back().put()), S_OK);
        }
      }).join();
    }
    return 0;
  };
  const LONG seen = attributes(f);
  Hooks().xattr_fault = nullptr;
  EXPECT_EQ(held.size(), kKeptDescriptors + 8);  // the eviction ran inside the call
  EXPECT_EQ(seen, 2);
  evicting = nullptr;
}

// A held folder swapped for a link to an outside folder: after a pump every call beneath it
// fails; within the stretch a call still acts beneath the folder's own descriptor, so neither
// way reaches the outside.
TEST_F(StretchTest, AHeldFolderSwappedForALinkLeadsNowhereOutsideInOrAfterTheStretch) {
  for (const bool after_pump : {true, false}) {
    SCOPED_TRACE(after_pump ? "after a pump" : "within the stretch");
    const std::string run = after_pump ? "p" : "s";
    const TreeAndOutside made = tree_and_outside(run);
    const std::string &tree = made.tree, &outside = made.outside;
    pump();
    com::ComPtr<fs::IFileCollection> files;
    auto listed = listed_file(tree, files);
    com::Bstr path;
    ASSERT_EQ(listed->get_Path(path.put()), S_OK);
    com::ComPtr<fs::IFile> got;
    ASSERT_EQ(fso_->GetFile(path.get(), got.put()), S_OK);  // proves the folder at its path

    auto swap = [&] {
      ASSERT_EQ(rename(tree.c_str(), at(run + "-moved").c_str()), 0);
      ASSERT_EQ(symlink(outside.c_str(), tree.c_str()), 0);
    };
    if (after_pump) {
      pump(swap);
      EXPECT_TRUE(fails_with(fso_->GetFile(path.get(), got.put()), CTL_E_PATHFILEACCESSERROR,
                             u"Path/File access error"));
      EXPECT_TRUE(fails_with(fso_->DeleteFile(path.get(), VARIANT_FALSE), CTL_E_PATHFILEACCESSERROR,
                             u"Path/File access error"));
      EXPECT_TRUE(exists(at(run + "-moved/f")));
    } else {
      // The call acts beneath the folder's own descriptor, on the file that moved with it (or,
      // should the stretch have run out meanwhile on a slow machine, fails as after a pump).
      swap();
      const HRESULT hr = fso_->DeleteFile(path.get(), VARIANT_FALSE);
      EXPECT_TRUE(hr == S_OK || hr == CTL_E_PATHFILEACCESSERROR) << std::hex << hr;
      EXPECT_EQ(exists(at(run + "-moved/f")), hr != S_OK);
    }
    EXPECT_EQ(read_file(outside + "/f"), "outside");
  }
}

// A held subfolder is proved at its path once per path stretch, beneath its parent's descriptor
// once the parent was proved in it. Swapped meanwhile for a link, even one that leads back to
// the same folder, it is refused; found still there, its file is reached.
TEST_F(StretchTest, AHeldSubfolderIsProvedBeneathItsProvedParentNotThroughALink) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped for a link to itself" : "still there");
    const std::string tree = at(swapped ? "w-tree" : "k-tree"), sub = tree + "/sub";
    make_folder(tree);
    make_folder(sub);
    write_file(tree + "/g");
    write_file(sub + "/f", "inside");
    pump();
    com::ComPtr<fs::IFileCollection> tree_files, sub_files;
    ASSERT_EQ(folder(tree)->get_Files(tree_files.put()), S_OK);
    ASSERT_EQ(folder(sub)->get_Files(sub_files.put()), S_OK);
    pump();  // a new path stretch, in which neither folder is proved yet
    com::ComPtr<fs::IFile> got;
    ASSERT_EQ(fso_->GetFile(path_text(tree + "/g").get(), got.put()), S_OK);  // proves the tree
    if (swapped) {
      ASSERT_EQ(rename(sub.c_str(), (tree + "/moved").c_str()), 0);
      ASSERT_EQ(symlink("moved", sub.c_str()), 0);
    }
    const HRESULT hr = fso_->GetFile(path_text(sub + "/f").get(), got.put());
    EXPECT_EQ(hr, swapped ? CTL_E_PATHFILEACCESSERROR : S_OK) << std::hex << hr;
  }
}

// A file's removal leaves the held folder proved for the rest of the path stretch; a link's
// removal may change where a path leads, so after it the folder is proved again and a folder
// swapped meanwhile is refused. Neither way reaches the outside.
TEST_F(StretchTest, ALinksRemovalEndsTheFoldersProofAndAFilesDoesNot) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link removed" : "a file removed");
    const std::string run = link ? "l" : "f";
    const TreeAndOutside made = tree_and_outside(run);
    const std::string &tree = made.tree, &outside = made.outside;
    if (link)
      ASSERT_EQ(symlink(outside.c_str(), (tree + "/x").c_str()), 0);
    else
      write_file(tree + "/x");
    pump();
    com::ComPtr<fs::IFileCollection> files;
    ASSERT_EQ(folder(tree)->get_Files(files.put()), S_OK);  // holds the folder
    com::ComPtr<fs::IFile> got;
    ASSERT_EQ(fso_->GetFile(path_text(tree + "/f").get(), got.put()), S_OK);
    ASSERT_EQ(fso_->DeleteFile(path_text(tree + "/x").get(), VARIANT_FALSE), S_OK);
    ASSERT_EQ(rename(tree.c_str(), at(run + "-moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), tree.c_str()), 0);

    LONG attributes = -1;
    const HRESULT hr = got->get_Attributes(&attributes);
    if (link)
      EXPECT_EQ(hr, CTL_E_PATHFILEACCESSERROR);
    else  // (or, should the path stretch have run out on a slow machine, refused as well)
      EXPECT_TRUE(hr == S_OK || hr == CTL_E_PATHFILEACCESSERROR) << std::hex << hr;
    if (hr == S_OK) {  // beneath the folder's own descriptor: the file that moved with it
      ASSERT_EQ(got->put_Attributes(kReadOnly), S_OK);
      EXPECT_EQ(mode_of(at(run + "-moved/f")) & 0222, 0u);
    }
    EXPECT_EQ(mode_of(outside + "/f") & 0200, 0200u);
    EXPECT_EQ(read_file(outside + "/f"), "outside");
  }
}

// Within a stretch DeleteFile takes the stretch's status of the file as its proof: a name
// swapped meanwhile for a link loses the link, never what the link leads to.
TEST_F(StretchTest, AFileSwappedForALinkWithinTheStretchLosesOnlyTheLink) {
  make_folder(at("tree"));
  write_file(at("tree/f"), "inside");
  make_folder(at("outside"));
  write_file(at("outside/secret"), "outside");
  pump();
  com::ComPtr<fs::IFileCollection> files;
  auto listed = listed_file(at("tree"), files);
  com::Bstr path;
  ASSERT_EQ(listed->get_Path(path.put()), S_OK);
  com::ComPtr<fs::IFile> got;
  ASSERT_EQ(fso_->GetFile(path.get(), got.put()), S_OK);
  ASSERT_EQ(rename(at("tree/f").c_str(), at("aside").c_str()), 0);
  ASSERT_EQ(symlink(at("outside/secret").c_str(), at("tree/f").c_str()), 0);
  // (Should the stretch have run out meanwhile on a slow machine, the name is proved again
  // and the call fails instead, removing nothing.)
  const HRESULT hr = fso_->DeleteFile(path.get(), VARIANT_FALSE);
  EXPECT_TRUE(hr == S_OK || hr == CTL_E_PATHFILEACCESSERROR) << std::hex << hr;
  EXPECT_EQ(exists(at("tree/f")), hr != S_OK);
  EXPECT_EQ(read_file(at("outside/secret")), "outside");
  EXPECT_EQ(read_file(at("aside")), "inside");
}

// The drive table is read once per stretch: a change the host makes at a pump applies after it.
TEST_F(StretchTest, TheDriveTableChangedAtAPumpAppliesAfterIt) {
  write_file(at("f"));
  pump([&] { set_env("OSTREL_DRIVES", "C:=/;Q:=" + root_); });
  com::ComPtr<fs::IFile> f;
  EXPECT_EQ(fso_->GetFile(path_text("Q:\\f").get(), f.put()), S_OK);
  pump([&] { set_env("OSTREL_DRIVES", "C:=/"); });
  EXPECT_TRUE(fails_with(fso_->GetFile(path_text("Q:\\f").get(), f.put()), CTL_E_PATHNOTFOUND,
                         u"Path not found"));
}

// Within a stretch a listed item's Path is its folder's text and its name joined; it reads as
// the whole path spelled out does, whatever drives are mapped at, above or beneath the folder,
// and whatever the bytes of the names.
TEST_F(StretchTest, ListedPathsReadAsTheirWholePathsWhateverTheDrives) {
  for (const char* folder_name : {"d", "d\xc3\xa9"}) {
    make_folder(at(folder_name));
    write_file(at(std::string(folder_name) + "/f"));
    write_file(at(std::string(folder_name) + "/g\xc3\xa9"));
    make_folder(at(std::string(folder_name) + "/sub"));
  }
  const char* before = std::getenv("OSTREL_DRIVES");
  const std::string saved = before ? before : "";
  const std::string tables[] = {"C:=/", "", "C:=/;Q:=" + root_ + "/d",
                                "C:=/;Q:=" + root_ + "/d/sub", "Q:=" + root_};
  for (const std::string& table : tables) {
    for (const char* folder_name : {"d", "d\xc3\xa9"}) {
      SCOPED_TRACE(table + " " + folder_name);
      OstrelEndStretch();
      setenv("OSTREL_DRIVES", table.c_str(), 1);
      com::ComPtr<fs::IFolder> held = folder(at(folder_name));
      com::ComPtr<fs::IFileCollection> files;
      com::ComPtr<fs::IFolderCollection> subfolders;
      ASSERT_EQ(held->get_Files(files.put()), S_OK);
      ASSERT_EQ(held->get_SubFolders(subfolders.put()), S_OK);
      com::ComPtr<fs::IFile> f, g;
      com::ComPtr<fs::IFolder> sub;
      ASSERT_EQ(files->get_Item(0, f.put()), S_OK);
      ASSERT_EQ(files->get_Item(1, g.put()), S_OK);
      ASSERT_EQ(subfolders->get_Item(0, sub.put()), S_OK);
      auto path_of = [](auto& item) {
        com::Bstr path;
        EXPECT_EQ(item->get_Path(path.put()), S_OK);
        return path.str();
      };
      const std::u16string spelled[] = {path_of(f), path_of(g), path_of(sub)};  // no stretch
      OstrelBeginStretch();
      EXPECT_EQ(path_of(f), spelled[0]);
      EXPECT_EQ(path_of(g), spelled[1]);
      EXPECT_EQ(path_of(sub), spelled[2]);
      OstrelEndStretch();
    }
  }
  if (before)
    setenv("OSTREL_DRIVES", saved.c_str(), 1);
  else
    unsetenv("OSTREL_DRIVES");
}

}  // namespace
}  // namespace ostrel::scripting::testing
