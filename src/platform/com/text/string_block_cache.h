// Each thread's freed string blocks, kept for the thread's next string of a fitting size.
//
// Hosts hand out and free short texts at a high rate (a path per file of a tree clear, freed by
// the control right after); a freed block taken back from this thread's list spares malloc and
// free their locking and bookkeeping. Blocks are grouped in classes of 32 bytes up to 512 bytes,
// a few per class; a string of a class is always allocated with the class's whole size, so any
// block of the class serves any string of it, and the class follows from the string's stored
// length when it is freed. A block freed on another thread than it was made on joins the freeing
// thread's list: each list belongs to one thread, so nothing is shared and nothing is locked.
//
// The lists are freed as the thread ends. A string freed or made after that, by a later
// thread-local destructor or by a static destructor at the end of the process, goes straight to
// free and malloc.
//
// Under the address sanitizer the cache is off, so that the sanitizer sees every free and every
// use after one; OSTREL_STRING_CACHE_UNDER_ASAN keeps it on for the test that checks the lists
// are freed at thread exit.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace ostrel::com::detail {

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_STRING_CACHE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_STRING_CACHE_SANITIZED 1
#endif
#endif

#if defined(OSTREL_STRING_CACHE_SANITIZED) && !defined(OSTREL_STRING_CACHE_UNDER_ASAN)
inline constexpr bool kStringCacheOn = false;
#else
inline constexpr bool kStringCacheOn = true;
#endif

class StringBlockCache {
 public:
  static constexpr size_t kClassBytes = 32;
  static constexpr size_t kClasses = 16;  // blocks of up to 512 bytes
  static constexpr unsigned kBlocksPerClass = 4;

  // The size to allocate for a block of `bytes` (prefix, text and terminator): the class's
  // whole size for the sizes the cache keeps, else `bytes` itself.
  static size_t block_size(size_t bytes) {
    if (!kStringCacheOn || bytes > kClassBytes * kClasses) return bytes;
    return (bytes + kClassBytes - 1) / kClassBytes * kClassBytes;
  }

  // A block of block_size(bytes) bytes: one of this thread's freed ones or a fresh one.
  static void* take(size_t bytes) {
    if (kStringCacheOn && bytes <= kClassBytes * kClasses) {
      Lists& lists = lists_;
      const size_t c = class_of(bytes);
      if (FreeBlock* block = lists.heads[c]) {
        lists.heads[c] = block->next;
        --lists.counts[c];
        return block;
      }
    }
    return std::malloc(block_size(bytes));
  }

  // Gives back a block that take(bytes) returned, for this thread's next string of its class
  // while its class has room, else to the heap.
  static void give(void* memory, size_t bytes) {
    if (kStringCacheOn && bytes <= kClassBytes * kClasses) {
      Lists& lists = lists_;
      const size_t c = class_of(bytes);
      if (lists.counts[c] < kBlocksPerClass) {
        if (lists.state == State::kLive) return keep(lists, memory, c);
        if (lists.state == State::kUnused) return keep_first(memory, c);
      }
    }
    std::free(memory);
  }

  // How many blocks this thread keeps, for the tests.
  static size_t cached_blocks() {
    size_t n = 0;
    for (unsigned count : lists_.counts) n += count;
    return n;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  enum class State : unsigned char { kUnused, kLive, kGone };
  // Trivially destructible, so a string freed after the thread's lists are gone still reads
  // them and finds kGone; zero-initialised, so a read needs no guard.
  struct Lists {
    FreeBlock* heads[kClasses];
    unsigned char counts[kClasses];
    State state;
  };
  static_assert(kBlocksPerClass < 256, "counts are bytes");
  static_assert(kClassBytes >= sizeof(FreeBlock), "a free block holds its successor");

  static size_t class_of(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kClassBytes; }

  static void keep(Lists& lists, void* memory, size_t c) {
    lists.heads[c] = new (memory) FreeBlock{lists.heads[c]};
    ++lists.counts[c];
  }

  // Out of line, so that the common path of give() makes no call and saves no registers.
  [[gnu::noinline]] static void keep_first(void* memory, size_t c) {
    enroll();
    keep(lists_, memory, c);
  }

  // Frees the lists as the thread ends: the first block kept registers this, so a thread that
  // never frees a string pays nothing at its exit.
  static void enroll() {
    struct Reaper {
      ~Reaper() {
        Lists& lists = lists_;
        lists.state = State::kGone;
        for (size_t c = 0; c < kClasses; ++c) {
          while (FreeBlock* block = lists.heads[c]) {
            lists.heads[c] = block->next;
            std::free(block);
          }
          lists.counts[c] = 0;
        }
      }
    };
    thread_local Reaper reaper;
    (void)reaper;
    lists_.state = State::kLive;
  }

  static constinit inline thread_local Lists lists_{};
};

}  // namespace ostrel::com::detail
