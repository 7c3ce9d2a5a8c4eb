// Blocks of one size let go on this thread, kept for the next request of that size: the tree
// clear makes and lets go the same objects once per file. A block let go on one thread is kept
// by that thread, a few at most; the rest go back to the heap, and so do those kept as the
// thread ends (thread_parts.h). Under the address sanitizer every block goes back to the heap,
// whose watch over each block's life recycling would hide.
#pragma once

#include <cstddef>
#include <new>

#include "calls/thread_parts.h"

namespace ostrel::scripting {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

// The blocks kept in one part of a thread, all of one size.
struct KeptBlocks {
  static constexpr size_t kMost = kAddressSanitized ? 0 : 2;
  void* blocks[kMost + 1];
  size_t count = 0;
  size_t size = 0;  // of each block kept

  ~KeptBlocks() {
    while (count > 0) ::operator delete(blocks[--count]);
  }
};

// The blocks kept in this thread's part `P`.
template <ThreadPart P>
struct RecycledBlocks {
  // A block of `size` bytes: a kept one where one of that size is kept.
  static void* take(size_t size) {
    if constexpr (KeptBlocks::kMost > 0) {
      KeptBlocks& kept = thread_part<KeptBlocks, P>();
      if (kept.count > 0 && kept.size == size) return kept.blocks[--kept.count];
    }
    return ::operator new(size);
  }
  // Lets go `block`, of `size` bytes, from take().
  static void give(void* block, size_t size) {
    if constexpr (KeptBlocks::kMost > 0) {
      KeptBlocks& kept = thread_part<KeptBlocks, P>();
      if (kept.count == 0) kept.size = size;
      if (kept.count < KeptBlocks::kMost && kept.size == size) {
        kept.blocks[kept.count++] = block;
        return;
      }
    }
    ::operator delete(block);
  }
};

}  // namespace ostrel::scripting
