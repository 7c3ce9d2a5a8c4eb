// DelFolder and the tree clear on real fixtures: the order of the service calls, the pump
// before each file and subfolder, the timer armed at the end of each level, failures that end
// the clear, and host handlers that act during the pumps.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <memory>

#include "operations_fixture.h"
#include "pump_hook.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class TreeClearTest : public OperationsTest {
 protected:
  // Writes every service call and every pump into one log, paths relative, and counts how
  // often the timer was armed: it is looked at (and disarmed again) before each call and
  // each pump, and once more by armed_at_end(). No pump or call lies between the arming at
  // the end of a level and the next call, so every arming is seen.
  void watch() {
    service.before_call([this](const std::string& call) {
      count_arming();
      if (is_service_call(call)) log.push_back(relative(call));
    });
    pump_ = std::make_unique<PumpHook>([this] {
      count_arming();
      log.push_back("pump");
      if (on_pump) on_pump();
    });
  }
  int armed_at_end() {
    count_arming();
    return arms;
  }
  int pumps() const { return pump_ ? pump_->pumps() : 0; }

  forms::Timer& timer() { return Inspect::Timer1(*control); }
  std::vector<std::string> emptied() {
    std::vector<std::string> out;
    for (const com::Bstr& path : Inspect::emptied_folders(*control))
      out.push_back(relative(path.utf8()));
    return out;
  }

  std::vector<std::string> log;
  std::function<void()> on_pump;
  int arms = 0;

 private:
  static bool is_service_call(const std::string& call) {
    for (const char* name :
         {"FolderExists(", "GetFolder(", "GetFile(", "DeleteFile(", "DeleteFolder("})
      if (call.starts_with(name)) return true;
    return false;
  }
  void count_arming() {
    if (!timer().Enabled()) return;
    ++arms;
    timer().set_Enabled(false);
  }
  std::unique_ptr<PumpHook> pump_;
};

// The tree: three files, two subfolders of one file each.
TEST_F(TreeClearTest, ClearsFilesFirstThenEachSubfolderDepthFirstPumpingBeforeEachItem) {
  for (const char* file : {"t/f1", "t/f2", "t/f3", "t/A/a", "t/B/b"}) temp.file(file, "x");
  set_folder(temp.at("t"));
  watch();

  EXPECT_TRUE(control->DelFolder().is_empty());

  EXPECT_EQ(pumps(), 7);
  EXPECT_EQ(armed_at_end(), 3);
  // The service yields its items in directory order; take that order from the log.
  ASSERT_EQ(log.size(), 23u);
  EXPECT_THAT(
      (std::vector{log[3], log[6], log[9]}),
      UnorderedElementsAre("GetFile(" + served("t/f1") + ")", "GetFile(" + served("t/f2") + ")",
                           "GetFile(" + served("t/f3") + ")"));
  std::vector<std::string> expected = {"FolderExists(~/t)", "GetFolder(~/t)"};
  for (size_t at : {3, 6, 9}) {
    const std::string file = log[at].substr(8, log[at].size() - 9);
    expected.insert(expected.end(),
                    {"pump", "GetFile(" + file + ")", "DeleteFile(" + file + ", False)"});
  }
  const std::string first = log[12] == "GetFolder(" + served("t/A") + ")" ? "A" : "B";
  for (const std::string& sub : {first, std::string(first == "A" ? "B" : "A")}) {
    const std::string folder = served("t/" + sub);
    const std::string file = folder + "\\" + (sub == "A" ? "a" : "b");
    expected.insert(expected.end(),
                    {"pump", "GetFolder(" + folder + ")", "pump", "GetFile(" + file + ")",
                     "DeleteFile(" + file + ", False)", "DeleteFolder(" + folder + ", False)"});
  }
  EXPECT_EQ(log, expected);
  // The root stays, empty, for the tick.
  EXPECT_TRUE(temp.exists("t"));
  EXPECT_FALSE(temp.exists("t/A"));
  EXPECT_THAT(emptied(), ElementsAre("~/t"));
}

