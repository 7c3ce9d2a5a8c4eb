/*
 * Keeps one process-wide count; relaxed order is enough because the count publishes no other data.
 */
#include "calls/kept_descriptors.h"

#include <atomic>

namespace ostrel::scripting {
namespace {

std::atomic<size_t> kept{0};

}  // namespace

bool take_kept_descriptor() {
  size_t now = kept.load(std::memory_order_relaxed);
  // A failed exchange reloads `now`, so the limit is tested again: at 95, two racing threads
  // cannot both take the last share.
  while (now < kKeptDescriptors)
    if (kept.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) return true;
  return false;
}

void count_kept_descriptor() {
  kept.fetch_add(1, std::memory_order_relaxed);
}

void give_back_kept_descriptor() {
  kept.fetch_sub(1, std::memory_order_relaxed);
}

bool kept_descriptors_over_budget() {
  return kept.load(std::memory_order_relaxed) > kKeptDescriptors;
}

size_t kept_descriptor_count() {
  return kept.load(std::memory_order_relaxed);
}

}  // namespace ostrel::scripting
