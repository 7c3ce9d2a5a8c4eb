#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "calls/kept_descriptors.h"
#include "paths/held_folders.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

std::vector<std::string> file_paths(fs::IFileCollection* files) {
  LONG count = -1;
  EXPECT_EQ(files->get_Count(&count), S_OK);
  std::vector<std::string> out;
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<fs::IFile> f;
    EXPECT_EQ(files->get_Item(i, f.put()), S_OK);
    com::Bstr path;
    EXPECT_EQ(f->get_Path(path.put()), S_OK);
    out.push_back(bytes_of(path.get()));
  }
  return out;
}

class CollectionsTest : public ServiceTest {};

TEST_F(CollectionsTest, SnapshotsListFilesAndLinksApartFromFolders) {
  write_file(at("a"));
  write_file(at("b\xFF\xFE"));  // not UTF-8
  make_folder(at("sub"));
  ASSERT_EQ(symlink("sub", at("link_to_sub").c_str()), 0);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  auto top = folder(at(""));
  com::ComPtr<fs::IFileCollection> files;
  com::ComPtr<fs::IFolderCollection> folders;
  ASSERT_EQ(top->get_Files(files.put()), S_OK);
  ASSERT_EQ(top->get_SubFolders(folders.put()), S_OK);
  write_file(at("late"));  // after the snapshot

  auto paths = file_paths(files.get());
  // Paths come back in the drive form ("C:\..."); as text they name the same files.
  std::set<std::string> names;
  for (auto& p : paths) names.insert(p.substr(p.rfind('\\') + 1));
  EXPECT_EQ(names, (std::set<std::string>{"a", "b\xFF\xFE", "link_to_sub"}));
  LONG count = 0;
  EXPECT_EQ(folders->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  com::ComPtr<fs::IFolder> sub;
  EXPECT_EQ(folders->get_Item(0, sub.put()), S_OK);
  com::ComPtr<fs::IFolder> beyond;
  EXPECT_TRUE(fails_with(folders->get_Item(1, beyond.put()), CTL_E_ILLEGALFUNCTIONCALL,
                         u"Invalid procedure call or argument"));

  // Every handed-out Path names its own file again, the non-UTF-8 one included.
  for (auto& p : paths) {
    com::ComPtr<fs::IFile> again;
    ASSERT_EQ(fso_->GetFile(path_text(p).get(), again.put()), S_OK) << p;
  }
  for (auto& p : paths) EXPECT_EQ(fso_->DeleteFile(path_text(p).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("b\xFF\xFE")));
  EXPECT_TRUE(exists(at("sub")));  // the link went, not its target
}

// A held folder renamed away and replaced (by a link to an outside folder, or by another
// folder) between two calls: every later call beneath it fails alike, whether its descriptor
// is still in the window or was evicted, and reaches neither the replacement nor the folder
// that moved away.
TEST_F(CollectionsTest, ItemsOfAHeldFolderReplacedFailAlikeInAndOutOfTheWindow) {
  for (const bool evicted : {false, true}) {
    for (const bool by_link : {true, false}) {
      SCOPED_TRACE(std::string(by_link ? "a link" : "a folder") + (evicted ? ", evicted" : ""));
      const std::string run = std::string(evicted ? "e" : "w") + (by_link ? "l" : "f");
      const std::string tree = at(run + "-tree"), moved = at(run + "-moved");
      const std::string outside = at(run + "-outside");
      make_folder(tree);
      write_file(tree + "/f", "inside");
      make_folder(tree + "/sub");
      make_folder(outside);
      write_file(outside + "/f", "outside");
      make_folder(outside + "/sub");

      size_t held_before = held_folder_count();
      {
        auto level = folder(tree);
        com::ComPtr<fs::IFileCollection> files;
        com::ComPtr<fs::IFolderCollection> folders;
        ASSERT_EQ(level->get_Files(files.put()), S_OK);
        ASSERT_EQ(level->get_SubFolders(folders.put()), S_OK);
        const std::vector<std::string> paths = file_paths(files.get());
        ASSERT_EQ(paths.size(), 1u);
        com::ComPtr<fs::IFile> listed;
        ASSERT_EQ(files->get_Item(0, listed.put()), S_OK);
        com::ComPtr<fs::IFolder> sub;
        ASSERT_EQ(folders->get_Item(0, sub.put()), S_OK);
        com::Bstr sub_path;
        ASSERT_EQ(sub->get_Path(sub_path.put()), S_OK);

        // The host runs between items: the folder goes away and something takes its place.
        ASSERT_EQ(rename(tree.c_str(), moved.c_str()), 0);
        if (by_link)
          ASSERT_EQ(symlink(outside.c_str(), tree.c_str()), 0);
        else
          ASSERT_EQ(rename(outside.c_str(), tree.c_str()), 0);
        std::vector<com::ComPtr<fs::IFileCollection>> others;  // held folders that evict it
        for (size_t i = 0; evicted && i < kKeptDescriptors + 8; ++i) {
          const std::string other = at(run + "-other" + std::to_string(i));
          make_folder(other);
          others.emplace_back();
          ASSERT_EQ(folder(other)->get_Files(others.back().put()), S_OK);
        }

        // A new service object, as the control makes one per level.
        com::ComPtr<fs::IFileSystem> other;
        ASSERT_EQ(CreateFileSystem(fs::IFileSystem::iid, other.put_void()), S_OK);
        com::ComPtr<fs::IFile> f;
        EXPECT_TRUE(fails_with(other->GetFile(path_text(paths[0]).get(), f.put()),
                               CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
        EXPECT_TRUE(fails_with(listed->put_Attributes(0x22), CTL_E_PATHFILEACCESSERROR,
                               u"Path/File access error"));
        LONG attributes = 0;
        EXPECT_TRUE(fails_with(listed->get_Attributes(&attributes), CTL_E_PATHFILEACCESSERROR,
                               u"Path/File access error"));
        EXPECT_TRUE(fails_with(other->DeleteFile(path_text(paths[0]).get(), VARIANT_FALSE),
                               CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
        EXPECT_TRUE(fails_with(other->DeleteFolder(sub_path.get(), VARIANT_FALSE),
                               CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
      }
      const std::string replacement = by_link ? outside : tree;
      EXPECT_EQ(read_file(replacement + "/f"), "outside");
      EXPECT_EQ(stored(replacement + "/f"), "");
      EXPECT_TRUE(exists(replacement + "/sub"));
      EXPECT_EQ(read_file(moved + "/f"), "inside");
      EXPECT_EQ(stored(moved + "/f"), "");
      EXPECT_TRUE(exists(moved + "/sub"));
      // Every object of the level is gone: so is its descriptor.
      EXPECT_EQ(held_folder_count(), held_before);
    }
  }
}

// Collections held open on every level of a deep walk, as the tree clear holds them.
class DeepHoldTest : public ServiceTest {
 protected:
  static constexpr int kLevels = int(kKeptDescriptors) + 48;  // beyond what is kept open
  void SetUp() override {
    ServiceTest::SetUp();
    std::string path = root_;
    for (int i = 0; i < kLevels; ++i) {
      path += "/l" + std::to_string(i);
      make_folder(path);
      write_file(path + "/f", "level");
      levels_.push_back(path);
    }
    for (auto& level : levels_) {
      auto f = folder(level);
      com::ComPtr<fs::IFileCollection> files;
      ASSERT_EQ(f->get_Files(files.put()), S_OK);
      held_.push_back(files);
    }
  }
  std::vector<std::string> levels_;
  std::vector<com::ComPtr<fs::IFileCollection>> held_;
};

TEST_F(DeepHoldTest, DescriptorsStayBoundedAndEvictedFoldersReopen) {
  EXPECT_LE(open_handle_count(), kKeptDescriptors);
  // Back up the levels, each item resolved beneath its (reopened) folder and deleted.
  for (int i = kLevels - 1; i >= 0; --i) {
    auto paths = file_paths(held_[size_t(i)].get());
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(fso_->DeleteFile(path_text(paths[0]).get(), VARIANT_FALSE), S_OK) << i;
    EXPECT_FALSE(exists(levels_[size_t(i)] + "/f"));
  }
  EXPECT_LE(open_handle_count(), kKeptDescriptors);
}

TEST_F(DeepHoldTest, AnEvictedFolderSwappedForALinkLeadsNowhere) {
  make_folder(at("outside"));
  write_file(at("outside/f"), "outside");
  const std::string& swapped = levels_[3];  // long out of the window
  auto paths = file_paths(held_[3].get());
  ASSERT_EQ(rename(swapped.c_str(), at("moved").c_str()), 0);
  ASSERT_EQ(symlink(at("outside").c_str(), swapped.c_str()), 0);
  com::ComPtr<fs::IFile> f;
  EXPECT_TRUE(fails_with(fso_->GetFile(path_text(paths[0]).get(), f.put()),
                         CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
  EXPECT_TRUE(fails_with(fso_->DeleteFile(path_text(paths[0]).get(), VARIANT_FALSE),
                         CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
  EXPECT_EQ(read_file(at("outside/f")), "outside");
}

}  // namespace
}  // namespace ostrel::scripting::testing
