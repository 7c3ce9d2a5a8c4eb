// The rest of what the service keeps per thread, beyond the call scope: caches, recycled
// storage and texts that spare work from one call to the next. They live in one block on the
// heap, made at the thread's first use and reached through the call scope, so that the
// library's own thread-local storage stays a few words: small enough for the C library to
// place it in its static block when the library is loaded late, where each thread-local read
// is a plain read rather than a call into the dynamic linker.
//
// Each part is made at its first use on the thread. As the thread ends the block goes, part by
// part in the reverse of the order below; a use after that (a thread-local of another library
// releasing one of this service's objects as it ends) makes a fresh block, which goes in turn.
#pragma once

#include <cstddef>
#include <new>

#include "calls/call_scope.h"

namespace ostrel::scripting {

// One entry per part; they go in the reverse of this order.
enum class ThreadPart : size_t {
  kRecycledAnchors,
  kRecycledFiles,
  kStoredFlagsCache,
  kDriveTable,
  kRootFolders,
  kKeptIdentities,
  kLastSpelled,
  kLastWalked,
  kCallPins,
  kRecentAnchors,
  kRecentListing,
  kFolderText,
  kHandedOutPath,
  kCount,
};

struct ThreadParts {
  static constexpr size_t kCount = static_cast<size_t>(ThreadPart::kCount);
  void* part[kCount] = {};
  void (*end[kCount])(void*) = {};
};

// This thread's block, made at its first ask.
ThreadParts& make_thread_parts(CallScope& scope);
inline ThreadParts& thread_parts(CallScope& scope) {
  return scope.parts ? *scope.parts : make_thread_parts(scope);
}

// This thread's part `P`, a `T` made at its first use.
template <class T, ThreadPart P>
T& thread_part(CallScope& scope) {
  void*& slot = thread_parts(scope).part[static_cast<size_t>(P)];
  if (!slot) [[unlikely]] {
    slot = new T();
    thread_parts(scope).end[static_cast<size_t>(P)] = [](void* p) { delete static_cast<T*>(p); };
  }
  return *static_cast<T*>(slot);
}

template <class T, ThreadPart P>
T& thread_part() {
  return thread_part<T, P>(this_call_scope());
}

}  // namespace ostrel::scripting
