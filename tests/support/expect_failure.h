// The expectation that a call fails with a given code and description, for tests of any
// part: EXPECT_TRUE(fails_with([&] { control->FileExist(); }, CTL_E_PERMISSIONDENIED,
// u"Permission denied")). It tells a call that succeeded, one that failed with another code or
// text, and one that threw something other than ComError apart.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string_view>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"

namespace ostrel::testing {

template <class Call>
::testing::AssertionResult fails_with(Call&& call, HRESULT code, std::u16string_view description) {
  try {
    call();
  } catch (const com::ComError& e) {
    if (e.code() == code && e.description() == description) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << "failed with 0x" << static_cast<unsigned long>(e.code()) << " \""
           << com::utf16_to_utf8_lossy(e.description()) << "\", expected 0x"
           << static_cast<unsigned long>(code) << " \"" << com::utf16_to_utf8_lossy(description)
           << "\"";
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "threw another exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "the call succeeded";
}

}  // namespace ostrel::testing
