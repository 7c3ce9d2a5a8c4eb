// Every property and member of the control, driven through ostrel --json on fixture files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>
#include <regex>

#include "host_fixture.h"
#include "scratch.h"

namespace ostrel::host::testing {
namespace {

using Lines = std::vector<std::string>;

// Builds the expected line as text, so the order of the keys and the absence of blanks count.
// result_json goes in as it is and must already be JSON: call("FileBt", long_result(0)) gives
// {"call":"FileBt","result":{"type":"Long","value":0}}.
std::string call(const std::string& member, const std::string& result_json) {
  return "{\"call\":\"" + member + "\",\"result\":" + result_json + "}";
}
// json() supplies the quotes as well as the escapes, so value is passed as plain text.
std::string text_result(const std::string& value) {
  return R"({"type":"String","value":)" + json(value) + "}";
}
// Empty has no value key at all, which sets it apart from a String whose value is "".
const std::string kEmpty = R"({"type":"Empty"})";
const std::string kTrue = R"({"type":"Boolean","value":true})";
const std::string kFalse = R"({"type":"Boolean","value":false})";
// For numbers the host reports as Long. A size beyond 32 bits comes as Double and is written out
// by hand where it is expected.
std::string long_result(long long n) {
  return R"({"type":"Long","value":)" + std::to_string(n) + "}";
}

class HostMembers : public HostTest {};

// Sets the six properties first and reads them back afterwards in the same run, so a put that
// spilled into another property would show in the second half. A put gives two lines, the notice
// and then the echo, and a read gives one: 12 + 6 lines, and 2 more for the repeated put.
TEST_F(HostMembers, EachPropertyKeepsItsTextExactlyAndNamesItselfInTheNotice) {
  struct Property {
    const char* name;
    const char* dispid;
    const char* value;
  };
  // The values are picked to break careless handling: backslashes, quotes, an "=" inside the value
  // (a step must be split at its first one), blanks at either end, Cyrillic letters, a tab and the
  // empty string.
  const Property properties[] = {
      {"FolderName", "0x68030005", "C:\\Data\\"},
      {"FileName", "0x68030004", "C:\\Data\\a \"b\"=c.txt  "},
      {"FileCopyReceiver", "0x68030003", " leading space"},
      {"FolderCopyReceiver", "0x68030002", "/srv/Каталог"},
      {"FileMoveReceiver", "0x68030001", "tab\there"},
      {"FolderMoveReceiver", "0x68030000", ""},
  };
  std::vector<std::string> steps;
  Lines expected;
  for (const Property& p : properties) {
    steps.push_back(std::string(p.name) + "=" + p.value);
    expected.push_back(std::string("{\"changed\":\"") + p.name + "\",\"dispid\":\"" + p.dispid +
                       "\"}");
    std::string value_json = json(p.value);
    if (std::string(p.value).find('\t') != std::string::npos) value_json = R"("tab\u0009here")";
    expected.push_back(std::string("{\"put\":\"") + p.name + "\",\"value\":" + value_json + "}");
  }
  for (const Property& p : properties) {
    // A step without "=" reads the property or calls the member.
    steps.push_back(p.name);
    std::string result = text_result(p.value);
    if (std::string(p.value).find('\t') != std::string::npos)
      result = R"({"type":"String","value":"tab\u0009here"})";
    expected.push_back(call(p.name, result));
  }
  // A put of the text already held gives the notice again.
  steps.push_back("FileName=C:\\Data\\a \"b\"=c.txt  ");
  expected.push_back(R"({"changed":"FileName","dispid":"0x68030004"})");
  expected.push_back(R"({"put":"FileName","value":"C:\\Data\\a \"b\"=c.txt  "})");

  const Outcome run = ostrel_json(steps);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(), expected);
  EXPECT_EQ(run.err, "");
}

