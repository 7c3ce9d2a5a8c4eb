// The property bag through the host: saved, loaded back, written by hand; and scripts.
#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

using Lines = std::vector<std::string>;

class HostPersistence : public HostTest {};

const char* const kProperties[] = {"FileName",           "FolderName",       "FileCopyReceiver",
                                   "FolderCopyReceiver", "FileMoveReceiver", "FolderMoveReceiver"};

TEST_F(HostPersistence, ABagSavedAndLoadedBackRestoresEveryText) {
  const std::string bag = folder_ / "form.bag";
  const std::vector<std::string> values = {
      "C:\\Data\\a \"quoted\".txt", "/srv/Каталог/", "", " spaced ", "it's 'here'", "last=one"};
  std::vector<std::string> puts = {"--save", bag};
  for (size_t i = 0; i < 6; ++i) puts.push_back(std::string(kProperties[i]) + "=" + values[i]);
  const Outcome saved = ostrel(puts);
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string text = read_file(bag);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Begin Ostrel.Quorvane Quorvane1");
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
    for (char c : shown) doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
    expected.push_back(std::string(kProperties[i]) + " = \"" + doubled + "\" (String)");
  }
  EXPECT_EQ(loaded.lines(), expected);
}

TEST_F(HostPersistence, AHandWrittenBagSetsWhatItHoldsAndEmptiesTheRest) {
  const std::string bag = folder_ / "hand.bag";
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
  const Outcome run = ostrel({"--bag", bag, "--save", bag, "FolderName=new"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = read_file(bag);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Begin Ostrel.Quorvane Keeper");
  EXPECT_NE(text.find("m_FileName = \"old\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("m_FolderName = \"new\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 4), "End\n");
}

TEST_F(HostPersistence, ASaveThatCannotBeWrittenFailsTheRunAndLeavesTheOldFile) {
  const std::string bag = folder_ / "kept.bag";
  const std::string old = "Begin Ostrel.Quorvane Q\n   m_FileName = \"old\"\nEnd\n";
  write_file(bag, old);
  // A line break cannot be carried by a bag file; the save refuses rather than lose it.
  const Outcome refused = ostrel({"--save", bag, "FileName=line\nbreak"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("line break"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(bag), old);

  const Outcome nowhere = ostrel({"--save", folder_ / "no/such/folder.bag", "FileName=x"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.lines().size(), 2u);  // the steps still ran
  EXPECT_NE(nowhere.err.find("no/such/folder.bag"), std::string::npos) << nowhere.err;
}

TEST_F(HostPersistence, ScriptsGiveOneStepPerLine) {
  write_file(folder_ / "a.txt", "1234");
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
  const Outcome from_stdin = ostrel({"--script", "-"}, piped);
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(from_stdin.lines(), expected);
}

TEST_F(HostPersistence, TheTextFormatShowsEachKindOnOneLine) {
  write_file(folder_ / "a.txt", std::string(1234, 'a'));
  const Outcome run =
      ostrel({"FName", "FileName=" + folder_ / "a.txt", "ShowSizeFile", "FileBt", "FileExist",
              "FileCopyReceiver=" + folder_.path(), "FileCopy", "wait=0", "Nope"});
  EXPECT_EQ(run.status, 1);
  const Lines lines = run.lines();
  ASSERT_EQ(lines.size(), 11u) << run.out;
  EXPECT_EQ(lines[0], "FName = Empty");
  EXPECT_EQ(lines[3], "ShowSizeFile = \"1,234\" (String)");
  EXPECT_EQ(lines[4], "FileBt = 1234 (Long)");
  EXPECT_EQ(lines[5], "FileExist = True (Boolean)");
  EXPECT_EQ(lines[6], "FileCopyReceiver changed (0x68030003)");
  EXPECT_EQ(lines[8], "FileCopy done");  // the copy onto itself fails in skip mode
  EXPECT_EQ(lines[9], "waited 0 ms");
  EXPECT_EQ(lines[10].rfind("Nope failed: 0x80020006 ", 0), 0u) << lines[10];
}

}  // namespace
}  // namespace ostrel::host::testing
