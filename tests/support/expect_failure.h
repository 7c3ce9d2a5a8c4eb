// The expectation that a call fails with a given code and description, for tests of any
// part: EXPECT_TRUE(fails_with([&] { control->FileExist(); }, CTL_E_PERMISSIONDENIED,
// u"Permission denied")). It tells a call that succeeded, one that failed with another code or
// text, and one that threw something other than ComError apart. Given a matcher instead of a
// description, it expects a description the matcher accepts; given none, the code alone. A
// call that returns its status is checked against its status and the thread's error info.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/com/api.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/unknwn.h"

namespace ostrel::testing {

namespace detail {

inline ::testing::AssertionResult failed_otherwise(HRESULT got, std::u16string_view got_text,
                                                   HRESULT code, std::u16string_view description) {
  return ::testing::AssertionFailure()
         << std::hex << "failed with 0x" << static_cast<unsigned long>(got) << " \""
         << com::utf16_to_utf8_lossy(got_text) << "\", expected 0x"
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
    return failed_otherwise(e.code(), e.description(), code, description);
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

// The description in the thread's error info, taken from it (so it does not linger into the
// next call's check); "" when there is none.
inline std::u16string error_info_description() {
  com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
  com::Bstr text;
  info->GetDescription(text.put());
  return text.str();
}

// A call that returns its status, as an interface method does: EXPECT_TRUE(fails_with(
// fso->GetFile(name, file.put()), CTL_E_FILENOTFOUND, u"File not found")) expects that status
// and error info with that description.
inline ::testing::AssertionResult fails_with(HRESULT status, HRESULT code,
                                             std::u16string_view description) {
  const std::u16string text = error_info_description();
  if (status == code && text == description) return ::testing::AssertionSuccess();
  if (status == S_OK) return ::testing::AssertionFailure() << "the call succeeded";
  return detail::failed_otherwise(status, text, code, description);
}

// The status and error info whose description (its UTF-8 form) `description` accepts.
inline ::testing::AssertionResult fails_with(
    HRESULT status, HRESULT code, const ::testing::Matcher<const std::string&>& description) {
  const std::u16string text = error_info_description();
  if (status == code && description.Matches(com::utf16_to_utf8_lossy(text)))
    return ::testing::AssertionSuccess();
  if (status == S_OK) return ::testing::AssertionFailure() << "the call succeeded";
  return detail::failed_otherwise(
      status, text, code,
      com::utf8_to_utf16_lossy(::testing::DescribeMatcher<const std::string&>(description)));
}

}  // namespace ostrel::testing
