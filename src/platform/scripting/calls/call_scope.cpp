#include "calls/call_scope.h"

#include <atomic>

namespace ostrel::scripting {

namespace {

constinit thread_local CallScope call_scope;
constinit thread_local uint64_t thread_token = 0;

}  // namespace

CallScope& this_call_scope() {
  return call_scope;
}

uint64_t& this_thread_token_slot() {
  return thread_token;
}

uint64_t new_thread_token() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace ostrel::scripting
