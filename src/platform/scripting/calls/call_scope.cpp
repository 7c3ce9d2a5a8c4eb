#include "calls/call_scope.h"

#include <atomic>

namespace ostrel::scripting {

uint64_t new_thread_token() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace ostrel::scripting
