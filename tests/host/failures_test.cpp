// What goes wrong, and how the host says so: failing steps (the run goes on), failures that
// stop the run, usage errors, and the message box when no terminal is there to show it.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

using Lines = std::vector<std::string>;

class HostFailures : public HostTest {};

TEST_F(HostFailures, AFailingStepIsReportedAndTheRunGoesOn) {
  write_file(folder_ / "a.txt", "a");
  const Outcome run = ostrel_json({"NoSuchMember", "FileExist=1", "NoSuchProperty=1",
                                   "FileName=" + folder_ / "a.txt", "FileExist"});
  EXPECT_EQ(run.status, 1);
  const Lines lines = run.lines();
  ASSERT_EQ(lines.size(), 6u) << run.out;
  const std::regex unknown_name(
      R"(\{"call":"NoSuchMember","error":\{"hresult":"0x80020006","description":"[^"]+","source":"[^"]*"\}\})");
  EXPECT_TRUE(std::regex_match(lines[0], unknown_name)) << lines[0];
  // A put on a method fails with the dispatch status before any member runs, and says why.
  const std::regex put_on_method(
      R"(\{"put":"FileExist","value":"1","error":\{"hresult":"0x80020003","description":"[^"]+","source":"[^"]*","hint":"FileExist is a method and has no put"\}\})");
  EXPECT_TRUE(std::regex_match(lines[1], put_on_method)) << lines[1];
  EXPECT_NE(lines[2].find(R"("hresult":"0x80020006")"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[5], R"({"call":"FileExist","result":{"type":"Boolean","value":true}})");
}

TEST_F(HostFailures, AMemberFailureCarriesItsCodeDescriptionAndSource) {
  // As root the kernel refuses nothing, but the service refuses to remove a read-only folder
  // with force off, so the clear fails on the subfolder.
  const std::string tree = folder_ / "tree";
  make_folder(tree);
  make_folder(tree + "/locked");
  ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
  const Outcome json_run = ostrel_json({"FolderName=" + tree, "DelFolder"});
  EXPECT_EQ(json_run.status, 1);
  ASSERT_EQ(json_run.lines().size(), 3u) << json_run.out;
  const std::regex failure(
      R"(\{"call":"DelFolder","error":\{"hresult":"0x800A0046","code":70,"description":"Permission denied","source":"[^"]+"\}\})");
  EXPECT_TRUE(std::regex_match(json_run.lines()[2], failure)) << json_run.lines()[2];
  EXPECT_TRUE(exists(tree + "/locked"));

  const Outcome text_run = ostrel({"FolderName=" + tree, "DelFolder"});
  EXPECT_EQ(text_run.status, 1);
  ASSERT_EQ(text_run.lines().size(), 3u) << text_run.out;
  EXPECT_EQ(text_run.lines()[2], "DelFolder failed: 0x800A0046 Permission denied");
}

// Run inside a folder, "C:." is that folder; run outside the drive, it is the drive's root,
// which is never cleared nor moved. C: is mapped to a temporary folder, so nothing else is in
// reach whatever happens.
TEST_F(HostFailures, ADrivesRootIsNeverClearedNorMovedAndDotIsTheWorkingFolder) {
  const std::string base = std::filesystem::canonical(folder_.path());  // as getcwd reads it
  const std::string drive = base + "/drive";
  for (const std::string& made : {drive, drive + "/work", base + "/r"}) make_folder(made);
  write_file(drive + "/keep.txt", "kept");
  write_file(drive + "/work/w.txt", "w");
  Launch outside;
  outside.environment["OSTREL_DRIVES"] = "C:=" + drive;
  outside.directory = base;
  const Outcome refused = ostrel(
      {"FolderName=C:.", "DelFolder", "FolderMoveReceiver=" + base + "/r", "FolderMove"}, outside);
  EXPECT_EQ(refused.status, 1);
  for (const char* failed : {"DelFolder failed: 0x800A0046 Permission denied",
                             "FolderMove failed: 0x800A0046 Permission denied"})
    EXPECT_THAT(refused.lines(), ::testing::Contains(failed)) << refused.out;
  EXPECT_EQ(read_file(drive + "/keep.txt"), "kept");
  EXPECT_EQ(read_file(drive + "/work/w.txt"), "w");
  EXPECT_FALSE(exists(base + "/r/drive"));

  Launch inside = outside;
  inside.directory = drive + "/work";
  const Outcome cleared = ostrel({"FolderName=C:.", "DelFolder"}, inside);
  EXPECT_EQ(cleared.status, 0) << cleared.out << cleared.err;
  EXPECT_FALSE(exists(drive + "/work"));  // the host keeps its loop going until the tick
  EXPECT_EQ(read_file(drive + "/keep.txt"), "kept");
}

