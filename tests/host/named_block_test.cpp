// --name: the host loads one block of a form file and saves into it, keeping the other blocks.
#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

using Lines = std::vector<std::string>;

// The tests share one form with two blocks of the same control, so a load or save that took the
// wrong block shows at once in the file names.
class HostNamedBlocks : public HostTest {
 protected:
  // A form of two controls as the workbench writes it, each with its place on the form.
  std::string write_form() {
    const std::string form = folder_ / "two.frm";
    // Backslashes in the form are plain characters, not escapes: the file holds "C:\Data\", and
    // the quote after the last backslash still closes the value. Four of the control's properties
    // have no key in the second block.
    write_file(form,
               "Begin Ostrel.Quorvane Quorvane1\n"
               "   m_FileName = \"first.txt\"\n"
               "   Left = 240\n"
               "   Top = 240\n"
               "End\n"
               "' the second control\n"
               "Begin Ostrel.Quorvane Quorvane2\n"
               "   m_FileName = \"second.txt\"\n"
               "   m_FolderName = \"C:\\Data\\\"\n"
               "   Left = 1200\n"
               "   Top = 600\n"
               "End\n");
    return form;
  }
};

TEST_F(HostNamedBlocks, BagLoadsTheNamedBlock) {
  const std::string form = write_form();
  // The second spelling checks that block names are matched without regard to case. Loading prints
  // nothing itself, so the two reads are the whole output.
  for (const char* name : {"Quorvane2", "quorvane2"}) {
    const Outcome run = ostrel({"--bag", form, "--name", name, "FileName", "FolderName"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.lines(), (Lines{"FileName = \"second.txt\" (String)",
                                  "FolderName = \"C:\\Data\\\" (String)"}));
  }
}

TEST_F(HostNamedBlocks, AFormWithoutAChosenBlockOrWithoutTheNamedOneLoadsNothing) {
  const std::string form = write_form();
  struct Case {
    std::vector<std::string> arguments;
    const char* reason_part;
  };
  // With two blocks and no --name the choice is open, and the host must refuse instead of taking
  // the first.
  const Case cases[] = {
      {{"--bag", form, "FileName"}, "holds 2 blocks; name the one to load with --name"},
      {{"--bag", form, "--name", "Quorvane3", "FileName"}, "holds no block named Quorvane3"},
  };
  for (const Case& c : cases) {
    const Outcome run = ostrel(c.arguments);
    // Status 1 stands for a form that could not be used, as opposed to 2 for a faulty command
    // line. Empty output shows that the FileName step was not run.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(c.reason_part), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was loaded"), std::string::npos) << run.err;
  }
}

TEST_F(HostNamedBlocks, SaveReplacesTheNamedBlockInItsPlaceAndKeepsTheRest) {
  const std::string form = write_form();
  // Loads from and saves to the same file. FolderName comes through from the loaded block,
  // FileName from the step, and the four receivers that had no key are written as "". Left and Top
  // belong to no property of the control and follow its keys.
  const Outcome run =
      ostrel({"--bag", form, "--name", "Quorvane2", "--save", form, "FileName=changed.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The first block and the comment stay as written; the second is the control's bag, with
  // its place on the form (the container's keys) kept.
  EXPECT_EQ(read_file(form),
            "Begin Ostrel.Quorvane Quorvane1\n"
            "   m_FileName = \"first.txt\"\n"
            "   Left = 240\n"
            "   Top = 240\n"
            "End\n"
            "' the second control\n"
            "Begin Ostrel.Quorvane Quorvane2\n"
            "   m_FileName = \"changed.txt\"\n"
            "   m_FolderName = \"C:\\Data\\\"\n"
            "   m_FileCopyReceiver = \"\"\n"
            "   m_FolderCopyReceiver = \"\"\n"
            "   m_FileMoveReceiver = \"\"\n"
            "   m_FolderMoveReceiver = \"\"\n"
            "   Left = 1200\n"
            "   Top = 600\n"
            "End\n");
}

TEST_F(HostNamedBlocks, SaveWithANameAddsABlockOrStartsAForm) {
  const std::string form = write_form();
  const std::string before = read_file(form);
  Outcome run = ostrel({"--save", form, "--name", "Quorvane3", "FileName=third.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string after = read_file(form);
  // The old text must be an exact prefix of the new one, so a block with a new name is added at
  // the end and nothing before it changes.
  EXPECT_EQ(after.substr(0, before.size()), before);
  // The count is the length of the expected line with its newline: 22 characters up to the name, 9
  // for Quorvane3 and 1 for the newline. Browser1 below is one shorter, hence 31. A changed name
  // needs a changed count.
  EXPECT_EQ(after.substr(before.size(), 32), "Begin Ostrel.Quorvane Quorvane3\n");
  run = ostrel({"--bag", form, "--name", "Quorvane3", "FileName"});
  EXPECT_EQ(run.lines(), (Lines{"FileName = \"third.txt\" (String)"}));

  // This path does not exist yet, so the save has to create the form.
  const std::string fresh = folder_ / "fresh.frm";
  run = ostrel({"--save", fresh, "--name", "Browser1", "FileName=a.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(fresh).substr(0, 31), "Begin Ostrel.Quorvane Browser1\n");
}

TEST_F(HostNamedBlocks, ASaveIntoAFileThatIsNoFormWritesNothing) {
  const std::string form = folder_ / "broken.frm";
  // The bare word oops on the second line is no value a form can hold, and the message must point
  // there as file:2. Block A does exist, so the save would have had a place to go.
  const std::string text = "Begin Ostrel.Quorvane A\n  k = oops\nEnd\n";
  write_file(form, text);
  const Outcome run = ostrel({"--save", form, "--name", "A", "FileName=x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(form + ":2: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the file was not written"), std::string::npos) << run.err;
  // The broken text must survive byte for byte, which means that the form is read through before
  // any of it is overwritten.
  EXPECT_EQ(read_file(form), text);
}

TEST_F(HostNamedBlocks, ANameThatIsNoNameOrHasNoFileIsAUsageError) {
  struct Case {
    std::vector<std::string> arguments;
    const char* reason_part;
  };
  // The cases are a name without a file to look in, a name that starts with a digit, and a
  // repeated option. The test creates no x.frm, so these errors must be found in the arguments
  // before the file is opened.
  const Case cases[] = {
      {{"--name", "Quorvane1", "FName"}, "--name names a block of the --bag or --save file"},
      {{"--bag", "x.frm", "--name", "2nd", "FName"}, "--name takes a name"},
      {{"--bag", "x.frm", "--name", "a", "--name", "b", "FName"}, "--name is given twice"},
  };
  for (const Case& c : cases) {
    const Outcome run = ostrel(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.reason_part), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace ostrel::host::testing