TEST_F(TreeClearTest, EveryProtectedFileLosesItsFlagsBeforeItsDeletionAtEveryDepth) {
  struct Protected {
    const char* path;
    uint32_t stored;  // 0: none stored
    bool read_only;
    size_t writes;  // one per protective flag that the service reports
  };
  const Protected files[] = {{"t/p1", 4 | 2, true, 3},
                             {"t/A/p2", 2 | 32, false, 2},
                             {"t/A/B/p3", 4, true, 2},
                             {"t/A/B/.dot", 0, false, 1}};  // hidden by its name
  std::map<std::string, size_t> expected;
  for (const Protected& f : files) {
    temp.file(f.path, "x");
    if (f.stored) temp.set_stored_flags(f.path, f.stored);
    if (f.read_only) temp.set_read_only(f.path, true);
    expected[served(f.path)] = f.writes;
  }
  set_folder(temp.at("t"));

  control->DelFolder();

  for (const Protected& f : files) {
    EXPECT_FALSE(temp.exists(f.path)) << f.path;
  }
  EXPECT_FALSE(temp.exists("t/A"));
  // Each file's writes come between its GetFile and its DeleteFile, force off.
  std::map<std::string, size_t> writes;
  std::string open;
  for (const std::string& recorded : service.calls()) {
    const std::string call = relative(recorded);
    if (call.starts_with("GetFile(")) open = call.substr(8, call.size() - 9);
    if (call.starts_with("File.put_Attributes(")) {
      ASSERT_FALSE(open.empty()) << call;
      ++writes[open];
    }
    if (call.starts_with("DeleteFile(")) {
      EXPECT_EQ(call, "DeleteFile(" + open + ", False)");
      open.clear();
    }
    if (call.starts_with("DeleteFolder(")) {
      EXPECT_TRUE(call.ends_with(", False)")) << call;
    }
  }
  EXPECT_EQ(writes, expected);
}

TEST_F(TreeClearTest, ARefusedSubfolderRemovalEndsTheClearAndReachesTheHost) {
  for (const char* file : {"t/f", "t/A/f", "t/B/f", "t/C/f"}) temp.file(file, "x");
  set_folder(temp.at("t"));
  service.fail(CallFailure("DeleteFolder").occurrence(1));
  watch();

  EXPECT_TRUE(fails_with([&] { control->DelFolder(); }, CTL_E_PERMISSIONDENIED));

  // The first subfolder was emptied and stays; the ones after it are untouched.
  const std::vector<std::string> opened = calls_named({"GetFolder"});
  ASSERT_EQ(opened.size(), 2u);
  const std::string first = std::string("t/") + opened[1][opened[1].size() - 2];
  EXPECT_FALSE(temp.exists("t/f"));
  EXPECT_TRUE(temp.exists(first));
  EXPECT_FALSE(temp.exists(first + "/f"));
  for (const std::string sub : {"t/A", "t/B", "t/C"})
    if (sub != first) {
      EXPECT_TRUE(temp.exists(sub + "/f")) << sub;
    }
  // Only the first subfolder's level finished; the failed clear records nothing, so the
  // tick that its arming brings removes nothing.
  EXPECT_EQ(armed_at_end(), 1);
  EXPECT_THAT(emptied(), IsEmpty());
  service.clear_calls();
  Inspect::Timer1_Timer(*control);
  EXPECT_THAT(service.calls(), IsEmpty());
  EXPECT_TRUE(temp.exists("t"));
}

TEST_F(TreeClearTest, AFailureBeforeAnyLevelFinishedLeavesTheTimerDisarmed) {
  temp.file("t/f1", "x");
  temp.file("t/f2", "x");
  set_folder(temp.at("t"));
  service.fail(CallFailure("DeleteFile").occurrence(2));

  EXPECT_TRUE(fails_with([&] { control->DelFolder(); }, CTL_E_PERMISSIONDENIED));

  EXPECT_FALSE(timer().Enabled());
  EXPECT_EQ(service.count("DeleteFile"), 2u);  // the first deletion stays done
}

TEST_F(TreeClearTest, NoFolderNoClear) {
  temp.file("file.txt", "x");
  for (const std::string& path : {std::string(), temp.at("missing"), temp.at("file.txt")}) {
    SCOPED_TRACE(path);
    set_folder(path);
    service.clear_calls();

    EXPECT_TRUE(control->DelFolder().is_empty());

    EXPECT_THAT(calls_named({"FolderExists", "GetFolder", "DeleteFile"}),
                ElementsAre(relative("FolderExists(" + path + ")")));
    EXPECT_FALSE(timer().Enabled());
  }
  EXPECT_TRUE(temp.exists("file.txt"));
  EXPECT_THAT(site->messages, IsEmpty());
}

