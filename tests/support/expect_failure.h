// The expectation that a call fails with a given code and description, for tests of any
// part: EXPECT_TRUE(fails_with([&] { control->FileExist(); }, CTL_E_PERMISSIONDENIED,
// u"Permission denied")). It tells a call that succeeded, one that failed with another code or
// text, and one that threw something other than ComError apart. Given a matcher instead of a
// description, it expects a description the matcher accepts; given none, the code alone.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"

namespace ostrel::testing {

namespace detail {

inline ::testing::AssertionResult failed_otherwise(const com::ComError& e, HRESULT code,
                                                   std::u16string_view description) {
  return ::testing::AssertionFailure()
         << std::hex << "failed with 0x" << static_cast<unsigned long>(e.code()) << " \""
         << com::utf16_to_utf8_lossy(e.description()) << "\", expected 0x"
         << static_cast<unsigned long>(code) << " \"" << com::utf16_to_utf8_lossy(description)
         << "\"";
}

// Runs `call`, expecting a ComError that `matches`.
template <class Call, class Matches>
::testing::AssertionResult fails_matching(Call&& call, HRESULT code,
                                          std::u16string_view description, Matches&& matches) {
  try {
    call();
  } catch (const com::ComError& e) {
    if (matches(e)) return ::testing::AssertionSuccess();
    return failed_otherwise(e, code, description);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "threw another exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "the call succeeded";
}

}  // namespace detail

template <class Call>
::testing::AssertionResult fails_with(Call&& call, HRESULT code, std::u16string_view description) {
  return detail::fails_matching(
      std::forward<Call>(call), code, description,
      [&](const com::ComError& e) { return e.code() == code && e.description() == description; });
}

// The code and a description that `description` (a matcher of its UTF-8 form, such as
// HasSubstr("not-a-folder")) accepts, where the description names a path of the test's.
template <class Call>
::testing::AssertionResult fails_with(Call&& call, HRESULT code,
                                      const ::testing::Matcher<const std::string&>& description) {
  const std::string wanted = ::testing::DescribeMatcher<const std::string&>(description);
  return detail::fails_matching(
      std::forward<Call>(call), code, com::utf8_to_utf16_lossy(wanted),
      [&](const com::ComError& e) {
        return e.code() == code && description.Matches(com::utf16_to_utf8_lossy(e.description()));
      });
}

// The code alone, where the description is not what a test is about (or is the platform's).
template <class Call>
::testing::AssertionResult fails_with(Call&& call, HRESULT code) {
  return detail::fails_matching(std::forward<Call>(call), code, u"(any description)",
                                [&](const com::ComError& e) { return e.code() == code; });
}

}  // namespace ostrel::testing
