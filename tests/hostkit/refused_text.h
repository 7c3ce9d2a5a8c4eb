// The check the bag readers' tests share: a text that a reader refuses, with the line and a
// part of the reason that the refusal must carry.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "files/bag_file.h"

namespace ostrel::hostkit::testing {

struct RefusedText {
  const char* text;
  size_t line;
  const char* reason_part;
};

// Each text read by `read` is refused with a BagFileError that names its line and reason.
template <class Read>
void expect_each_refused(const RefusedText* begin, const RefusedText* end, Read read) {
  for (const RefusedText* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->text);
    try {
      read(c->text);
      ADD_FAILURE() << "accepted";
    } catch (const BagFileError& e) {
      EXPECT_EQ(e.line(), c->line);
      EXPECT_NE(std::string(e.what()).find(c->reason_part), std::string::npos) << e.what();
    }
  }
}

}  // namespace ostrel::hostkit::testing
