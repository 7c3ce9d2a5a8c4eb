// What Tab offers at the start of the prompt's line.
#include <gtest/gtest.h>

#include "cli/prompt.h"

namespace ostrel::host {
namespace {

TEST(PromptCompletion, MethodsCompleteToTheirNameAndPropertiesToTheirPutWithoutRegardToCase) {
  const std::vector<PromptMember> members = {
      {"FolderName", true}, {"FolderExist", false}, {"FileName", true}};
  using Words = std::vector<std::string>;
  EXPECT_EQ(complete_member(members, "Fold"), (Words{"FolderName=", "FolderExist"}));
  EXPECT_EQ(complete_member(members, "foldern"), (Words{"FolderName="}));
  EXPECT_EQ(complete_member(members, "FolderName"), (Words{"FolderName="}));
  EXPECT_EQ(complete_member(members, "X"), Words{});
}

}  // namespace
}  // namespace ostrel::host
