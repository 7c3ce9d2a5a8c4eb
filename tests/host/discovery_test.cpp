// What a newcomer uses to find the control's members: the members listing, the suggestions for
// a misspelt name, the help and version texts, comments in scripts and the hints of failures.
#include <algorithm>
#include <map>
#include <regex>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

class HostDiscovery : public HostTest {};

TEST_F(HostDiscovery, MembersListsEveryFunctionOncePerKindWithSignatureAndIdentifier) {
  // The first form has to find the control through the registry, the second is given its path, and
  // both must pass the same checks. The first element spells out its type because the list's
  // element type is deduced from it.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"members"}, {"members", control_library()}}) {
    const Outcome run = ostrel(command);
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, int> kinds;  // "name kind" -> how often listed
    // Lines of any other shape, such as headings, are passed over. The lazy third group leaves the
    // padding before the identifier out of the signature. FolderName gives two keys, "FolderName
    // property get" and "FolderName property put".
    const std::regex line(
        R"(^  (\w+) +(property get|property put|method) +(.+?) +(0x[0-9A-F]{8})$)");
    for (const std::string& text : run.lines()) {
      std::smatch m;
      if (std::regex_match(text, m, line)) ++kinds[m[1].str() + " " + m[2].str()];
    }
    // The map's size counts distinct pairs of name and kind; the loop after it rules out a pair
    // that is listed twice.
    EXPECT_EQ(kinds.size(), 46u) << run.out;  // six properties got and put, 34 methods
    for (const auto& [member, count] : kinds) EXPECT_EQ(count, 1) << member;
    // Runs of spaces shrink to one, so the expected texts do not depend on the column widths.
    std::string squeezed = std::regex_replace(run.out, std::regex(" +"), " ");
    for (const char* expected : {" FolderName property get BSTR FolderName() 0x68030005\n",
                                 " FolderName property put void FolderName(BSTR) 0x68030005\n",
                                 " ShowSizeFile method VARIANT ShowSizeFile() 0x6003000A\n",
                                 " FileCopy method void FileCopy() 0x60030024\n"})
      EXPECT_NE(squeezed.find(expected), std::string::npos) << expected << run.out;
  }
}

// "FNmae" is FName with two letters swapped, "folderNmae" also differs in case, and "Nope" is near
// no member, so it gets no hint. The last step still runs after four failures.
TEST_F(HostDiscovery, AMisspeltNameGetsTheNearestMembersAndAFarOneNone) {
  const Outcome run = ostrel({"FNmae", "folderNmae", "Nope", "FileExist=yes", "FileName=x"});
  EXPECT_EQ(run.status, 1);
  // Five steps give six lines, because a successful put of a new value prints the change and then
  // the value set.
  EXPECT_EQ(run.lines(),
            (std::vector<std::string>{
                "FNmae failed: 0x80020006 Unknown name (did you mean FName?)",
                "folderNmae failed: 0x80020006 Unknown name (did you mean FolderName?)",
                "Nope failed: 0x80020006 Unknown name",
                "FileExist failed: 0x80020003 Member not found (FileExist is a "
                "method and has no put)",
                "FileName changed (0x68030004)",
                "FileName set to \"x\"",
            }));
  // In JSON the hint is a field of its own, while the text form puts it in brackets after the
  // description.
  const Outcome json = ostrel_json({"FNmae"});
  EXPECT_EQ(json.lines(), (std::vector<std::string>{
                              R"({"call":"FNmae","error":{"hresult":"0x80020006","description":)"
                              R"("Unknown name","source":"","hint":"did you mean FName?"}})"}));
}

// A # starts a comment only as the first character of a line. In the third line it belongs to the
// value, and in the fourth the two leading spaces make the line a step, which fails under its full
// text, spaces included, without stopping the script.
TEST_F(HostDiscovery, AScriptSkipsCommentsAndBlankLinesAndTakesEveryOtherLineAsWritten) {
  write_file(folder_ / "steps.txt",
             "# set a file\n\nFileName=#not a comment\n  # indented: a step\nFileName\n");
  const Outcome run = ostrel({"--script", folder_ / "steps.txt"});
  EXPECT_EQ(run.lines(), (std::vector<std::string>{
                             "FileName changed (0x68030004)",
                             "FileName set to \"#not a comment\"",
                             "  # indented: a step failed: 0x80020006 Unknown name",
                             "FileName = \"#not a comment\" (String)",
                         }));
}

