// The distance behind the host's suggestions for a misspelt member name.
#include "steps/nearest_names.h"

#include <gtest/gtest.h>

namespace ostrel::host {
namespace {

// Checks the edit distance between names, then the choice of suggestions built on it. A name is
// offered if its distance is within a third of the typed name's length, rounded up, and no other
// member is closer.
TEST(NearestNames, DistanceCountsEditsAndAdjacentTranspositionsWithoutRegardToCase) {
  struct Case {
    std::u16string a, b;
    size_t distance;
  };
  // From ca to abc takes 2: swap to ac, then insert b between the swapped letters. A distance that
  // forbids edits inside a swapped pair would give 3.
  const Case cases[] = {
      {u"FName", u"fname", 0},     {u"FNmae", u"FName", 1},     {u"FileExist", u"FileExists", 1},
      {u"DelFlie", u"DelFile", 1}, {u"ca", u"abc", 2},          {u"", u"abc", 3},
      {u"Nope", u"FName", 3},      {u"FolderBt", u"FileBt", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_distance(c.a, c.b), c.distance) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(name_distance(c.b, c.a), c.distance);
  }
}

TEST(NearestNames, OnlyTheClosestWithinAThirdOfTheNameAreOffered) {
  const std::vector<std::u16string> members = {u"FileBt", u"FolderBt", u"FName", u"FileName",
                                               u"FolderName"};
  using Names = std::vector<std::u16string>;
  EXPECT_EQ(nearest_names(u"FNmae", members), Names{u"FName"});
  EXPECT_EQ(nearest_names(u"FilBt", members), Names{u"FileBt"});
  // Seven letters allow 3 edits. FileBt is exactly 3 away, but FolderBt at 1 is closer and is
  // offered alone.
  EXPECT_EQ(nearest_names(u"FoldrBt", members), (Names{u"FolderBt"}));
  EXPECT_EQ(nearest_names(u"Nope", members), Names{});  // 3 edits: more than ceil(4 / 3)
  EXPECT_EQ(nearest_names(u"FileNme", members), (Names{u"FileName"}));
  EXPECT_EQ(nearest_names(u"FNaem", members), (Names{u"FName"}));
  EXPECT_EQ(nearest_names(u"X", members), Names{});
}

}  // namespace
}  // namespace ostrel::host
