// Links swapped into a tree while the tree clear is paused, by a host that runs at the clear's
// pumps or between the calls that handle one file. Whatever the clear then does, nothing
// outside the tree is read, changed or removed: an outside sentinel tree keeps its
// fingerprint, inotify sees no access to it at all, and no attribute value of an outside file
// reaches a write.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pump_hook.h"
#include "scene.h"

namespace ostrel::testing {
namespace {

// Reports every event in the watched folders and on their direct items: a listing, an open, a
// read, a change of content or attributes, a removal.
class Watch {
 public:
  Watch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Watch() {
    if (fd_ >= 0) close(fd_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  bool add(const std::string& folder) {
    return fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS) >= 0;
  }

  // The events since the last call, as "name: mask" lines.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (!(event->mask & IN_IGNORED))
          out.push_back(std::string(event->len ? event->name : ".") + ": 0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", event->mask);
            return std::string(hex);
          }());
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return out;
  }

 private:
  int fd_;
};

// Flags the outside files carry and no file inside the tree does: any of them in a write
// means that the clear read an outside file's attributes.
constexpr uint32_t kOutsideFlags = 0x25;  // system, read-only, archive
constexpr uint32_t kInsideFlags = 0x2;    // hidden: the clear still writes once per file

class LinkRace : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = "data/outside";
    scene_.temp.file(root + "/secret.txt", "outside, keep");
    scene_.temp.file(root + "/nested/deep.txt", "outside, deeper");
    for (const char* file : {"/secret.txt", "/nested/deep.txt"})
      if (!scene_.temp.set_stored_flags(root + file, kOutsideFlags))
        GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
    scene_.temp.set_read_only(root + "/secret.txt", true);
    outside_ = scene_.temp.at(root);
    sentinel_ = fingerprint(outside_);
    ASSERT_TRUE(watch_.add(outside_) && watch_.add(outside_ + "/nested"))
        << "inotify: " << std::strerror(errno);
  }

  // A fresh tree for run `n`: files before subfolders at every level, as the clear goes.
  std::string make_tree(int n) {
    const std::string tree = "data/runs/" + std::to_string(n) + "/tree";
    for (const char* file :
         {"/a.txt", "/b.txt", "/sub1/c.txt", "/sub1/inner/d.txt", "/sub2/e.txt"}) {
      scene_.temp.file(tree + file, "inside");
      scene_.temp.set_stored_flags(tree + file, kInsideFlags);
    }
    scene_.temp.folder("data/runs/" + std::to_string(n) + "/aside");
    scene_.put_FolderName(scene_.temp.at(tree));
    return scene_.temp.at(tree);
  }

  // Replaces the item at `path` with a link to `target`, the item itself moved aside.
  void swap_for_link(const std::string& path, const std::string& target, int n) {
    const std::string aside = scene_.temp.at("data/runs/" + std::to_string(n) + "/aside/") +
                              std::filesystem::path(path).filename().string();
    ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
  }

  void expect_outside_untouched(const std::vector<std::string>& calls_after_swap) {
    const std::vector<std::string> events = watch_.events();
    EXPECT_TRUE(events.empty()) << "the outside tree was reached: "
                                << ::testing::PrintToString(events);
    EXPECT_EQ(fingerprint(outside_), sentinel_) << "the outside tree changed";
    watch_.events();  // the fingerprint's own reads
    for (const std::string& call : calls_after_swap) {
      const CallText text = split_call(call);
      if (text.name == "File.put_Attributes") {
        EXPECT_EQ(std::stol(text.arguments.at(0)) & kOutsideFlags, 0)
            << call << " writes flags read from an outside file";
      }
    }
  }

  // Runs DelFolder and the tick; a failure may reach the host, nothing more is asked of it.
  std::vector<std::string> clear(size_t& calls_before_swap) {
    scene_.service.clear_calls();
    run_member([&] { scene_.control->DelFolder(); });
    run_member([&] { Inspect::Timer1_Timer(*scene_.control); });
    const std::vector<std::string> calls = scene_.service.calls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(calls_before_swap, calls.size())),
            calls.end()};
  }

  Scene scene_;
  Watch watch_;
  std::string outside_;
  TreePrint sentinel_;
};