TEST_F(HostDiscovery, HelpListsCommandsAndOptionsAndVersionNamesTheTypeLibrary) {
  const Outcome help = ostrel({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const char* word : {"register", "unregister", "typelib", "resources", "members", "--json",
                           "--bag", "--save", "--script", "--version", "--help", "ostrel members"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  // The whole output is compared, so this line changes with either version number. The 12.0 is the
  // same as the version(12.0) that the typelib command prints.
  EXPECT_EQ(ostrel({"--version"}).out, "ostrel 10.0.0 (type library 12.0)\n");
}

TEST_F(HostDiscovery, AMissingServiceGetsTheLineThatRegistersIt) {
  // With only the control registered, the control can be created and FileName set; the failure
  // comes when FileExist needs the scripting service.
  const std::string only_control = folder_ / "control-only.reg";
  ASSERT_EQ(run_ostrel(only_control, {"register", control_library()}).status, 0);
  const Outcome run = run_ostrel(only_control, {"FileName=" + folder_ / "a", "FileExist"});
  EXPECT_NE(run.out.find("FileExist failed: 0x800A01AD ActiveX component can't create object "
                         "(Scripting.FileSystemObject is not registered: register it with: "
                         "ostrel register PATH/ostrel-scripting.so)"),
            std::string::npos)
      << run.out;
}

TEST_F(HostDiscovery, TheManualPageRendersWithoutWarnings) {
  if (!exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
  Launch launch;
  launch.program = "/usr/bin/man";
  launch.arguments = {"--warnings", "-l", std::string(OSTREL_SOURCE_DIR) + "/docs/ostrel.1"};
  // The fixed width keeps line breaks the same on every terminal, and cat as the pager passes the
  // page straight through.
  launch.environment = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
  const Outcome page = run_process(launch);
  EXPECT_EQ(page.status, 0);
  // With --warnings, man reports formatting problems on standard error, so this is the check that
  // fails on a badly written page.
  EXPECT_EQ(page.err, "");
  for (const char* section : {"SYNOPSIS", "COMMANDS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT"})
    EXPECT_NE(page.out.find(section), std::string::npos) << section;
}

TEST_F(HostDiscovery, BashCompletionOffersCommandsOptionsAndMembersWithTheirPut) {
  if (!exists("/bin/bash")) GTEST_SKIP() << "bash is not installed";
  // The completion asks "ostrel members", through the host of this build.
  const std::string script = std::string(OSTREL_SOURCE_DIR) + "/scripts/completion/ostrel.bash";
  // Plays the part of the shell: sets the word list and the index of the word being completed,
  // calls the completion function and prints its replies one per line. `words` goes in unquoted so
  // that bash splits it: "ostrel Fold" with index 1 completes "Fold". With no reply printf still
  // prints one empty line, so the result is one empty text and not an empty list.
  auto complete = [&](const std::string& words, int current) {
    Launch launch;
    launch.program = "/bin/bash";
    launch.arguments = {"-c", "source '" + script + "'; COMP_WORDS=(" + words +
                                  "); COMP_CWORD=" + std::to_string(current) +
                                  "; _ostrel; printf '%s\\n' \"${COMPREPLY[@]}\""};
    // These runs go past run_ostrel and its defaults, so the registry has to be named here for the
    // inner "ostrel members" to find the control.
    launch.environment = {{"OSTREL_REGISTRY", registry()}};
    // The program's path is cut at its last slash and put first, so this build's ostrel wins over
    // an installed one.
    launch.environment["PATH"] =
        ostrel_program().substr(0, ostrel_program().rfind('/')) + ":/usr/bin:/bin";
    return run_process(launch).lines();
  };
  using Words = std::vector<std::string>;
  // A property that can be put is offered with a closing "=", ready for its value; a method is
  // offered bare.
  const Words fold = complete("ostrel Fold", 1);
  EXPECT_NE(std::find(fold.begin(), fold.end(), "FolderName="), fold.end());
  EXPECT_NE(std::find(fold.begin(), fold.end(), "FolderMove"), fold.end());
  // The whole list is compared from here on, so a second candidate would fail the test too.
  EXPECT_EQ(complete("ostrel FileExi", 1), Words{"FileExist"});
  EXPECT_EQ(complete("ostrel --js", 1), Words{"--json"});
  EXPECT_EQ(complete("ostrel mem", 1), Words{"members"});
}

}  // namespace
}  // namespace ostrel::host::testing