// Walks one control through four states. With no name set, the existence queries answer Empty, not
// False. A file of zero bytes exists, shows its size as "" and counts 0. A missing file answers
// False and has an Empty size. A path of the wrong kind, a folder as FileName or a file as
// FolderName, answers False too.
TEST_F(HostMembers, EmptyIsNeitherTheEmptyStringNorFalse) {
  write_file(folder_ / "zero.bin", "");
  make_folder(folder_ / "sub");
  // The / binds tighter than the +, so "FileName=" + folder_ / "zero.bin" first makes the path and
  // then puts the property name before it.
  const Outcome run = ostrel_json(
      {"FileName", "FileExist", "FolderExist", "ShowSizeFile", "FileName=" + folder_ / "zero.bin",
       "FileExist", "ShowSizeFile", "FileBt", "FileName=" + folder_ / "missing", "FileExist",
       "ShowSizeFile", "FileName=" + folder_ / "sub", "FileExist", "FName",
       "FolderName=" + folder_ / "zero.bin", "FolderExist", "FolderType"});
  EXPECT_EQ(run.status, 0) << run.err;
  Lines calls;
  // Puts print lines of their own, which are dropped here so that only the answers are compared.
  // rfind with position 0 tests whether the line starts with the text.
  for (const std::string& line : run.lines())
    if (line.rfind("{\"call\"", 0) == 0) calls.push_back(line);
  EXPECT_EQ(
      calls,
      (Lines{call("FileName", text_result("")), call("FileExist", kEmpty),
             call("FolderExist", kEmpty), call("ShowSizeFile", kEmpty), call("FileExist", kTrue),
             call("ShowSizeFile", text_result("")), call("FileBt", long_result(0)),
             call("FileExist", kFalse), call("ShowSizeFile", kEmpty), call("FileExist", kFalse),
             call("FName", kEmpty), call("FolderExist", kFalse), call("FolderType", kEmpty)}));
}

// 2026-12-22T01:40:09 UTC, and its automation date.
constexpr long long kModified = 1797903609;
// Three days and one second earlier, 2026-12-19T01:40:08, so that the two times differ in the date
// and in the time of day and cannot be taken for each other.
constexpr long long kAccessed = 1797903609 - 86400 * 3 - 1;

// Automation dates count days from 1899-12-30, and 1970-01-01 is day 25569. kModified is 20809
// days and 6009 seconds, which gives about 46378.06955. The result is in UTC and equals the host's
// raw number only when the host's local time is UTC.
double automation_date(long long unix_seconds) {
  return 25569.0 + static_cast<double>(unix_seconds) / 86400.0;
}

// The value and raw number of a Date result line.
struct DateResult {
  // Date and time to the second, 19 characters, as in 2026-12-22T01:40:09.
  std::string value;
  // The same moment as an automation date, in days with a fraction.
  double raw = 0;
};
// Takes a line apart only if the whole of it has the shape of a Date result for this member;
// anything else, an Empty result for one, gives nullopt. member goes into the pattern unescaped,
// so it must be a plain name.
std::optional<DateResult> date_of(const std::string& line, const std::string& member) {
  const std::regex shape("\\{\"call\":\"" + member +
                         "\",\"result\":\\{\"type\":\"Date\",\"value\":\"([0-9T:-]{19})\","
                         "\"raw\":(-?[0-9.e+-]+)\\}\\}");
  std::smatch match;
  if (!std::regex_match(line, match, shape)) return std::nullopt;
  return DateResult{match[1], std::stod(match[2])};
}

