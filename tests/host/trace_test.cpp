// OSTREL_TRACE: what a traced run writes to standard error, and that a run without it writes
// nothing there and does the same.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

using Lines = std::vector<std::string>;
using ::testing::Contains;
using ::testing::HasSubstr;

class HostTrace : public HostTest {
 protected:
  void SetUp() override { make_tree(); }

  // tree/a.txt and tree/sub/b.txt in the test's folder, which the runs take as their working
  // folder, so that FolderName "tree" names it.
  void make_tree() const {
    make_folder(folder_ / "tree");
    make_folder(folder_ / "tree/sub");
    write_file(folder_ / "tree/a.txt", "a");
    write_file(folder_ / "tree/sub/b.txt", "b");
  }

  Outcome run_traced(const std::optional<std::string>& channels,
                     const std::vector<std::string>& steps) const {
    Launch launch;
    launch.directory = folder_.path();
    launch.environment["OSTREL_TRACE"] = channels;
    return ostrel(steps, launch);
  }

  // A path of the test's folder as the service hands it out, under the default drive C:=/.
  std::string shown(const std::string& relative) const {
    std::string path = "C:" + std::filesystem::canonical(folder_.path()).string() + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
};

Lines lines_of(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(HostTrace, ATracedDelFolderWritesTheServiceCallsInOrderAndAnUntracedOneNothing) {
  const Outcome untraced = run_traced(std::nullopt, {"FolderName=tree", "DelFolder"});
  ASSERT_EQ(untraced.status, 0) << untraced.err;
  EXPECT_EQ(untraced.err, "");
  ASSERT_FALSE(exists(folder_ / "tree"));

  make_tree();
  const Outcome traced = run_traced("service", {"FolderName=tree", "DelFolder"});
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.out, untraced.out);
  EXPECT_FALSE(exists(folder_ / "tree"));

  // Every line is one call of the service with its status; the calls of the service object
  // itself, with their paths, tell the clear's order: the files of a level before its
  // subfolders, each subfolder emptied before it is removed, the folder itself at the tick.
  const std::regex call(R"re(ostrel\[service\] ([A-Za-z]+\.)?([A-Za-z_]+)\((.*)\) = 0x00000000)re");
  Lines service_object_calls;
  for (const std::string& line : lines_of(traced.err)) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, call)) << line;
    if (parts[1].length() == 0)
      service_object_calls.push_back(parts[2].str() + "(" + parts[3].str() + ")");
  }
  const std::string a = shown("tree/a.txt"), b = shown("tree/sub/b.txt"), sub = shown("tree/sub");
  EXPECT_EQ(service_object_calls, (Lines{
                                      R"(FolderExists("tree"))",
                                      R"(GetFolder("tree"))",
                                      "GetFile(\"" + a + "\")",
                                      "DeleteFile(\"" + a + "\", force=False)",
                                      "GetFolder(\"" + sub + "\")",
                                      "GetFile(\"" + b + "\")",
                                      "DeleteFile(\"" + b + "\", force=False)",
                                      "DeleteFolder(\"" + sub + "\", force=False)",
                                      R"(GetFolder("tree"))",
                                      R"(DeleteFolder("tree", force=False))",
                                  }))
      << traced.err;
  // The objects' own calls name their paths too: the file's flags are read before it goes.
  EXPECT_THAT(traced.err, HasSubstr("ostrel[service] File.get_Attributes(\"" + a + "\") = "));
}

TEST_F(HostTrace, AllTracesEveryChannelShowsTextsAsTheHostDoesAndNamesAnUnknownChannelOnce) {
  // A registry of the test's own, so that its write and its first read are traced too.
  Launch launch;
  launch.directory = folder_.path();
  launch.environment["OSTREL_TRACE"] = "all, no\x1bsuch";
  const std::string registry = folder_ / "own.reg";
  const Outcome registered =
      run_ostrel(registry, {"register", scripting_library(), control_library()}, launch);
  ASSERT_EQ(registered.status, 0) << registered.err;
  EXPECT_THAT(
      lines_of(registered.err),
      Contains(::testing::MatchesRegex(R"(ostrel\[registry\] wrote .*/own\.reg \([0-9]+ keys\))")));

  const Outcome run =
      run_ostrel(registry, {"FileName=x\ny", "FolderName=tree", "DelFolder"}, launch);
  ASSERT_EQ(run.status, 0) << run.err;
  const Lines err = lines_of(run.err);
  const std::string unknown =
      "ostrel: OSTREL_TRACE: unknown channel 'no<U+001B>such'; known: registry, creation, "
      "dispatch, service, loop, all";
  EXPECT_EQ(std::count(err.begin(), err.end(), unknown), 1) << run.err;
  EXPECT_EQ(err.front(), unknown);
  for (const char* channel : {"registry", "creation", "dispatch", "service", "loop"})
    EXPECT_THAT(run.err, HasSubstr(std::string("\nostrel[") + channel + "] ")) << channel;
  const Lines expected_lines = {
      "ostrel[creation] loaded " + control_library(),
      "ostrel[creation] created {F8145379-1E4C-4768-AA37-3DC0811FE65B} (Ostrel.Quorvane) = "
      "0x00000000",
      "ostrel[dispatch] Invoke put FileName(\"x<U+000A>y\") done",
      "ostrel[dispatch] Invoke DelFolder() = Empty",
      "ostrel[loop] timer 1 armed 1000 ms",
      "ostrel[loop] timer 1 fired",
      "ostrel[loop] timer 1 disarmed",
  };
  for (const std::string& expected : expected_lines)
    EXPECT_THAT(err, Contains(expected)) << run.err;
}

}  // namespace
}  // namespace ostrel::host::testing
