// A thread's own copy of something that spares repeated work, such as the last answer of a
// lookup. A thread's objects are destroyed as it ends, and at the end of the process before the
// static objects, whose destructors may still read the registry: once this thread's copy is
// gone, thread_memo() returns null and the caller does the work afresh.
#pragma once

namespace ostrel::com::detail {

template <class T>
T* thread_memo() {
  // Trivially destructible, so it can still be read once the copy below is gone.
  thread_local bool gone = false;
  struct Holder {
    T value{};
    ~Holder() { gone = true; }
  };
  if (gone) return nullptr;
  thread_local Holder holder;
  return &holder.value;
}

}  // namespace ostrel::com::detail
