// Every service call that a changing member makes, failed in turn on a real fixture.
//
// For each member the clean run gives the number of calls N; then for every k from 1 to N a
// fresh fixture runs the member with the k-th call failing. After each run:
//   - the regime: the failure reaches the host exactly when the failed call lies before the
//     member's skipping stretch, with the injected code and description, and no message box;
//   - nothing is undone: the disk holds what the calls that succeeded did (flags written,
//     items removed, copies made), replayed from the double's record, and nothing else;
//   - no data is lost: every file of the fixture is still whole at its place, or whole at the
//     destination of a copy that succeeded; a replaced destination is the old file or the new.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/core/service_calls.h"
#include "scene.h"

namespace ostrel::testing {
namespace {

constexpr HRESULT kInjected = CTL_E_PATHFILEACCESSERROR;
constexpr char16_t kInjectedText[] = u"Path/File access error";

// What one member needs: its fixture, how to call it, and from which call on it skips.
struct MemberCase {
  std::string name;
  std::function<void(Scene&)> prepare;
  std::function<void(control::Quorvane&)> run;
  // The member's skipping stretch begins at the first call of one of these names.
  std::set<std::string> skipping_from;
  bool tick = false;   // the timer's tick follows the member, as the host's loop raises it
  bool moves = false;  // it removes what it copied: every file must survive somewhere
};

std::string base_name(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// What the calls that went through did to the disk, read back from the record.
struct Replay {
  std::map<std::string, LONG> attributes;     // last value written, by file
  std::set<std::string> removed;              // files and folders
  std::map<std::string, std::string> copies;  // destination item -> source item
};

Replay replay(const std::vector<std::string>& calls, size_t failed) {
  Replay out;
  std::string current_file;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (i == failed) continue;
    const CallText call = split_call(calls[i]);
    if (call.name == "GetFile") current_file = normal_path(call.arguments.at(0));
    if (call.name == "File.put_Attributes")
      out.attributes[current_file] = std::stol(call.arguments.at(0));
    if (call.name == "DeleteFile" || call.name == "DeleteFolder")
      out.removed.insert(normal_path(call.arguments.at(0)));
    if (call.name == "CopyFile" || call.name == "CopyFolder") {
      const std::string source = normal_path(call.arguments.at(0));
      out.copies[normal_path(call.arguments.at(1)) + "/" + base_name(source)] = source;
    }
  }
  return out;
}

// `call` with the fixture's folder written as "~", so runs on different fixtures compare.
std::string relative_call(std::string call, const std::string& root) {
  std::string windows = "C:" + root;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  for (const std::string& spelling : {"C:" + root, windows, root})
    for (size_t at = call.find(spelling); at != std::string::npos; at = call.find(spelling, at))
      call.replace(at, spelling.size(), "~");
  return call;
}

bool under(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

void PrintTo(const MemberCase& member, std::ostream* out) {
  *out << member.name;
}

class FaultInjection : public ::testing::TestWithParam<MemberCase> {
 protected:
  // The disk after the run against the fixture before it and the record's replay.
  void check_disk(Scene& scene, const TreePrint& before, const Replay& done, bool moves) {
    const std::string root = scene.temp.at("data");
    const TreePrint after = fingerprint(root);
    auto full = [&](const std::string& relative) { return normal_path(root + "/" + relative); };
    auto removed = [&](const std::string& path) {
      return std::any_of(done.removed.begin(), done.removed.end(),
                         [&](const std::string& r) { return under(path, r); });
    };
    // The copy that produced `path`, and the source item it copies.
    auto copied_from = [&](const std::string& path) -> std::string {
      for (const auto& [destination, source] : done.copies)
        if (under(path, destination)) return source + path.substr(destination.size());
      return {};
    };
    auto relative = [&](const std::string& path) { return path.substr(root.size() + 1); };

    for (const auto& [name, item] : before) {
      const std::string path = full(name);
      const auto now = after.find(name);
      if (removed(path)) {
        EXPECT_EQ(now, after.end()) << path << " was removed by a call that succeeded";
        continue;
      }
      ASSERT_NE(now, after.end()) << path << " is gone, but no call that succeeded removed it";
      EXPECT_EQ(now->second.kind, item.kind) << path;
      const std::string source = copied_from(path);
      if (!source.empty() && item.kind == 'f') {
        // A replaced destination: the old file or the new one, nothing in between.
        EXPECT_TRUE(now->second.content == item.content ||
                    now->second.content == before.at(relative(source)).content)
            << path << " is neither the old file nor the new one";
        continue;
      }
      EXPECT_EQ(now->second.content, item.content) << path << " changed";
      if (!done.attributes.contains(path) && source.empty()) {
        EXPECT_EQ(now->second.mode, item.mode) << path << ": flags changed without a write";
        EXPECT_EQ(now->second.stored_flags, item.stored_flags)
            << path << ": flags changed without a write";
      }
    }
    for (const auto& [name, item] : after) {
      if (before.contains(name)) continue;
      const std::string path = full(name);
      const std::string source = copied_from(path);
      ASSERT_FALSE(source.empty()) << path << " appeared without a copy that succeeded";
      const auto original = before.find(relative(source));
      ASSERT_NE(original, before.end()) << path;
      EXPECT_EQ(item.kind, original->second.kind) << path;
      EXPECT_EQ(item.content, original->second.content) << path << " is not a whole copy";
    }
    // A move loses no file: each is where it was, or whole at the copy's destination.
    for (const auto& [name, item] : before) {
      if (!moves || item.kind != 'f' || after.contains(name)) continue;
      bool kept = false;
      for (const auto& [destination, source] : done.copies) {
        const std::string path = full(name);
        if (!under(path, source)) continue;
        const std::string copy = destination + path.substr(source.size());
        const auto there = after.find(relative(copy));
        kept = kept || (there != after.end() && there->second.content == item.content);
      }
      EXPECT_TRUE(kept) << full(name) << " is lost: removed, and no whole copy of it exists";
    }
    // Flags written by calls that succeeded stay as written.
    com::ComPtr<fs::IFileSystem> own = scene.service.make_service();
    for (const auto& [path, value] : done.attributes) {
      if (!after.contains(relative(path))) continue;
      const LONG now =
          control::calls::Attributes(*control::calls::GetFile(*own, com::Bstr::from_utf8(path)));
      EXPECT_EQ(now, value) << path << ": the flags written were undone";
    }
  }

  // The member's calls and the tick's, counted apart.
  struct Record {
    std::vector<std::string> calls;
    size_t member_calls = 0;
    HostOutcome outcome;
  };

  Record run(const MemberCase& member, Scene& scene, int failing_call) {
    scene.service.clear_calls();
    if (failing_call > 0) scene.service.fail_call_number(failing_call, kInjected, kInjectedText);
    Record record;
    record.outcome = run_member([&] { member.run(*scene.control); });
    record.member_calls = scene.service.calls().size();
    if (member.tick) {
      // The tick has no caller: whatever fails in it stays inside it.
      EXPECT_NO_THROW(Inspect::Timer1_Timer(*scene.control));
    }
    record.calls = scene.service.calls();
    return record;
  }

  static std::vector<std::string> relative_calls(const Record& record, const Scene& scene) {
    std::vector<std::string> out;
    for (const std::string& call : record.calls)
      out.push_back(relative_call(call, scene.temp.path()));
    return out;
  }
};

TEST_P(FaultInjection, EveryFailingCallFollowsTheRegimeAndLosesNothing) {
  const MemberCase& member = GetParam();
  size_t total = 0;
  size_t member_calls = 0;
  size_t skipping_at = SIZE_MAX;  // 1-based position of the first skipped call
  std::vector<std::string> clean;
  {
    Scene scene;
    member.prepare(scene);
    const Record record = run(member, scene, 0);
    ASSERT_FALSE(record.outcome.failed) << "the clean run fails";
    clean = relative_calls(record, scene);
    total = clean.size();
    member_calls = record.member_calls;
    for (size_t i = 0; i < clean.size() && skipping_at == SIZE_MAX; ++i)
      if (member.skipping_from.contains(split_call(clean[i]).name)) skipping_at = i + 1;
    ASSERT_GT(total, 0u);
  }

  for (size_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k) + " of " + std::to_string(total) + ": " +
                 clean[k - 1]);
    Scene scene;
    member.prepare(scene);
    const TreePrint before = fingerprint(scene.temp.at("data"));
    const Record record = run(member, scene, static_cast<int>(k));
    ASSERT_GE(record.calls.size(), k);
    ASSERT_EQ(relative_call(record.calls[k - 1], scene.temp.path()), clean[k - 1])
        << "the runs part before the failing call";

    const bool reaches_host = k <= member_calls && k < skipping_at;
    EXPECT_EQ(record.outcome.failed, reaches_host);
    if (record.outcome.failed) {
      EXPECT_EQ(record.outcome.code, kInjected);
      EXPECT_EQ(record.outcome.description, kInjectedText);
      EXPECT_EQ(record.member_calls, k) << "the member went on after a failure it reported";
    }
    EXPECT_TRUE(scene.site->messages.empty());
    check_disk(scene, before, replay(record.calls, k - 1), member.moves);
  }
}

// The fixture: data/ holds everything the members touch.
void protect(Scene& scene, const std::string& relative, uint32_t flags) {
  ASSERT_TRUE(scene.temp.set_stored_flags(relative, flags))
      << "the test folder's file system keeps no user extended attributes";
  if (flags & 1) scene.temp.set_read_only(relative, true);
}

std::function<void(Scene&)> one_file(uint32_t flags) {
  return [flags](Scene& scene) {
    scene.put_FileName(scene.temp.file("data/f.txt", pattern_bytes(3000, 'a')));
    protect(scene, "data/f.txt", flags);
  };
}

// A file and a receiver folder that already holds an older file of the same name.
std::function<void(Scene&)> file_and_receiver(uint32_t flags, bool move) {
  return [flags, move](Scene& scene) {
    scene.put_FileName(scene.temp.file("data/f.txt", pattern_bytes(5000, 'n')));
    protect(scene, "data/f.txt", flags);
    scene.temp.file("data/receiver/f.txt", pattern_bytes(7000, 'o'));
    const std::string receiver = scene.temp.at("data/receiver");
    move ? scene.put_FileMoveReceiver(receiver) : scene.put_FileCopyReceiver(receiver);
  };
}

// Protected files at several depths, a nested folder and an empty one.
void tree(Scene& scene, const std::string& at) {
  scene.temp.file(at + "/a.txt", pattern_bytes(100, 'a'));
  protect(scene, at + "/a.txt", 39);
  scene.temp.file(at + "/b.txt", pattern_bytes(200, 'b'));
  scene.temp.file(at + "/sub1/c.txt", pattern_bytes(300, 'c'));
  protect(scene, at + "/sub1/c.txt", 7);
  scene.temp.file(at + "/sub1/deep/d.txt", pattern_bytes(400, 'd'));
  scene.temp.folder(at + "/sub2");
  scene.put_FolderName(scene.temp.at(at));
}

std::function<void(Scene&)> tree_and_receiver(bool move) {
  return [move](Scene& scene) {
    tree(scene, "data/tree");
    // An older copy already there: the copy merges into it and replaces its files.
    scene.temp.file("data/receiver/tree/b.txt", pattern_bytes(250, 'B'));
    const std::string receiver = scene.temp.at("data/receiver");
    move ? scene.put_FolderMoveReceiver(receiver) : scene.put_FolderCopyReceiver(receiver);
  };
}

using Q = control::Quorvane;
const std::set<std::string> kUnguarded = {};

MemberCase attribute_case(std::string name, com::Variant (Q::*member)(), uint32_t flags) {
  return {std::move(name), one_file(flags), [member](Q& q) { (q.*member)(); }, kUnguarded};
}

std::vector<MemberCase> member_cases() {
  return {
      attribute_case("DelAttributesAll", &Q::DelAttributesAll, 39),
      attribute_case("InstallAttributesArchive", &Q::InstallAttributesArchive, 0),
      attribute_case("InstallAttributesReadonly", &Q::InstallAttributesReadonly, 0),
      attribute_case("InstallAttributesHidden", &Q::InstallAttributesHidden, 0),
      attribute_case("InstallAttributesSystem", &Q::InstallAttributesSystem, 0),
      attribute_case("DelAttributesArchive", &Q::DelAttributesArchive, 39),
      attribute_case("DelAttributesReadonly", &Q::DelAttributesReadonly, 39),
      attribute_case("DelAttributesHidden", &Q::DelAttributesHidden, 39),
      attribute_case("DelAttributesSystem", &Q::DelAttributesSystem, 39),
      {"DelFile", one_file(39), [](Q& q) { q.DelFile(); }, {"DeleteFile"}},
      {"FileCopy", file_and_receiver(0, false), [](Q& q) { q.FileCopy(); }, {"CopyFile"}},
      {"FileMove",
       file_and_receiver(39, true),
       [](Q& q) { q.FileMove(); },
       {"CopyFile"},
       /*tick=*/false,
       /*moves=*/true},
      {"DelFolder", [](Scene& s) { tree(s, "data/tree"); }, [](Q& q) { q.DelFolder(); }, kUnguarded,
       /*tick=*/true},
      {"FolderCopy", tree_and_receiver(false), [](Q& q) { q.FolderCopy(); }, {"CopyFolder"}},
      {"FolderMove",
       tree_and_receiver(true),
       [](Q& q) { q.FolderMove(); },
       {"CopyFolder"},
       /*tick=*/true,
       /*moves=*/true},
  };
}

INSTANTIATE_TEST_SUITE_P(Members, FaultInjection, ::testing::ValuesIn(member_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::testing
