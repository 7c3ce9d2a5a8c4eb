// The tree clear and links: a link inside the tree is deleted as a link, and a folder that a
// handler swaps for a link during a pump does not lead the clear outside the tree.
#include <gmock/gmock.h>

#include <stdio.h>
#include <unistd.h>

#include "operations_fixture.h"
#include "pump_hook.h"

namespace ostrel::testing {
namespace {

using TreeLinksTest = OperationsTest;

TEST_F(TreeLinksTest, LinksInsideTheTreeAreDeletedAndTheirTargetsKeepContentAndFlags) {
  temp.file("out/file.txt", "target");
  temp.set_stored_flags("out/file.txt", 2 | 4);
  temp.set_read_only("out/file.txt", true);
  temp.file("out/dir/inner.txt", "inner");
  temp.file("t/plain.txt", "x");
  temp.symlink(temp.at("out/file.txt"), "t/to_file");
  temp.symlink(temp.at("out/dir"), "t/A/to_dir");
  temp.symlink(temp.at("out/file.txt"), "t/A/.dot_link");
  temp.symlink(temp.at("nowhere"), "t/A/dangling");
  set_folder(temp.at("t"));

  EXPECT_NO_THROW(control->DelFolder());
  Inspect::Timer1_Timer(*control);

  EXPECT_FALSE(temp.exists("t"));
  EXPECT_EQ(temp.read("out/file.txt"), "target");
  EXPECT_EQ(attributes_of(temp.at("out/file.txt")), 1 | 2 | 4);
  EXPECT_EQ(temp.read("out/dir/inner.txt"), "inner");
}

// A user's tree holding hard links to root's files (root may link any file; a user may where
// fs.protected_hardlinks is off): root's clear stops at such a file with "Permission denied"
// and root's file keeps its mode.
TEST_F(TreeLinksTest, TheClearStopsAtAFileLinkedInFromAnotherOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, acting as the privileged caller";
  temp.file("out/protected.txt", "root's");
  temp.set_read_only("out/protected.txt", true);
  temp.file("t/linked-in/.keep", "");
  ASSERT_EQ(chown(temp.at("t/linked-in").c_str(), 65534, 65534), 0);
  ASSERT_EQ(link(temp.at("out/protected.txt").c_str(), temp.at("t/linked-in/p.txt").c_str()), 0);
  set_folder(temp.at("t"));

  EXPECT_TRUE(fails_with([&] { control->DelFolder(); }, CTL_E_PERMISSIONDENIED));

  EXPECT_EQ(attributes_of(temp.at("out/protected.txt")) & 1, 1);
  EXPECT_TRUE(temp.exists("t/linked-in/p.txt"));
}

struct SwapCase {
  const char* name;
  const char* swapped;  // the folder that the handler replaces by a link to out/victim
  int at_pump;          // the pump at which it does so
};

class FolderSwappedForALink : public OperationsTest,
                              public ::testing::WithParamInterface<SwapCase> {};

// Whether the clear then fails or goes on, nothing beneath the link's target is touched.
TEST_P(FolderSwappedForALink, LeavesTheLinksTargetAlone) {
  for (const char* file :
       {"t/f", "t/A/a1", "t/A/a2", "t/A/B/b", "out/victim/a1", "out/victim/a2", "out/victim/B/b"})
    temp.file(file, "x");
  temp.set_stored_flags("out/victim/a1", 2);
  set_folder(temp.at("t"));
  const std::string swapped = GetParam().swapped;
  int pumps = 0;
  PumpHook swap([&] {
    if (++pumps != GetParam().at_pump) return;
    ASSERT_EQ(::rename(temp.at(swapped).c_str(), temp.at("out/moved").c_str()), 0);
    temp.symlink(temp.at("out/victim"), swapped);
  });

  run_either_way([&] { control->DelFolder(); });
  Inspect::Timer1_Timer(*control);

  for (const char* file : {"out/victim/a1", "out/victim/a2", "out/victim/B/b"})
    EXPECT_EQ(temp.read(file), "x") << file;
  EXPECT_EQ(attributes_of(temp.at("out/victim/a1")), 2);
}

// The root's collections are taken before the first pump, A's before the pump of its first
// file (the third pump: t/f, then A itself, then A's first file).
INSTANTIATE_TEST_SUITE_P(Swaps, FolderSwappedForALink,
                         ::testing::Values(SwapCase{"SubfolderBeforeItsClear", "t/A", 1},
                                           SwapCase{"FolderUnderClear", "t/A", 3},
                                           SwapCase{"InnerFolderBeforeItsClear", "t/A/B", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// On Linux a name may hold backslashes, which the service's paths use as separators; such a
// name must not make the clear reach the folder above the tree or a link's target.
TEST_F(TreeLinksTest, NamesHoldingBackslashesDoNotLeadOutOfTheTree) {
  temp.file("victim.txt", "outside");
  temp.file("out/victim.txt", "behind a link");
  temp.symlink(temp.at("out"), "t/lnk");
  temp.file("t/..\\victim.txt", "x");
  temp.file("t/lnk\\victim.txt", "x");
  set_folder(temp.at("t"));

  run_either_way([&] { control->DelFolder(); });
  Inspect::Timer1_Timer(*control);

  EXPECT_EQ(temp.read("victim.txt"), "outside");
  EXPECT_EQ(temp.read("out/victim.txt"), "behind a link");
}

}  // namespace
}  // namespace ostrel::testing
