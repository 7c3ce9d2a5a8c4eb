// The property bag through the host: saved, loaded back, written by hand; and scripts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

using Lines = std::vector<std::string>;

class HostPersistence : public HostTest {};

// The order matters: the first test pairs these names with its values by index.
const char* const kProperties[] = {"FileName",           "FolderName",       "FileCopyReceiver",
                                   "FolderCopyReceiver", "FileMoveReceiver", "FolderMoveReceiver"};

TEST_F(HostPersistence, ABagSavedAndLoadedBackRestoresEveryText) {
  const std::string bag = folder_ / "form.bag";
  // One text for each thing a bag line could garble: quotes, letters beyond ASCII, nothing at all,
  // blanks at the ends, the apostrophe that starts a comment outside quotes, and the "=" that
  // parts name from value.
  const std::vector<std::string> values = {
      "C:\\Data\\a \"quoted\".txt", "/srv/Каталог/", "", " spaced ", "it's 'here'", "last=one"};
  std::vector<std::string> puts = {"--save", bag};
  for (size_t i = 0; i < 6; ++i) puts.push_back(std::string(kProperties[i]) + "=" + values[i]);
  const Outcome saved = ostrel(puts);
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string text = read_file(bag);
  // With no bag loaded, the control is saved under the name Quorvane1.
  EXPECT_EQ(text.substr(0, text.find('\n')), "Begin Ostrel.Quorvane Quorvane1");
  // In the bag a quote is doubled and a backslash stands for itself. The newline in the search
  // text makes sure nothing follows the closing quote.
  EXPECT_NE(text.find("m_FileName = \"C:\\Data\\a \"\"quoted\"\".txt\"\n"), std::string::npos)
      << text;

  std::vector<std::string> gets = {"--bag", bag};
  gets.insert(gets.end(), std::begin(kProperties), std::end(kProperties));
  const Outcome loaded = ostrel(gets);
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  Lines expected;  // no change notices: a load gives none
  for (size_t i = 0; i < 6; ++i) {
    const std::string& shown = values[i];
    std::string doubled;
    // The text format doubles quotes just as the bag does: a "quoted" is shown as a ""quoted"".
    for (char c : shown) doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
    expected.push_back(std::string(kProperties[i]) + " = \"" + doubled + "\" (String)");
  }
  EXPECT_EQ(loaded.lines(), expected);
}

