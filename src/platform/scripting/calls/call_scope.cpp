#include "calls/call_scope.h"

#include <cxxabi.h>

#include <atomic>
#include <memory>

#include "calls/thread_parts.h"

// The handle of the module that holds this code: an end registered with it keeps the module
// loaded until the thread has run that end.
extern "C" void* __dso_handle;

namespace ostrel::scripting {

namespace {

constinit thread_local CallScope call_scope;
constinit thread_local uint64_t thread_token = 0;

// Frees a thread's block as the thread ends. The block is taken from the scope first, so that
// a part's end that uses the service again finds none and makes a fresh one (ended in turn).
void end_thread_parts(void* block) {
  std::unique_ptr<ThreadParts> parts(static_cast<ThreadParts*>(block));
  if (call_scope.parts == parts.get()) call_scope.parts = nullptr;
  for (size_t i = ThreadParts::kCount; i-- > 0;)
    if (parts->part[i]) parts->end[i](parts->part[i]);
}

}  // namespace

CallScope& this_call_scope() {
  return call_scope;
}

ThreadParts& make_thread_parts(CallScope& scope) {
  auto parts = std::make_unique<ThreadParts>();
  // The C++ runtime's own registry of thread-local ends, which every thread-local with a
  // destructor goes through; unlike one, this end can be registered again for a later block.
  if (abi::__cxa_thread_atexit(end_thread_parts, parts.get(), &__dso_handle) != 0)
    throw std::bad_alloc();
  scope.parts = parts.release();
  return *scope.parts;
}

uint64_t& this_thread_token_slot() {
  return thread_token;
}

uint64_t new_thread_token() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace ostrel::scripting
