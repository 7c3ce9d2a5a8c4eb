#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "held_folders.h"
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
  EXPECT_FAILS_WITH(folders->get_Item(1, beyond.put()), CTL_E_ILLEGALFUNCTIONCALL,
                    u"Invalid procedure call or argument");

  // Every handed-out Path names its own file again, the non-UTF-8 one included.
  for (auto& p : paths) {
    com::ComPtr<fs::IFile> again;
    ASSERT_EQ(fso_->GetFile(path_text(p).get(), again.put()), S_OK) << p;
  }
  for (auto& p : paths) EXPECT_EQ(fso_->DeleteFile(path_text(p).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("b\xFF\xFE")));
  EXPECT_TRUE(exists(at("sub")));  // the link went, not its target
}

TEST_F(CollectionsTest, ItemsOfAHeldFolderStayInsideItAfterASwap) {
  make_folder(at("tree"));
  write_file(at("tree/f"), "inside");
  make_folder(at("tree/sub"));
  make_folder(at("outside"));
  write_file(at("outside/f"), "outside");
  make_folder(at("outside/sub"));
  write_file(at("outside/sub/keep"));

  size_t held_before = held_folder_count();
  std::vector<std::string> paths;
  std::string sub_path;
  {
    auto level = folder(at("tree"));
    com::ComPtr<fs::IFileCollection> files;
    com::ComPtr<fs::IFolderCollection> folders;
    ASSERT_EQ(level->get_Files(files.put()), S_OK);
    ASSERT_EQ(level->get_SubFolders(folders.put()), S_OK);
    paths = file_paths(files.get());
    com::ComPtr<fs::IFolder> sub;
    ASSERT_EQ(folders->get_Item(0, sub.put()), S_OK);
    com::Bstr text;
    ASSERT_EQ(sub->get_Path(text.put()), S_OK);
    sub_path = bytes_of(text.get());

    // The host runs between items: the folder is swapped for a link to an outside folder.
    ASSERT_EQ(rename(at("tree").c_str(), at("moved").c_str()), 0);
    ASSERT_EQ(symlink(at("outside").c_str(), at("tree").c_str()), 0);

    // A new service object, as the control makes one per level.
    com::ComPtr<fs::IFileSystem> other;
    ASSERT_EQ(CreateFileSystem(fs::IFileSystem::iid, other.put_void()), S_OK);
    ASSERT_EQ(paths.size(), 1u);
    com::ComPtr<fs::IFile> f;
    ASSERT_EQ(other->GetFile(path_text(paths[0]).get(), f.put()), S_OK);
    VARIANT size;
    ASSERT_EQ(f->get_Size(&size), S_OK);
    EXPECT_EQ(size.lVal, 6);  // "inside", not "outside"
    EXPECT_EQ(f->put_Attributes(0x22), S_OK);
    EXPECT_EQ(other->DeleteFile(path_text(paths[0]).get(), VARIANT_FALSE), S_OK);
    EXPECT_EQ(other->DeleteFolder(path_text(sub_path).get(), VARIANT_FALSE), S_OK);
  }
  EXPECT_EQ(read_whole(at("outside/f")), "outside");
  EXPECT_EQ(stored(at("outside/f")), "");
  EXPECT_TRUE(exists(at("outside/sub/keep")));
  EXPECT_FALSE(exists(at("moved/f")));
  EXPECT_FALSE(exists(at("moved/sub")));
  // Every object of the level is gone: so is its descriptor.
  EXPECT_EQ(held_folder_count(), held_before);
}

// Collections held open on every level of a deep walk, as the tree clear holds them.
class DeepHoldTest : public ServiceTest {
 protected:
  static constexpr int kLevels = 80;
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
  EXPECT_LE(open_handle_count(), 32u);
  // Back up the levels, each item resolved beneath its (reopened) folder and deleted.
  for (int i = kLevels - 1; i >= 0; --i) {
    auto paths = file_paths(held_[size_t(i)].get());
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(fso_->DeleteFile(path_text(paths[0]).get(), VARIANT_FALSE), S_OK) << i;
    EXPECT_FALSE(exists(levels_[size_t(i)] + "/f"));
  }
  EXPECT_LE(open_handle_count(), 32u);
}

TEST_F(DeepHoldTest, AnEvictedFolderSwappedForALinkLeadsNowhere) {
  make_folder(at("outside"));
  write_file(at("outside/f"), "outside");
  const std::string& swapped = levels_[3];  // long out of the window
  auto paths = file_paths(held_[3].get());
  ASSERT_EQ(rename(swapped.c_str(), at("moved").c_str()), 0);
  ASSERT_EQ(symlink(at("outside").c_str(), swapped.c_str()), 0);
  com::ComPtr<fs::IFile> f;
  EXPECT_FAILS_WITH(fso_->GetFile(path_text(paths[0]).get(), f.put()), CTL_E_PATHFILEACCESSERROR,
                    u"Path/File access error");
  EXPECT_FAILS_WITH(fso_->DeleteFile(path_text(paths[0]).get(), VARIANT_FALSE),
                    CTL_E_PATHFILEACCESSERROR, u"Path/File access error");
  EXPECT_EQ(read_whole(at("outside/f")), "outside");
}

}  // namespace
}  // namespace ostrel::scripting::testing