TEST_F(HostFailures, AMalformedBagLoadsNothingAndRunsNothing) {
  const std::string bag = folder_ / "bad.bag";
  write_file(bag,
             "Begin Ostrel.Quorvane Quorvane1\n"
             "   m_FileName = \"" +
                 folder_ / "a.txt" +
                 "\"\n"
                 "   m_FolderName = unquoted\n"
                 "End\n");
  const Outcome run = ostrel_json({"--bag", bag, "FileName"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(bag + ":3: expected a double-quoted text or a number"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("nothing was loaded"), std::string::npos) << run.err;
}

TEST_F(HostFailures, AMissingBagFileIsNamed) {
  const Outcome run = ostrel({"--bag", folder_ / "none.bag", "FileName"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(folder_ / "none.bag"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No such file"), std::string::npos) << run.err;
}

TEST_F(HostFailures, TheControlCannotBeCreatedFromABadRegistry) {
  const std::string only_service = folder_ / "only-service.reg";
  ASSERT_EQ(run_ostrel(only_service, {"register", scripting_library()}).status, 0);
  const std::string corrupt = folder_ / "corrupt.reg";
  const std::string garbage = "this is not a registry\n[HKEY_CLASSES_ROOT\\Broken\n";
  write_file(corrupt, garbage);
  // A registry that others could have changed names libraries nobody should load.
  const std::string open_to_all = folder_ / "open.reg";
  write_file(open_to_all, read_file(registry()));
  ::chmod(open_to_all.c_str(), 0666);
  struct Case {
    std::string registry;
    const char* why;
    std::string hint;
  };
  const Case cases[] = {
      {only_service, "control not registered", "register the control with: ostrel register"},
      {folder_ / "missing.reg", "registry file missing",
       folder_ / "missing.reg" + " does not exist"},
      {corrupt, "registry file corrupt", corrupt},
      {open_to_all, "registry writable by others",
       open_to_all + " is writable by its group or others (mode 0666): refusing it"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome run = run_ostrel(c.registry, {"--json", "FileExist"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_search(run.err, std::regex("^ostrel: cannot (find|create) "
                                                      "Ostrel\\.Quorvane[^:]*: 0x[0-9A-F]{8} .+")))
        << run.err;
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
  }
  EXPECT_EQ(read_file(corrupt), garbage);  // reported, never overwritten
  EXPECT_FALSE(exists(folder_ / "missing.reg"));

  const Outcome register_into_corrupt = run_ostrel(corrupt, {"register", control_library()});
  EXPECT_EQ(register_into_corrupt.status, 1);
  EXPECT_NE(register_into_corrupt.err.find("cannot register"), std::string::npos);
  EXPECT_EQ(read_file(corrupt), garbage);
}

TEST_F(HostFailures, UsageErrorsExitWithTwoAndTheReason) {
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "no step given"},
      {{"--frobnicate", "FileExist"}, "unknown option --frobnicate"},
      {{"wait=soon"}, "wait takes a whole number"},
      {{"=value"}, "names no property"},
      {{"--bag"}, "--bag needs a value"},
      {{"--save", "a", "--save", "b", "FName"}, "--save is given twice"},
      {{"register"}, "register needs a LIBRARY"},
      {{"typelib", "a", "b"}, "typelib takes one LIBRARY"},
      {{"resources", "lib", "--extract", "BITMAP", "x", "out.bmp"}, "whole number"},
      {{"resources", "lib", "--extract", "BITMAP"}, "TYPE ID FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome run = ostrel(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  const Outcome script = [&] {
    write_file(folder_ / "steps.txt", "FileExist\nwait=later\n");
    return ostrel({"--script", folder_ / "steps.txt"});
  }();
  EXPECT_EQ(script.status, 2);
  EXPECT_EQ(script.out, "");  // nothing runs when the script cannot be read whole
  EXPECT_NE(script.err.find(folder_ / "steps.txt" + ":2:"), std::string::npos) << script.err;
}

TEST_F(HostFailures, WithoutATerminalTheMessageBoxGoesToStandardErrorAndClosesAtOnce) {
  // Without the service the folder members cannot test their path; ShowSizeFolder then goes on
  // into the open, which has no folder name to open and says so.
  const std::string control_only = folder_ / "control-only.reg";
  ASSERT_EQ(run_ostrel(control_only, {"register", control_library()}).status, 0);
  const Outcome json_run = run_ostrel(control_only, {"--json", "ShowSizeFolder", "FolderName"});
  EXPECT_EQ(json_run.status, 0) << json_run.err;
  EXPECT_EQ(json_run.lines(),
            (Lines{R"({"message":{"caption":"Ostrel","prompt":"Вы не задали каталог FolderName"}})",
                   R"({"call":"ShowSizeFolder","result":{"type":"Empty"}})",
                   R"({"call":"FolderName","result":{"type":"String","value":""}})"}));
  EXPECT_EQ(json_run.err, "[Ostrel] Вы не задали каталог FolderName\n");

  const Outcome text_run = run_ostrel(control_only, {"ShowSizeFolder"});
  EXPECT_EQ(text_run.status, 0) << text_run.err;
  EXPECT_EQ(text_run.lines(), (Lines{"ShowSizeFolder = Empty"}));
  EXPECT_EQ(text_run.err, "[Ostrel] Вы не задали каталог FolderName\n");
}

// Into one pipe (`2>&1`, as a log or the README's sessions take them) the lines of standard
// output and standard error come in the order things happened, although a run without a
// terminal hands its output lines on in batches: a message box between two steps, and the
// runtime's trace lines between the lines of the steps that made them.
TEST_F(HostFailures, OutputAndErrorLinesKeepTheirOrderInOnePipe) {
  const std::string control_only = folder_ / "control-only.reg";
  ASSERT_EQ(run_ostrel(control_only, {"register", control_library()}).status, 0);
  Launch merged;
  merged.errors_into_output = true;
  const Outcome boxed =
      run_ostrel(control_only, {"FolderName", "ShowSizeFolder", "FolderName"}, merged);
  EXPECT_EQ(boxed.status, 0) << boxed.out;
  EXPECT_EQ(boxed.lines(),
            (Lines{"FolderName = \"\" (String)", "[Ostrel] Вы не задали каталог FolderName",
                   "ShowSizeFolder = Empty", "FolderName = \"\" (String)"}));

  write_file(folder_ / "a.txt", "a");
  const std::string file = folder_ / "a.txt", missing = folder_ / "b.txt";
  merged.environment["OSTREL_TRACE"] = "service";
  const Outcome traced =
      ostrel({"FileName=" + file, "FileExist", "FileName=" + missing, "FileExist"}, merged);
  EXPECT_EQ(traced.status, 0) << traced.out;
  EXPECT_EQ(
      traced.lines(),
      (Lines{"FileName changed (0x68030004)", "FileName set to \"" + file + "\"",
             "ostrel[service] FileExists(\"" + file + "\") = 0x00000000",
             "ostrel[service] GetFile(\"" + file + "\") = 0x00000000", "FileExist = True (Boolean)",
             "FileName changed (0x68030004)", "FileName set to \"" + missing + "\"",
             "ostrel[service] FileExists(\"" + missing + "\") = 0x00000000",
             "FileExist = False (Boolean)"}));
}

// Text from outside reaches the terminal only as shown text: a member name or a script line
// from someone's script and a command-line value carry no terminal command into the host's
// messages (here a sequence that would set the window's title, and one that colours the text).
TEST_F(HostFailures, TextFromOutsideIsShownEscapedInTheHostsMessages) {
  const std::string osc = "\x1b]0;owned\x07", shown_osc = "<U+001B>]0;owned<U+0007>";
  write_file(folder_ / "member.txt", osc + "Frobnicate\n");
  write_file(folder_ / "line.txt", "FileExist\n=\x1b[31m" + osc + "\n");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"a member name in a script",
       {"--script", folder_ / "member.txt"},
       shown_osc + "Frobnicate failed: 0x80020006"},
      {"a script line",
       {"--script", folder_ / "line.txt"},
       ":2: step '=<U+001B>[31m" + shown_osc + "'"},
      {"--name", {"--bag", "x.bag", "--name", "a" + osc}, "not 'a" + shown_osc + "'"},
      {"--save", {"--save", folder_ / (osc + "/f.bag"), "FName"}, "--save " + folder_ / shown_osc},
      {"a step on the command line", {osc + "Frobnicate"}, shown_osc + "Frobnicate failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = ostrel(c.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ((run.out + run.err).find('\x1b'), std::string::npos) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.expected), std::string::npos) << run.out << run.err;
  }
}

}  // namespace
}  // namespace ostrel::host::testing
