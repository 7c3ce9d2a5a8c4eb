// What reading a bag file costs as its number of keys grows: each key is checked against every
// earlier one, which must stay linear in the file's size.
#include <benchmark/benchmark.h>

#include <string>

#include "files/bag_file.h"

namespace {

std::string bag_of(size_t keys) {
  std::string text = "Begin Ostrel.Quorvane Q\n";
  for (size_t i = 0; i < keys; ++i) text += "   m_Key" + std::to_string(i) + " = \"C:\\a.txt\"\n";
  return text + "End\n";
}

void BM_ParseBagFile(benchmark::State& state) {
  const std::string text = bag_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::hostkit::parse_bag_file(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBagFile)->RangeMultiplier(4)->Range(64, 32768)->Complexity();

}  // namespace

BENCHMARK_MAIN();