TEST_F(HostMembers, FileQueriesAnswerForTheFile) {
  const std::string file = folder_ / "report.txt";
  write_file(file, std::string(1234, 'x'));
  // Must follow the write, which would set the modification time to now.
  set_times(file, kModified, kAccessed);
  const Outcome run =
      ostrel_json({"FileName=" + file, "ShowSizeFile", "FileBt", "FName", "DriveFile", "FileType",
                   "DateLastModified", "DataLastAccessed", "DataCreated"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Lines lines = run.lines();
  ASSERT_EQ(lines.size(), 10u) << run.out;
  EXPECT_EQ(lines[2], call("ShowSizeFile", text_result("1,234")));
  EXPECT_EQ(lines[3], call("FileBt", long_result(1234)));
  EXPECT_EQ(lines[4], call("FName", text_result("report.txt")));
  EXPECT_EQ(lines[5], call("DriveFile", text_result("C:\\")));
  // The wording of the type is left open: any text that is not empty and has no quote in it will
  // do.
  EXPECT_TRUE(std::regex_match(
      lines[6],
      std::regex(R"(\{"call":"FileType","result":\{"type":"String","value":"[^"]+"\}\})")))
      << lines[6];

  const auto modified = date_of(lines[7], "DateLastModified");
  ASSERT_TRUE(modified) << lines[7];
  EXPECT_EQ(modified->value, "2026-12-22T01:40:09");
  // 1e-9 of a day is under a tenth of a millisecond: wide enough for the rounding of a double, far
  // too narrow to hide a second.
  EXPECT_NEAR(modified->raw, automation_date(kModified), 1e-9);
  const auto accessed = date_of(lines[8], "DataLastAccessed");
  ASSERT_TRUE(accessed) << lines[8];
  EXPECT_EQ(accessed->value, "2026-12-19T01:40:08");
  EXPECT_NEAR(accessed->raw, automation_date(kAccessed), 1e-9);
  // The test sets only the modification and access times, so for the creation time it can check no
  // more than the form.
  EXPECT_TRUE(date_of(lines[9], "DataCreated")) << lines[9];
}

TEST_F(HostMembers, DatesAreLocalTime) {
  const std::string file = folder_ / "a.txt";
  write_file(file, "a");
  set_times(file, kModified, kAccessed);
  Launch moscow;
  moscow.environment["TZ"] = "Europe/Moscow";  // UTC+3 all year
  const Outcome run = ostrel_json({"FileName=" + file, "DateLastModified"}, moscow);
  ASSERT_EQ(run.lines().size(), 3u) << run.out << run.err;
  const auto modified = date_of(run.lines()[2], "DateLastModified");
  ASSERT_TRUE(modified) << run.out;
  // 01:40:09 UTC is 04:40:09 at UTC+3. The same file time gave 01:40:09 in the test above, so the
  // difference comes from TZ alone.
  EXPECT_EQ(modified->value, "2026-12-22T04:40:09");
}

TEST_F(HostMembers, SizesAreGroupedByTheUsersLocale) {
  ASSERT_TRUE(ostrel::testing::make_sparse_file(folder_ / "seven.bin", 1234567));
  ASSERT_TRUE(ostrel::testing::make_sparse_file(folder_ / "small.bin", 999));
  // 10 GiB, which a sparse file has as its length without taking that much disk space.
  ASSERT_TRUE(ostrel::testing::make_sparse_file(folder_ / "huge.bin", 10737418240));
  // FileBt is asked for the largest file only: 10737418240 does not fit a 32-bit Long, so the host
  // answers with a Double.
  const std::vector<std::string> steps = {"FileName=" + folder_ / "seven.bin",
                                          "ShowSizeFile",
                                          "FileName=" + folder_ / "small.bin",
                                          "ShowSizeFile",
                                          "FileName=" + folder_ / "huge.bin",
                                          "ShowSizeFile",
                                          "FileBt"};
  // Drops the lines of the puts, which hold paths and say nothing about grouping.
  auto results = [](const Outcome& run) {
    Lines calls;
    for (const std::string& line : run.lines())
      if (line.rfind("{\"call\"", 0) == 0) calls.push_back(line);
    return calls;
  };
  const Outcome plain = ostrel_json(steps);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(results(plain), (Lines{call("ShowSizeFile", text_result("1,234,567")),
                                   call("ShowSizeFile", text_result("999")),
                                   call("ShowSizeFile", text_result("10,737,418,240")),
                                   call("FileBt", R"({"type":"Double","value":10737418240})")}));

  // ICU groups Russian numbers with the no-break space U+00A0, which the JSON carries as the
  // raw UTF-8 character.
  Launch russian;
  // LC_ALL overrides LANG and the other LC_ variables, so the tester's own settings cannot
  // interfere.
  russian.environment["LC_ALL"] = "ru_RU.UTF-8";
  // Joined with + instead of written inside the numbers: a hex escape swallows every hex digit
  // that follows, so "\xA0234" would be read as one escape that is too large.
  const std::string nbsp = "\xC2\xA0";
  const Outcome ru = ostrel_json(steps, russian);
  EXPECT_EQ(ru.status, 0) << ru.err;
  // 999 has nothing to group and reads the same in both locales, and so does FileBt, which is a
  // number and not formatted text.
  EXPECT_EQ(
      results(ru),
      (Lines{call("ShowSizeFile", text_result("1" + nbsp + "234" + nbsp + "567")),
             call("ShowSizeFile", text_result("999")),
             call("ShowSizeFile", text_result("10" + nbsp + "737" + nbsp + "418" + nbsp + "240")),
             call("FileBt", R"({"type":"Double","value":10737418240})")}));
}

TEST_F(HostMembers, AttributesThroughTheOwnersWriteBitAndADotName) {
  const std::string file = folder_ / "plain.txt";
  write_file(file, "p");
  write_file(folder_ / ".hidden", "h");
  const Outcome run = ostrel_json({"FileName=" + file, "FileAttributesNumber", "FileAttributesName",
                                   "InstallAttributesReadonly", "FileAttributesNumber",
                                   "FileAttributesName", "DelAttributesReadonly",
                                   "FileAttributesNumber", "FileName=" + folder_ / ".hidden",
                                   "FileAttributesNumber", "FileAttributesName"});
  EXPECT_EQ(run.status, 0) << run.err;
  Lines calls;
  for (const std::string& line : run.lines())
    if (line.rfind("{\"call\"", 0) == 0) calls.push_back(line);
  // Read-only is 1 and hidden is 2, the values of the Windows file attributes. A file with no flag
  // has a name of its own, and the blank at the end of the hidden one is part of the expected
  // text.
  EXPECT_EQ(calls, (Lines{call("FileAttributesNumber", long_result(0)),
                          call("FileAttributesName", text_result("Обычный")),
                          call("InstallAttributesReadonly", kEmpty),
                          call("FileAttributesNumber", long_result(1)),
                          call("FileAttributesName", text_result("Для чтения")),
                          call("DelAttributesReadonly", kEmpty),
                          call("FileAttributesNumber", long_result(0)),
                          call("FileAttributesNumber", long_result(2)),
                          call("FileAttributesName", text_result("Скрытый "))}));
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Looks at the file itself: clearing the flag has to give the owner's write permission back, not
  // just change what the control answers.
  EXPECT_TRUE(info.st_mode & S_IWUSR);
}

// Tries it out, as support depends on the file system. The removal runs only if the attribute
// could be set, so the file is left as it was found. The file must be writable by the test.
bool stores_extended_attributes(const std::string& path) {
  return ::setxattr(path.c_str(), "user.ostrel-probe", "1", 1, 0) == 0 &&
         ::removexattr(path.c_str(), "user.ostrel-probe") == 0;
}

TEST_F(HostMembers, EveryFlagSetOneByOneAndClearedAtOnce) {
  const std::string file = folder_ / "flags.txt";
  write_file(file, "f");
  if (!stores_extended_attributes(file)) GTEST_SKIP() << "the temporary folder stores no flags";
  // The read-only flag is set last and cleared first: a file's other flags are stored beside
  // it, and need not be written while it is read-only.
  const Outcome run = ostrel_json(
      {"FileName=" + file,        "InstallAttributesArchive",  "FileAttributesName",
       "InstallAttributesSystem", "FileAttributesName",        "InstallAttributesHidden",
       "FileAttributesNumber",    "InstallAttributesReadonly", "FileAttributesName",
       "DelAttributesReadonly",   "DelAttributesHidden",       "DelAttributesArchive",
       "FileAttributesName",      "InstallAttributesHidden",   "FileAttributesName",
       "DelAttributesSystem",     "FileAttributesName",        "InstallAttributesArchive",
       "InstallAttributesSystem", "DelAttributesAll",          "FileAttributesNumber"});
  EXPECT_EQ(run.status, 0) << run.err;
  Lines answers;
  // The Install and Del members answer Empty and are left out, which leaves the eight queries. A
  // query that wrongly answered Empty would be dropped as well, but then the count no longer fits.
  for (const std::string& line : run.lines())
    if (line.find("\"type\":\"Empty\"") == std::string::npos && line.rfind("{\"call\"", 0) == 0)
      answers.push_back(line);
  // 38 is archive 32 + system 4 + hidden 2. The texts cannot be put together from one word per
  // flag: archive with system has two blanks between them, and hidden stands before system as a
  // pair but after it when the four flags are set. They are therefore compared letter for letter.
  EXPECT_EQ(answers,
            (Lines{call("FileAttributesName", text_result("Архивный ")),
                   call("FileAttributesName", text_result("Архивный  Системный")),
                   call("FileAttributesNumber", long_result(38)),
                   call("FileAttributesName", text_result("Архивный Системный Скрытый Для чтения")),
                   call("FileAttributesName", text_result("Системный")),
                   call("FileAttributesName", text_result("Скрытый Системный")),
                   call("FileAttributesName", text_result("Скрытый ")),
                   call("FileAttributesNumber", long_result(0))}));
}

TEST_F(HostMembers, FolderQueriesAnswerForTheFolder) {
  const std::string tree = folder_ / "tree";
  make_folder(tree);
  make_folder(tree + "/sub");
  write_file(tree + "/a.bin", std::string(100, 'a'));
  // 1900 bytes one level down and 100 at the top: the expected 2,000 comes out only if subfolders
  // are counted.
  write_file(tree + "/sub/b.bin", std::string(1900, 'b'));
  // Comes after the folder has been filled, so that making the entries cannot disturb the times
  // set here.
  set_times(tree, kModified, kAccessed);
  make_folder(folder_ / "empty");
  // The dates come first: reading the folder's entries for its size may touch its access time.
  const Outcome run = ostrel_json(
      {"FolderName=" + tree, "FolderExist", "FolderDateLastAccessed", "FolderDateCreated",
       "ShowSizeFolder", "FolderBt", "FolderAttributes", "DriveFolder", "FolderType",
       "FolderName=" + folder_ / "empty", "ShowSizeFolder", "FolderBt"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Lines lines = run.lines();
  ASSERT_EQ(lines.size(), 14u) << run.out;
  EXPECT_EQ(lines[2], call("FolderExist", kTrue));
  const auto accessed = date_of(lines[3], "FolderDateLastAccessed");
  ASSERT_TRUE(accessed) << lines[3];
  EXPECT_EQ(accessed->value, "2026-12-19T01:40:08");
  EXPECT_TRUE(date_of(lines[4], "FolderDateCreated")) << lines[4];
  EXPECT_EQ(lines[5], call("ShowSizeFolder", text_result("2,000")));
  EXPECT_EQ(lines[6], call("FolderBt", long_result(2000)));
  // 16 is the Windows attribute that marks a directory; no other flag is expected.
  EXPECT_EQ(lines[7], call("FolderAttributes", long_result(16)));
  EXPECT_EQ(lines[8], call("DriveFolder", text_result("C:\\")));
  EXPECT_TRUE(std::regex_match(
      lines[9],
      std::regex(R"(\{"call":"FolderType","result":\{"type":"String","value":"[^"]+"\}\})")))
      << lines[9];
  // As with a file of zero bytes, the shown size is "" while the number is 0.
  EXPECT_EQ(lines[12], call("ShowSizeFolder", text_result("")));
  EXPECT_EQ(lines[13], call("FolderBt", long_result(0)));
}

TEST_F(HostMembers, PathsWithADriveLetterMapThroughTheDriveTable) {
  write_file(folder_ / "d.txt", "1234");
  Launch drives;
  // Entries are parted by semicolons, each a drive, "=" and the folder it stands for. d:\d.txt
  // thus leads to d.txt in the scratch folder, although the letter is given in lower case;
  // DriveFile answers with the capital.
  drives.environment["OSTREL_DRIVES"] = "C:=/;D:=" + folder_.path();
  const Outcome run =
      ostrel_json({"FileName=d:\\d.txt", "FileExist", "FName", "DriveFile"}, drives);
  EXPECT_EQ(run.status, 0) << run.err;
  const Lines lines = run.lines();
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[2], call("FileExist", kTrue));
  EXPECT_EQ(lines[3], call("FName", text_result("d.txt")));
  EXPECT_EQ(lines[4], call("DriveFile", text_result("D:\\")));
}

TEST_F(HostMembers, CopyAndMoveHaveNoResultAndDoTheirWork) {
  const std::string source = folder_ / "source.txt";
  write_file(source, "content");
  make_folder(folder_ / "copies");
  make_folder(folder_ / "moved");
  make_folder(folder_ / "tree");
  make_folder(folder_ / "tree/inner");
  write_file(folder_ / "tree/inner/deep.txt", "deep");
  make_folder(folder_ / "tree-copies");
  make_folder(folder_ / "tree-moved");
  // The copy has to come before the move, which takes the source away; the same holds for the
  // folder. The receivers name the folder to put things into, and the source keeps its own name
  // there.
  const Outcome run = ostrel_json({"FileName=" + source, "FileCopyReceiver=" + folder_ / "copies",
                                   "FileCopy", "FileMoveReceiver=" + folder_ / "moved", "FileMove",
                                   "FolderName=" + folder_ / "tree",
                                   "FolderCopyReceiver=" + folder_ / "tree-copies", "FolderCopy",
                                   "FolderMoveReceiver=" + folder_ / "tree-moved", "FolderMove"});
  EXPECT_EQ(run.status, 0) << run.err;
  Lines calls;
  for (const std::string& line : run.lines())
    if (line.rfind("{\"call\"", 0) == 0) calls.push_back(line);
  // These four lines have no result key at all, unlike DelFile or the attribute members, which
  // answer Empty.
  EXPECT_EQ(calls, (Lines{R"({"call":"FileCopy"})", R"({"call":"FileMove"})",
                          R"({"call":"FolderCopy"})", R"({"call":"FolderMove"})"}));
  EXPECT_EQ(read_file(folder_ / "copies/source.txt"), "content");
  EXPECT_EQ(read_file(folder_ / "moved/source.txt"), "content");
  EXPECT_FALSE(exists(source));
  EXPECT_EQ(read_file(folder_ / "tree-copies/tree/inner/deep.txt"), "deep");
  EXPECT_EQ(read_file(folder_ / "tree-moved/tree/inner/deep.txt"), "deep");
  // The move empties the source at once and its tick removes the folder; the host waits for it.
  EXPECT_FALSE(exists(folder_ / "tree"));
}

TEST_F(HostMembers, DelFileRemovesAProtectedFile) {
  const std::string file = folder_ / "protected.txt";
  write_file(file, "x");
  // Readable by all and writable by none, which is the read-only flag to the control. DelFile has
  // to cope without DelAttributesReadonly being called first.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const Outcome run = ostrel_json({"FileName=" + file, "DelFile", "FileExist"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Lines lines = run.lines();
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[2], call("DelFile", kEmpty));
  // False and not Empty: the name stays set after the file is gone.
  EXPECT_EQ(lines[3], call("FileExist", kFalse));
  EXPECT_FALSE(exists(file));
}

TEST_F(HostMembers, TheTickRemovesTheFolderThatDelFolderEmptied) {
  const std::string tree = folder_ / "doomed";
  make_folder(tree);
  make_folder(tree + "/sub");
  write_file(tree + "/a.txt", "a");
  write_file(tree + "/sub/b.txt", "b");
  // A read-only file one level down must not stop the folder from being emptied.
  ASSERT_EQ(::chmod((tree + "/sub/b.txt").c_str(), 0444), 0);
  // Right after DelFolder the folder is still there, empty; the host then runs the event loop
  // until the timer is disarmed, so the folder is gone when ostrel exits.
  const Outcome run = ostrel_json({"FolderName=" + tree, "DelFolder", "FolderExist", "FolderBt"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Lines lines = run.lines();
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[2], call("DelFolder", kEmpty));
  EXPECT_EQ(lines[3], call("FolderExist", kTrue));
  EXPECT_EQ(lines[4], call("FolderBt", long_result(0)));
  EXPECT_FALSE(exists(tree));

  // A wait longer than the interval lets the tick come between two steps.
  make_folder(tree);
  const Outcome waited =
      ostrel_json({"FolderName=" + tree, "DelFolder", "wait=1500", "FolderExist"});
  EXPECT_EQ(waited.status, 0) << waited.err;
  // In JSON a wait prints no line: two for the put, one for DelFolder and one for FolderExist.
  ASSERT_EQ(waited.lines().size(), 4u) << waited.out;
  EXPECT_EQ(waited.lines()[3], call("FolderExist", kFalse));
}

TEST_F(HostMembers, AFileNameThatIsNotUtf8ReachesTheServiceByteForByte) {
  // Split in two because b is a hex digit: in one piece, "\xFFb" would be read as a single escape.
  const std::string name =
      "stray\xFF"
      "byte.txt";
  write_file(folder_ / name, "12345");
  // The name reaches the program as raw bytes. In the answer a byte that is not UTF-8 becomes
  // U+DC00 plus its value, so FF becomes U+DCFF.
  const Outcome json_run = ostrel_json({"FileName=" + folder_ / name, "FileExist", "FName"});
  EXPECT_EQ(json_run.status, 0) << json_run.err;
  ASSERT_EQ(json_run.lines().size(), 4u) << json_run.out;
  EXPECT_EQ(json_run.lines()[2],
            R"({"call":"FileExist","result":{"type":"Boolean","value":true}})");
  // The stray byte travels as the lone surrogate U+DCFF, which JSON can only escape.
  EXPECT_EQ(json_run.lines()[3],
            R"({"call":"FName","result":{"type":"String","value":"stray\udcffbyte.txt"}})");
  // The text format gives the byte back, as the shell shows the name.
  const Outcome text_run = ostrel({"FileName=" + folder_ / name, "FName"});
  ASSERT_EQ(text_run.lines().size(), 3u) << text_run.out;
  EXPECT_EQ(text_run.lines()[2], "FName = \"" + name + "\" (String)");
}

}  // namespace
}  // namespace ostrel::host::testing
