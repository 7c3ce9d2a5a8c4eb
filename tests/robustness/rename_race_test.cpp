// FolderMove while another thread renames a subfolder of the source back and forth, as a
// user tidying the tree might. Whatever the timing, no file is lost: either the copy held
// every file and the move went on to delete the source, or the copy failed and the source is
// whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "scene.h"

namespace ostrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFilesInRenamed = 300;
// Files listed beside the subfolder, copied between the listing and the subfolder's turn.
constexpr int kFilesBeside = 100;
constexpr int kMaxRuns = 20;
constexpr auto kBudget = std::chrono::seconds(6);

// Renames `folder` to `folder`.x and back, as fast as it can, until it goes.
class Renamer {
 public:
  explicit Renamer(std::string folder) : folder_(std::move(folder)), thread_([this] { run(); }) {}
  ~Renamer() {
    stop_ = true;
    thread_.join();
  }
  Renamer(const Renamer&) = delete;
  Renamer& operator=(const Renamer&) = delete;

  int renames() const { return renames_; }

 private:
  void run() {
    const std::string renamed = folder_ + ".x";
    while (!stop_) {
      if (std::rename(folder_.c_str(), renamed.c_str()) == 0 ||
          std::rename(renamed.c_str(), folder_.c_str()) == 0)
        ++renames_;
    }
    std::rename(renamed.c_str(), folder_.c_str());  // back in place for the checks
  }

  std::string folder_;
  std::atomic<bool> stop_{false};
  std::atomic<int> renames_{0};
  std::thread thread_;
};

// The files below `root`, by path, with "d7.x" read as "d7".
std::set<std::string> files_below(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string path = it->path().string().substr(root.size() + 1);
    if (const size_t at = path.find("d7.x/"); at != std::string::npos) path.erase(at + 2, 2);
    files.insert(path);
  }
  return files;
}

TEST(RenameRace, FolderMoveLosesNoFileOfASubfolderRenamedDuringTheCopy) {
  Scene scene;
  std::set<std::string> expected = {"top.txt"};
  for (int i = 0; i < kFilesInRenamed; ++i) expected.insert("sub/d7/f" + std::to_string(i));
  for (int i = 0; i < kFilesBeside; ++i) expected.insert("sub/s" + std::to_string(i));
  int moved = 0, kept = 0;
  const auto start = Clock::now();
  for (int n = 0; n < kMaxRuns && Clock::now() - start < kBudget; ++n) {
    SCOPED_TRACE("run " + std::to_string(n));
    const std::string run = "runs/" + std::to_string(n);
    for (const std::string& file : expected) scene.temp.file(run + "/src/" + file, file);
    const std::string source = scene.temp.at(run + "/src");
    const std::string receiver = scene.temp.folder(run + "/receiver");
    scene.put_FolderName(source);
    scene.put_FolderMoveReceiver(receiver);
    int renames = 0;
    {
      Renamer renamer(source + "/sub/d7");
      run_member([&] { scene.control->FolderMove(); });
      renames = renamer.renames();
    }
    run_member([&] { Inspect::Timer1_Timer(*scene.control); });
    ASSERT_GT(renames, 0) << "the renamer never ran during the move";
    const bool copied_whole = files_below(receiver + "/src") == expected;
    if (copied_whole) {
      ++moved;
    } else {
      ASSERT_EQ(files_below(source), expected) << "a file is in neither the copy nor the source";
      ++kept;
    }
  }
  RecordProperty("moved", moved);
  RecordProperty("kept", kept);
}

}  // namespace
}  // namespace ostrel::testing
