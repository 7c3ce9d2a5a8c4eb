// The cost of reading a registry file of 10 MB of nested keys: time per parse, and the memory
// that the parse holds at its peak, as a multiple of the file's size.
//
//   exported: the shape a registry takes when written, every key on its own line with its
//             full path: chains of keys 64 levels deep, eight letters a level, one value each.
//   deepest:  the worst case for memory: every line one key of the deepest path allowed, one
//             letter a level, so that each two bytes of the file make a key.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "ostrel/com/registry.h"

using namespace ostrel::com;

namespace {

constexpr size_t kFileBytes = 10 << 20;

std::string exported_file() {
  std::string text = "Windows Registry Editor Version 5.00\n";
  char level[32];
  for (int chain = 0; text.size() < kFileBytes; ++chain) {
    std::string path = "HKEY_CLASSES_ROOT";
    for (int depth = 0; depth < 64 && text.size() < kFileBytes; ++depth) {
      std::snprintf(level, sizeof level, "\\K%03d%04d", depth, chain % 10000);
      path += level;
      text += "\n[" + path + "]\n\"Name\"=\"value\"\n";
    }
  }
  return text;
}

std::string deepest_file() {
  std::string text = "Windows Registry Editor Version 5.00\n";
  std::string below;
  for (size_t depth = 1; depth < registry::Hive::kMaxKeyDepth; ++depth) below += "\\a";
  for (int root = 0; text.size() < kFileBytes; ++root)
    text += "\n[HKEY_CLASSES_ROOT\\" + std::to_string(root) + below + "]\n";
  return text;
}

// The heap that the process holds, counted by its own operator new and delete (the runtime's
// containers allocate through them too), with its peak since the last reset.
std::atomic<size_t> held_bytes{0};
std::atomic<size_t> peak_bytes{0};

void parse(benchmark::State& state, const std::string& text) {
  size_t peak = 0;
  for (auto _ : state) {
    size_t before = held_bytes.load();
    peak_bytes.store(before);
    {
      registry::Hive hive = registry::parse(text, "bench.reg");
      benchmark::DoNotOptimize(hive);
    }
    peak = std::max(peak, peak_bytes.load() - before);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_heap_x_file"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

void BM_ParseExported10MB(benchmark::State& state) {
  static const std::string text = exported_file();
  parse(state, text);
}
BENCHMARK(BM_ParseExported10MB)->Unit(benchmark::kMillisecond);

void BM_ParseDeepest10MB(benchmark::State& state) {
  static const std::string text = deepest_file();
  parse(state, text);
}
BENCHMARK(BM_ParseDeepest10MB)->Unit(benchmark::kMillisecond);

}  // namespace

// Kept out of line: GCC, seeing malloc and free through inlined replacements, takes the pair
// for a mismatch of new and free.
[[gnu::noinline]] void* operator new(size_t size) {
  // Each block carries its size in front, so that delete can count it off again.
  auto* block = static_cast<size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = size;
  size_t now = held_bytes.fetch_add(size) + size;
  for (size_t peak = peak_bytes.load();
       now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
  }
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

[[gnu::noinline]] void operator delete(void* pointer) noexcept {
  if (!pointer) return;
  auto* block = reinterpret_cast<size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
  held_bytes.fetch_sub(*block);
  std::free(block);
}

void operator delete(void* pointer, size_t) noexcept {
  operator delete(pointer);
}

BENCHMARK_MAIN();
