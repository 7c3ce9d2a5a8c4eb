// A host killed with SIGKILL at a random moment of FileCopy over an existing file, FileMove,
// FolderCopy over an older copy of the tree, and FolderMove. A child process runs the member on its
// own fixture and is killed after a random delay drawn over the member's whole duration; the parent
// then reads the disk. Every outcome must be one that loses nothing: the source whole (a move may
// have removed it only after its copy is whole at the destination), and every destination name
// holding either the old file or the whole new one, never a part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scene.h"

namespace ostrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Each member gets this much of the suite's time, and at most this many runs.
constexpr auto kBudget = std::chrono::seconds(6);
constexpr int kMaxRuns = 120;

enum class Member { kFileCopy, kFileMove, kFolderCopy, kFolderMove };

std::string name_of(Member member) {
  switch (member) {
    case Member::kFileCopy:
      return "FileCopy";
    case Member::kFileMove:
      return "FileMove";
    case Member::kFolderCopy:
      return "FolderCopy";
    case Member::kFolderMove:
      return "FolderMove";
  }
  return "?";
}
void PrintTo(Member member, std::ostream* out) {
  *out << name_of(member);
}

class KilledHost : public ::testing::TestWithParam<Member> {
 protected:
  // Lays out run `n`'s fixture and points the control at it.
  void prepare(int n) {
    run_ = "runs/" + std::to_string(n);
    switch (GetParam()) {
      case Member::kFileCopy:
      case Member::kFileMove: {
        scene_.put_FileName(scene_.temp.file(run_ + "/f.bin", new_file_));
        scene_.temp.file(run_ + "/receiver/f.bin", old_file_);
        const std::string receiver = scene_.temp.at(run_ + "/receiver");
        GetParam() == Member::kFileCopy ? scene_.put_FileCopyReceiver(receiver)
                                        : scene_.put_FileMoveReceiver(receiver);
        break;
      }
      case Member::kFolderCopy:
        // Over an older copy of the tree: every file there is replaced.
        for (const std::string& name : tree_names())
          scene_.temp.file(run_ + "/receiver/tree/" + name, old_tree_file(name));
        [[fallthrough]];
      case Member::kFolderMove:
        for (const std::string& name : tree_names())
          scene_.temp.file(run_ + "/tree/" + name, tree_file(name));
        scene_.temp.folder(run_ + "/receiver");
        scene_.put_FolderName(scene_.temp.at(run_ + "/tree"));
        scene_.put_FolderCopyReceiver(scene_.temp.at(run_ + "/receiver"));
        scene_.put_FolderMoveReceiver(scene_.temp.at(run_ + "/receiver"));
        break;
    }
  }

