// The distance behind the host's suggestions for a misspelt member name, checked against the
// table of cases that the Python client's suggestions are checked against too.
#include "steps/nearest_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::hostkit {
namespace {

// Runs name_distance and nearest_names over a table file whose path comes from
// OSTREL_NEAREST_NAMES_CASES. Rows are tab-separated and start with a kind; cases_of picks those
// of one kind, and each test turns the remaining fields into arguments and an expected result.
// Widening goes byte by byte, which is right for ASCII names only.
std::u16string ascii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

std::vector<std::string> fields_of(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, separator)) fields.push_back(field);
  // getline yields nothing after a final separator, so "a,b," would give two fields; this adds the
  // empty third.
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

std::vector<std::vector<std::string>> cases_of(const std::string& kind) {
  std::ifstream table(OSTREL_NEAREST_NAMES_CASES);
  EXPECT_TRUE(table) << OSTREL_NEAREST_NAMES_CASES;
  std::vector<std::vector<std::string>> cases;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = fields_of(line, '\t');
    // The kind is dropped, so c[0] in the tests is the first field after it.
    if (fields[0] == kind) cases.emplace_back(fields.begin() + 1, fields.end());
  }
  // With no rows the loops in the tests would run zero times and pass.
  EXPECT_FALSE(cases.empty()) << kind;
  return cases;
}

TEST(NearestNames, DistanceCountsEditsAndAdjacentTranspositionsWithoutRegardToCase) {
  for (const auto& c : cases_of("distance")) {
    const size_t distance = std::stoul(c[2]);
    EXPECT_EQ(name_distance(ascii(c[0]), ascii(c[1])), distance) << c[0] << " " << c[1];
    // The distance must not depend on which name comes first.
    EXPECT_EQ(name_distance(ascii(c[1]), ascii(c[0])), distance) << c[1] << " " << c[0];
  }
}

TEST(NearestNames, OnlyTheClosestWithinAThirdOfTheNameAreOffered) {
  const std::vector<std::u16string> members = {u"FileBt", u"FolderBt", u"FName", u"FileName",
                                               u"FolderName"};
  for (const auto& c : cases_of("offer")) {
    std::vector<std::u16string> expected;
    // A missing or empty second field means that nothing may be offered.
    if (c.size() > 1 && !c[1].empty())
      for (const std::string& name : fields_of(c[1], ',')) expected.push_back(ascii(name));
    EXPECT_EQ(nearest_names(ascii(c[0]), members), expected) << c[0];
  }
}

}  // namespace
}  // namespace ostrel::hostkit