TEST_F(HostPersistence, AHandWrittenBagSetsWhatItHoldsAndEmptiesTheRest) {
  const std::string bag = folder_ / "hand.bag";
  // Comments may stand on a line of their own or after a value, and the name after the class is
  // free. The number 12 is taken as the text "12". FileCopyReceiver lacks the m_ prefix, so its
  // line sets nothing and the property stays empty.
  write_file(bag,
             "' written by hand\n"
             "Begin Ostrel.Quorvane Quorvane7\n"
             "   m_FileName = \"C:\\Data\\a.txt\"   ' the file\n"
             "   m_FolderName = 12\n"
             "   FileCopyReceiver = \"without the prefix\"\n"
             "End\n");
  const Outcome run = ostrel_json({"--bag", bag, "FileName", "FolderName", "FileCopyReceiver"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(),
            (Lines{R"({"call":"FileName","result":{"type":"String","value":"C:\\Data\\a.txt"}})",
                   R"({"call":"FolderName","result":{"type":"String","value":"12"}})",
                   R"({"call":"FileCopyReceiver","result":{"type":"String","value":""}})"}));
}

TEST_F(HostPersistence, SavingOverTheLoadedFileKeepsItsNameAndReplacesIt) {
  const std::string bag = folder_ / "same.bag";
  write_file(bag, "Begin Ostrel.Quorvane Keeper\n   m_FileName = \"old\"\nEnd\n");
  // The bag is loaded before the step runs and saved after it, so the file ends up with the old
  // FileName beside the new FolderName.
  const Outcome run = ostrel({"--bag", bag, "--save", bag, "FolderName=new"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = read_file(bag);
  // The name comes from the loaded file; a save without a bag would have written Quorvane1.
  EXPECT_EQ(text.substr(0, text.find('\n')), "Begin Ostrel.Quorvane Keeper");
  EXPECT_NE(text.find("m_FileName = \"old\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("m_FolderName = \"new\"\n"), std::string::npos) << text;
  // The last four characters have to be the end mark, so nothing of the former file is left after
  // it.
  EXPECT_EQ(text.substr(text.size() - 4), "End\n");
}

TEST_F(HostPersistence, ASaveThatCannotBeWrittenFailsTheRunAndLeavesTheOldFile) {
  const std::string bag = folder_ / "kept.bag";
  const std::string old = "Begin Ostrel.Quorvane Q\n   m_FileName = \"old\"\nEnd\n";
  write_file(bag, old);
  // A line break cannot be carried by a bag file; the save refuses rather than lose it.
  const Outcome refused = ostrel({"--save", bag, "FileName=line\nbreak"});
  // Status 1 is a failure during the run. A target that is refused before the first step gives 2,
  // as the next test shows.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("line break"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(bag), old);
}

// lstat does not follow links, so a link is reported as S_IFLNK whatever it leads to. A path that
// is not there gives 0, which is none of the file kinds.
mode_t kind_at(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// Counts hidden entries too but does not go into subfolders; "." and ".." are not among the
// entries. This is how the tests notice a temporary file left behind.
size_t entries_in(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Run as nobody in `directory`, which nobody need not be able to reach.
Outcome run_as_nobody(const std::string& directory, std::vector<std::string> command) {
  Launch launch;
  launch.program = "/usr/bin/setpriv";
  // Changing the user needs root. --clear-groups drops root's further groups, which could still
  // grant access, and "--" keeps options of the command, such as --save, from being read by
  // setpriv.
  launch.arguments = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
  launch.arguments.insert(launch.arguments.end(), command.begin(), command.end());
  // The working directory is entered before setpriv gives up root, so the command can use names
  // relative to it even if nobody could not walk the path to it.
  launch.directory = directory;
  return run_process(launch);
}

TEST_F(HostPersistence, ASaveTargetThatIsNoRegularFileIsRefusedBeforeAnyStepAndLeftAsItWas) {
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0644), 0);
  struct stat null_device;
  ASSERT_EQ(::stat("/dev/null", &null_device), 0);
  // Takes the device number of /dev/null, so a save that did write to it would do no harm. Making
  // a device node needs root.
  ASSERT_EQ(::mknod((folder_ / "device").c_str(), S_IFCHR | 0644, null_device.st_rdev), 0);
  make_folder(folder_ / "folder");
  // A link's target is read from the folder the link is in, so "device" is the node made above.
  ASSERT_EQ(::symlink("device", (folder_ / "link-to-device").c_str()), 0);
  ASSERT_EQ(::symlink("absent", (folder_ / "dangling").c_str()), 0);
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"device", "it is a character device, not a regular file"},
      {"folder", "it is a folder, not a regular file"},
      {"folder/", "it names a folder"},
      {"link-to-device", "it is a link to " + folder_ / "device" + ", which is a character device"},
      {"dangling", "it is a link that leads to no file"},
      {"no/such.bag", "its folder " + folder_ / "no" + " does not exist"},
  };
  // The option is refused before the first step: status 2, an empty output, and a message that
  // names the path as it was given, followed by the reason.
  for (const Case& c : cases) {
    const Outcome run = ostrel({"--save", folder_ / c.name, "FileName=x"});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;  // not even the put ran
    EXPECT_NE(run.err.find("--save " + folder_ / c.name + ": " + c.reason), std::string::npos)
        << run.err;
  }
  // Putting a fresh file in place of the target would have turned these into regular files, so
  // their kinds are checked, and for the device its number too.
  EXPECT_EQ(kind_at(folder_ / "fifo"), S_IFIFO);
  struct stat device;
  ASSERT_EQ(::lstat((folder_ / "device").c_str(), &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
  EXPECT_EQ(device.st_rdev, null_device.st_rdev);
  EXPECT_EQ(kind_at(folder_ / "link-to-device"), S_IFLNK);
  // The five made above: fifo, device, folder and the two links.
  EXPECT_EQ(entries_in(folder_.path()), 5u);  // no temporary file left behind
  EXPECT_EQ(entries_in(folder_ / "folder"), 0u);

  // Root may write anywhere; another user is refused a folder that is not theirs.
  const Outcome unwritable =
      run_as_nobody(folder_ / "folder", {ostrel_program(), "--save", "form.bag", "FileName=x"});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("--save form.bag: its folder . is not writable"), std::string::npos)
      << unwritable.err;
  EXPECT_EQ(entries_in(folder_ / "folder"), 0u);
}

TEST_F(HostPersistence, ASaveThroughALinkReplacesTheFileItLeadsToAndKeepsItsMode) {
  make_folder(folder_ / "real");
  const std::string real = folder_ / "real/form.bag";
  write_file(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real/form.bag", (folder_ / "form.bag").c_str()), 0);
  const Outcome run = ostrel({"--save", folder_ / "form.bag", "FileName=new"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The link must still be a link with its old text; had the save replaced the link itself,
  // read_symlink would throw.
  EXPECT_EQ(std::filesystem::read_symlink(folder_ / "form.bag"), "real/form.bag");
  EXPECT_NE(read_file(real).find("m_FileName = \"new\"\n"), std::string::npos);
  struct stat info;
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // 0640 is not what a new file commonly gets, so finding it shows the mode was carried over. The
  // mask leaves out the bits for the file's kind.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The new content is in place and no temporary file is left beside it.
  EXPECT_EQ(entries_in(folder_ / "real"), 1u);
}

// The owner of the folder swaps the checked file for a link to one of root's files while the
// run goes on: the save replaces the link and leaves root's file alone.
TEST_F(HostPersistence, ALinkSwappedInAfterTheCheckIsReplacedNotFollowed) {
  const std::string victim = folder_ / "victim";
  write_file(victim, "root's own");
  const std::string hostile = folder_ / "hostile";
  make_folder(hostile);
  // Open to everyone and without the sticky bit, so nobody may replace root's form.bag in it.
  ASSERT_EQ(::chmod(hostile.c_str(), 0777), 0);
  write_file(hostile + "/form.bag", "Begin Ostrel.Quorvane Q\nEnd\n");
  const std::string steps = folder_ / "steps";
  // The script is a FIFO so that the test can hold the host between its check of the target and
  // the save: the host waits for steps until the test has written them and closed its end.
  ASSERT_EQ(::mkfifo(steps.c_str(), 0600), 0);

  Outcome run;
  // The one variable both threads touch while the host runs. run is written by the host's thread
  // and read only after the join.
  std::atomic<bool> ended = false;
  std::thread host([&] {
    run = ostrel({"--save", hostile + "/form.bag", "--script", steps});
    ended = true;
  });
  // The host opens its script only once it has checked the file to save to. (Without a reader
  // the open fails at once; a host that ended early has none.)
  int script = -1;
  while (script < 0 && !ended) {
    script = ::open(steps.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (script < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // O_NONBLOCK was wanted for the open alone; clearing it makes the write below an ordinary
  // blocking one.
  if (script >= 0) ::fcntl(script, F_SETFL, 0);
  // Has to happen before the step is written. Up to then the host is waiting for its script, so
  // the link is sure to be in place when the save begins.
  const Outcome swapped = run_as_nobody(hostile, {"ln", "-sfn", "../victim", "form.bag"});
  const std::string line = "FileName=x\n";
  // Closing the FIFO after the line ends the script, which lets the host go on to the save.
  if (script >= 0) {
    EXPECT_EQ(::write(script, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(script);
  }
  // The join comes before the ASSERTs on purpose: a failed ASSERT returns from the test, and
  // destroying a thread that was not joined ends the whole program. Up to here only EXPECT is
  // used.
  host.join();
  ASSERT_GE(script, 0);
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(victim), "root's own");
  // A regular file again: the link was replaced by the saved bag, and root's file behind it kept
  // its text.
  EXPECT_EQ(kind_at(hostile + "/form.bag"), S_IFREG);
  EXPECT_NE(read_file(hostile + "/form.bag").find("m_FileName = \"x\"\n"), std::string::npos);
}

TEST_F(HostPersistence, ABagOrScriptLargerThanItsLimitIsRefusedWithoutReadingOn) {
  const std::string large = folder_ / "large.bag";
  // The comment line alone holds 1048576 letters, the full limit, so the lines around it push the
  // file over.
  write_file(large, "Begin Ostrel.Quorvane Q\n' " + std::string(1024 * 1024, 'x') + "\nEnd\n");
  const Outcome run = ostrel({"--bag", large, "FileName"});
  EXPECT_EQ(run.status, 1);
  // Not even the FileName step ran: the bag is loaded first, and its failure ends the run.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(large + ": larger than 1048576 bytes"), std::string::npos) << run.err;
  // A bag must be a regular file: a device is refused before a byte of it is read.
  const Outcome device = ostrel({"--bag", "/dev/zero", "FileName"});
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.out, "");
  EXPECT_NE(device.err.find("/dev/zero: it is a character device, not a regular file"),
            std::string::npos)
      << device.err;
  // A script too is read up to a bound, so an endless one ends at once.
  const Outcome endless = ostrel({"--script", "/dev/zero"});
  EXPECT_EQ(endless.status, 1);
  // 16777216 is 16 * 1024 * 1024, sixteen times what a bag may hold.
  EXPECT_NE(endless.err.find("/dev/zero: larger than 16777216 bytes"), std::string::npos)
      << endless.err;
}

TEST_F(HostPersistence, ScriptsGiveOneStepPerLine) {
  write_file(folder_ / "a.txt", "1234");
  // Lines may end in CR LF or in LF, and the CR must not become part of the path. The empty second
  // line is no step and prints nothing.
  const std::string script = "FileName=" + folder_ / "a.txt" + "\r\n\r\nFileExist\r\nFName\n";
  write_file(folder_ / "steps.txt", script);
  const Lines expected = {"FileName changed (0x68030004)",
                          "FileName set to \"" + folder_ / "a.txt" + "\"",
                          "FileExist = True (Boolean)", "FName = \"a.txt\" (String)"};
  const Outcome from_file = ostrel({"--script", folder_ / "steps.txt"});
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_file.lines(), expected);

  Launch piped;
  piped.input = script;
  // "-" stands for standard input. The same script has to give the same lines as from the file.
  const Outcome from_stdin = ostrel({"--script", "-"}, piped);
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(from_stdin.lines(), expected);
}

// A script's steps come after those of the command line, each read as it runs into a step
// reused from line to line: nothing of a longer or other kind of step before it shows.
TEST_F(HostPersistence, AScriptsStepsFollowTheCommandLinesEachAsWritten) {
  write_file(folder_ / "a long name.txt", "1234");
  // Long and short texts alternate with steps that have no text, so anything kept from an earlier
  // line would show: "x" follows a longer value, and the closing FName proves that the long file
  // name is still whole.
  const std::string script = "FileName=" + folder_ / "a long name.txt" + "\nFileExist\nwait=0\n" +
                             "FolderName=\xC3\xA9t\xC3\xA9\nFolderName=x\nFName\n";
  write_file(folder_ / "steps.txt", script);
  // The step on the command line runs first, and its two lines open the output.
  const Outcome run = ostrel({"FolderName=first", "--script", folder_ / "steps.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(),
            (Lines{"FolderName changed (0x68030005)", "FolderName set to \"first\"",
                   "FileName changed (0x68030004)",
                   "FileName set to \"" + folder_ / "a long name.txt" + "\"",
                   "FileExist = True (Boolean)", "waited 0 ms", "FolderName changed (0x68030005)",
                   "FolderName set to \"\xC3\xA9t\xC3\xA9\"", "FolderName changed (0x68030005)",
                   "FolderName set to \"x\"", "FName = \"a long name.txt\" (String)"}));
}

TEST_F(HostPersistence, TheTextFormatShowsEachKindOnOneLine) {
  write_file(folder_ / "a.txt", std::string(1234, 'a'));
  // Nope is no member of the control, so it fails and makes the exit status 1, but the lines of
  // the steps before it are still printed.
  const Outcome run =
      ostrel({"FName", "FileName=" + folder_ / "a.txt", "ShowSizeFile", "FileBt", "FileExist",
              "FileCopyReceiver=" + folder_.path(), "FileCopy", "wait=0", "Nope"});
  EXPECT_EQ(run.status, 1);
  const Lines lines = run.lines();
  // The two puts take two lines each and the other seven steps one each, the failed one included.
  ASSERT_EQ(lines.size(), 11u) << run.out;
  EXPECT_EQ(lines[0], "FName = Empty");
  // The size is text and stands in quotes with its separator; FileBt below is a plain number
  // without either.
  EXPECT_EQ(lines[3], "ShowSizeFile = \"1,234\" (String)");
  EXPECT_EQ(lines[4], "FileBt = 1234 (Long)");
  EXPECT_EQ(lines[5], "FileExist = True (Boolean)");
  EXPECT_EQ(lines[6], "FileCopyReceiver changed (0x68030003)");
  EXPECT_EQ(lines[8], "FileCopy done");  // the copy onto itself fails in skip mode
  EXPECT_EQ(lines[9], "waited 0 ms");
  // 0x80020006 is the COM error for an unknown name. Only the start of the line is compared; the
  // message after it is left open.
  EXPECT_EQ(lines[10].rfind("Nope failed: 0x80020006 ", 0), 0u) << lines[10];
}

}  // namespace
}  // namespace ostrel::host::testing