TEST_F(LinkRace, SubfolderSwappedForALinkAtAPumpLeadsNowhereOutside) {
  int n = 0;
  const int pumps = 8;  // files and subfolders of the tree: the clear pumps once for each
  for (const char* folder : {"sub1", "sub1/inner", "sub2"}) {
    for (const std::string& target : {outside_, outside_ + "/nested"}) {
      for (int at_pump = 1; at_pump <= pumps; ++at_pump) {
        ++n;
        SCOPED_TRACE(std::string(folder) + " swapped for a link to " + target + " at pump " +
                     std::to_string(at_pump));
        const std::string tree = make_tree(n);
        size_t calls_before_swap = SIZE_MAX;
        PumpHook hook([&, seen = 0]() mutable {
          if (++seen != at_pump) return;
          calls_before_swap = scene_.service.calls().size();
          if (std::filesystem::is_directory(std::filesystem::symlink_status(tree + "/" + folder)))
            swap_for_link(tree + "/" + folder, target, n);
        });
        const std::vector<std::string> after = clear(calls_before_swap);
        expect_outside_untouched(after);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(LinkRace, FileSwappedForALinkBetweenGetFileAndDeleteFileLeadsNowhereOutside) {
  int n = 0;
  for (const char* file : {"a.txt", "sub1/c.txt", "sub1/inner/d.txt"}) {
    int swaps = 0;
    for (int moment = 1;; ++moment) {
      ++n;
      SCOPED_TRACE(std::string(file) + " swapped for a link before call " + std::to_string(moment) +
                   " after its GetFile");
      const std::string tree = make_tree(n);
      const std::string path = normal_path(tree + "/" + file);
      // Counts the calls on the file after its GetFile, up to its DeleteFile, and swaps the
      // file for a link to the outside file right before the chosen one.
      int seen = -1;
      bool swapped = false, deleted = false;
      size_t calls_before_swap = SIZE_MAX;
      scene_.service.before_call([&](const std::string& call) {
        const CallText text = split_call(call);
        const bool names_it = !text.arguments.empty() && normal_path(text.arguments[0]) == path;
        if (text.name == "GetFile" && names_it && seen < 0) {
          seen = 0;
          return;
        }
        if (seen < 0 || swapped || deleted) return;
        if (!text.name.starts_with("File.") && text.name != "DeleteFile") return;
        if (++seen == moment) {
          calls_before_swap = scene_.service.calls().size();
          swap_for_link(path, outside_ + "/secret.txt", n);
          swapped = true;
        }
        if (text.name == "DeleteFile") deleted = true;
      });
      const std::vector<std::string> after = clear(calls_before_swap);
      scene_.service.before_call({});
      ASSERT_GE(seen, 0) << "the clear never opened the file";
      expect_outside_untouched(after);
      if (HasFatalFailure()) return;
      if (!swapped) break;  // every moment up to the deletion is done
      ++swaps;
    }
    EXPECT_GT(swaps, 1) << file << " was never swapped between its GetFile and DeleteFile";
  }
}

// A name on disk may hold backslashes, which every path reads as separators. An item so named
// must not lead the clear to another item: up and out with "..", or through a link.
TEST_F(LinkRace, NamesThatReadAsPathsLeadNowhereOutside) {
  const std::string tree = make_tree(0);
  // runs/0/tree/<name> with ".." three times is data/, where outside/ lives; runs/0/via is a
  // link to it, beside the tree, so the clear never removes it first.
  scene_.temp.file("data/runs/0/tree/..\\..\\..\\outside\\secret.txt", "inside");
  scene_.temp.file("data/runs/0/tree/sub1/..\\..\\..\\..\\outside\\nested\\deep.txt", "inside");
  scene_.temp.symlink(outside_, "data/runs/0/via");
  scene_.temp.file("data/runs/0/tree/..\\via\\secret.txt", "inside");
  size_t from_start = 0;
  const std::vector<std::string> calls = clear(from_start);
  expect_outside_untouched(calls);
  EXPECT_TRUE(scene_.temp.exists("data/runs/0/via")) << "the link beside the tree went";
}

}  // namespace
}  // namespace ostrel::testing