// The tick on the thread's own loop: the root stays, and FolderExist says so, until the
// interval has run out.
TEST_F(TreeClearTest, TheRootGoesAtTheTickOneIntervalLater) {
  temp.file("t/f", "x");
  set_folder(temp.at("t"));
  const auto start = forms::EventLoop::Clock::now();

  control->DelFolder();

  EXPECT_TRUE(timer().Enabled());
  EXPECT_EQ(control->FolderExist().raw().boolVal, VARIANT_TRUE);
  ASSERT_TRUE(forms::EventLoop::current().run_until_idle(std::chrono::seconds(5)));
  EXPECT_GE(forms::EventLoop::Clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_FALSE(temp.exists("t"));
  EXPECT_FALSE(timer().Enabled());
  EXPECT_THAT(emptied(), IsEmpty());
}

// Host handlers that run during the pumps. The tick removes the folders whose clears
// completed, under the paths those clears were given.
TEST_F(TreeClearTest, AHandlerChangingFolderNameDoesNotRedirectTheTick) {
  temp.file("t/f1", "x");
  temp.file("t/f2", "x");
  temp.folder("other");
  set_folder(temp.at("t"));
  on_pump = [&] { set_folder(temp.at("other")); };
  watch();

  control->DelFolder();
  on_pump = nullptr;
  Inspect::Timer1_Timer(*control);

  EXPECT_FALSE(temp.exists("t"));
  EXPECT_TRUE(temp.exists("other"));
}

TEST_F(TreeClearTest, AHandlerCallingOtherMembersReplacesTheSharedFieldsWithoutHarm) {
  for (const char* file : {"t/f1", "t/f2", "t/A/a", "t/A/B/b"}) temp.file(file, "x");
  temp.file("keep/k.txt", "keep");
  temp.set_stored_flags("keep/k.txt", 2);
  set_file(temp.at("keep/k.txt"));
  set_folder(temp.at("t"));
  on_pump = [&] {
    EXPECT_EQ(control->FileExist().raw().boolVal, VARIANT_TRUE);
    EXPECT_EQ(control->FolderExist().raw().boolVal, VARIANT_TRUE);
    control->FileAttributesNumber();
  };
  watch();

  EXPECT_TRUE(control->DelFolder().is_empty());

  EXPECT_EQ(pumps(), 6);
  EXPECT_FALSE(temp.exists("t/A"));
  EXPECT_FALSE(temp.exists("t/f1"));
  EXPECT_EQ(temp.read("keep/k.txt"), "keep");
  EXPECT_EQ(attributes_of(temp.at("keep/k.txt")), 2);
}

// A second DelFolder started by a handler runs whole inside the first one's pump; each
// completed clear records its root and one tick removes both.
TEST_F(TreeClearTest, ASecondDelFolderDuringAPumpClearsItsTreeAndTheTickRemovesBoth) {
  for (const char* file : {"t/f1", "t/A/a", "u/g1", "u/B/b"}) temp.file(file, "x");
  temp.file("outside.txt", "keep");
  set_folder(temp.at("t"));
  bool started = false;
  on_pump = [&] {
    if (started) return;
    started = true;
    set_folder(temp.at("u"));
    control->DelFolder();
  };
  watch();

  control->DelFolder();

  EXPECT_FALSE(temp.exists("t/A"));
  EXPECT_FALSE(temp.exists("u/B"));
  EXPECT_THAT(emptied(), ElementsAre("~/u", "~/t"));
  on_pump = nullptr;
  Inspect::Timer1_Timer(*control);
  EXPECT_FALSE(temp.exists("t"));
  EXPECT_FALSE(temp.exists("u"));
  EXPECT_EQ(temp.read("outside.txt"), "keep");
  EXPECT_FALSE(timer().Enabled());
}

// The inner clear empties a subfolder that the outer one has yet to reach: the outer clear
// finds it empty, removes it, and the tick drops the inner root that is gone by then.
TEST_F(TreeClearTest, ASecondDelFolderOnASubfolderOfTheSameTreeOverlapsHarmlessly) {
  for (const char* file : {"t/f1", "t/A/a1", "t/A/a2", "t/A/C/c"}) temp.file(file, "x");
  set_folder(temp.at("t"));
  bool started = false;
  on_pump = [&] {
    if (started) return;
    started = true;
    set_folder(temp.at("t/A"));
    control->DelFolder();
  };
  watch();

  EXPECT_NO_THROW(control->DelFolder());

  EXPECT_FALSE(temp.exists("t/A"));
  EXPECT_THAT(emptied(), ElementsAre("~/t/A", "~/t"));
  on_pump = nullptr;
  Inspect::Timer1_Timer(*control);
  EXPECT_FALSE(temp.exists("t"));
}

}  // namespace
}  // namespace ostrel::testing