  // Runs the member in a child, killed after `delay` unless it finished before; returns how
  // long the child lived.
  Clock::duration run_child(Clock::duration delay) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      switch (GetParam()) {
        case Member::kFileCopy:
          scene_.control->FileCopy();
          break;
        case Member::kFileMove:
          scene_.control->FileMove();
          break;
        case Member::kFolderCopy:
          scene_.control->FolderCopy();
          break;
        case Member::kFolderMove:
          scene_.control->FolderMove();
          break;
      }
      _exit(0);
    }
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      return {};
    }
    if (delay != Clock::duration::max()) {
      std::this_thread::sleep_for(delay);
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the member's child failed";
    }
    return Clock::now() - start;
  }

  void check_disk() {
    const std::string at = scene_.temp.at(run_);
    const TreePrint disk = fingerprint(at);
    auto content = [&](const std::string& name) -> const std::string* {
      const auto found = disk.find(name);
      return found == disk.end() || found->second.kind != 'f' ? nullptr : &found->second.content;
    };
    switch (GetParam()) {
      case Member::kFileCopy: {
        const std::string* source = content("f.bin");
        ASSERT_TRUE(source && *source == new_file_) << "the copy's source is damaged";
        const std::string* destination = content("receiver/f.bin");
        ASSERT_TRUE(destination) << "the replaced file is gone";
        EXPECT_TRUE(*destination == old_file_ || *destination == new_file_)
            << "the destination holds " << destination->size() << " bytes of neither file";
        break;
      }
      case Member::kFileMove: {
        const std::string* source = content("f.bin");
        const std::string* destination = content("receiver/f.bin");
        if (source) {
          EXPECT_TRUE(*source == new_file_) << "the move's source is damaged";
        }
        ASSERT_TRUE(destination) << "the destination name is gone";
        EXPECT_TRUE(*destination == old_file_ || *destination == new_file_)
            << "the destination holds " << destination->size() << " bytes of neither file";
        if (!source) {
          EXPECT_TRUE(*destination == new_file_) << "the source went before its copy";
        }
        break;
      }
      case Member::kFolderCopy:
        for (const std::string& name : tree_names()) {
          const std::string* source = content("tree/" + name);
          const std::string* destination = content("receiver/tree/" + name);
          ASSERT_TRUE(source && *source == tree_file(name)) << name << " is damaged at the source";
          ASSERT_TRUE(destination) << "the replaced " << name << " is gone";
          EXPECT_TRUE(*destination == old_tree_file(name) || *destination == tree_file(name))
              << name << " at the destination holds " << destination->size()
              << " bytes of neither file";
        }
        break;
      case Member::kFolderMove:
        for (const std::string& name : tree_names()) {
          const std::string* source = content("tree/" + name);
          const std::string* destination = content("receiver/tree/" + name);
          if (source) {
            EXPECT_TRUE(*source == tree_file(name)) << name << " is damaged at the source";
          }
          if (destination) {
            EXPECT_TRUE(*destination == tree_file(name))
                << name
                << " is half written under its name at the destination: " << destination->size()
                << " bytes";
          }
          EXPECT_TRUE(source || destination) << name << " is lost";
        }
        break;
    }
  }

  static std::vector<std::string> tree_names() {
    return {"a.bin", "b.bin", "sub/c.bin", "sub/deep/d.bin"};
  }
  static std::string tree_file(const std::string& name) {
    return pattern_bytes(1 << 20, static_cast<char>('a' + name.size()));
  }
  static std::string old_tree_file(const std::string& name) {
    return pattern_bytes(300 << 10, static_cast<char>('A' + name.size()));
  }

  Scene scene_;
  std::string run_;
  const std::string new_file_ = pattern_bytes(4 << 20, 'n');
  const std::string old_file_ = pattern_bytes(1 << 20, 'o');
};

TEST_P(KilledHost, NeverLosesTheSourceNorLeavesAHalfWrittenFile) {
  // One run to completion gives the span over which the kills are spread.
  prepare(0);
  const Clock::duration whole = run_child(Clock::duration::max());
  check_disk();
  std::filesystem::remove_all(scene_.temp.at(run_));

  std::mt19937_64 random(std::random_device{}());
  // Half the kills land anywhere in the member's span, half early in it, where the copy
  // writes (the tail is mostly the sync).
  std::uniform_int_distribution<int64_t> anywhere(0, whole.count() * 3 / 2);
  std::uniform_int_distribution<int64_t> early(0, whole.count() / 8);
  const auto end = Clock::now() + kBudget;
  int runs = 0;
  for (int n = 1; n <= kMaxRuns && Clock::now() < end; ++n, ++runs) {
    const Clock::duration delay(n % 2 ? anywhere(random) : early(random));
    SCOPED_TRACE(
        "run " + std::to_string(n) + ", killed after " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
        " us");
    prepare(n);
    run_child(delay);
    check_disk();
    if (HasFatalFailure()) return;
    std::filesystem::remove_all(scene_.temp.at(run_));
  }
  RecordProperty("runs", runs);
  std::printf("%d runs, each killed at a random moment of %lld us\n", runs,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 3 / 2));
}

INSTANTIATE_TEST_SUITE_P(Members, KilledHost,
                         ::testing::Values(Member::kFileCopy, Member::kFileMove,
                                           Member::kFolderCopy, Member::kFolderMove),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace ostrel::testing
