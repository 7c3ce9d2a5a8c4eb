// Strings made from blocks that an earlier string of the thread gave back, and the thread's kept
// blocks at its exit. The com_string_cache_test build runs these with the cache on under the
// address sanitizer, which then reports a kept block that a thread's exit does not free.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ostrel/com/bstr.h"
#include "text/string_block_cache.h"

namespace {

using ostrel::com::detail::kStringCacheOn;

uint32_t stored_length(BSTR b) {
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  return prefix;
}

// A string of `units` units, its last unit at an odd place in the alphabet, so that each case
// differs from the string whose block it takes.
std::u16string sample(size_t units, char16_t first) {
  std::u16string text(units, first);
  if (units) text.back() = static_cast<char16_t>(first + 1);
  return text;
}

TEST(StringCache, ReusedBlockCarriesTheNewLengthAndText) {
  struct Case {
    size_t old_units;  // the string freed first
    size_t new_bytes;  // the byte length asked for next, of the same block class
    bool with_text;    // false: a bufferless allocation, whose text must read as zeros
  };
  const Case cases[] = {
      {100, 190, true}, {100, 190, false}, {100, 195, true},  {13, 0, true},
      {13, 1, true},    {240, 500, true},  {240, 501, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old_units << " units, then " << c.new_bytes << " bytes");
    const std::u16string old_text = sample(c.old_units, u'a');
    BSTR old = SysAllocStringLen(old_text.data(), static_cast<UINT>(old_text.size()));
    ASSERT_NE(old, nullptr);
    SysFreeString(old);

    const std::u16string new_text = sample(c.new_bytes / 2 + 1, u'p');
    const char* bytes = c.with_text ? reinterpret_cast<const char*>(new_text.data()) : nullptr;
    BSTR fresh = SysAllocStringByteLen(bytes, static_cast<UINT>(c.new_bytes));
    ASSERT_NE(fresh, nullptr);
    if (kStringCacheOn) {
      EXPECT_EQ(fresh, old) << "the freed block was not handed out again";
    }
    EXPECT_EQ(stored_length(fresh), c.new_bytes);
    EXPECT_EQ(SysStringByteLen(fresh), c.new_bytes);
    EXPECT_EQ(SysStringLen(fresh), c.new_bytes / 2);
    const std::string expected =
        c.with_text ? std::string(bytes, c.new_bytes) : std::string(c.new_bytes, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fresh), c.new_bytes), expected);
    const char* end = reinterpret_cast<const char*>(fresh) + c.new_bytes;
    EXPECT_EQ(end[0], 0);
    EXPECT_EQ(end[1], 0);
    SysFreeString(fresh);
  }
}

TEST(StringCache, ClassesKeepTheirOwnBlocks) {
  // A larger string never takes the block of a smaller one, and a string too large for any class
  // goes to the heap and back without touching the kept blocks.
  BSTR small = SysAllocStringLen(nullptr, 10);
  SysFreeString(small);
  BSTR large = SysAllocStringLen(nullptr, 40);
  EXPECT_NE(large, small);
  const std::u16string huge_text(5000, u'h');
  BSTR huge = SysAllocString(huge_text.c_str());
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(SysStringLen(huge), 5000u);
  SysFreeString(huge);
  BSTR again = SysAllocStringLen(nullptr, 10);
  if (kStringCacheOn) {
    EXPECT_EQ(again, small);
  }
  SysFreeString(again);
  SysFreeString(large);
}

TEST(StringCache, BlocksMoveBetweenThreadsAndGoWithThem) {
  // Strings made here and freed on a worker join the worker's blocks; the worker's exit frees
  // them, and more than a class keeps go straight back to the heap.
  BSTR made[12];
  for (BSTR& b : made) b = SysAllocString(u"made on the first thread");
  std::thread worker([&] {
    for (BSTR b : made) SysFreeString(b);
    BSTR mine = SysAllocString(u"made on the worker thread");
    EXPECT_EQ(std::u16string_view(mine, SysStringLen(mine)), u"made on the worker thread");
    SysFreeString(mine);
  });
  worker.join();
}

// Frees and makes strings from a thread-local destructor that runs after the thread's kept
// blocks are gone (it was made before the first block was kept, so it is destroyed after).
struct LateUser {
  BSTR held = nullptr;
  ~LateUser() {
    SysFreeString(held);
    BSTR late = SysAllocString(u"made as the thread ends");
    if (late && SysStringLen(late) == 23) ok = true;
    SysFreeString(late);
  }
  static inline bool ok = false;
};

TEST(StringCache, StringsStillWorkAsTheThreadEnds) {
  LateUser::ok = false;
  std::thread worker([] {
    thread_local LateUser user;
    user.held = SysAllocString(u"held until the thread ends");
    for (int i = 0; i < 3; ++i) SysFreeString(SysAllocString(u"kept for the next string"));
  });
  worker.join();
  EXPECT_TRUE(LateUser::ok);
}

}  // namespace
