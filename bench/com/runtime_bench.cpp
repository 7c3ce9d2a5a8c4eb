// Costs of the runtime on the control's hot paths: a new service object by ProgID in every
// member call, and the strings that every call hands around.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/registry.h"
#include "scratch.h"

using namespace ostrel::com;

namespace {

constexpr char16_t kProgId[] = u"Ostrel.BenchServer.1";
constexpr char16_t kClsid[] = u"{7B3C2D1E-0F4A-4B5C-9D8E-7F6051423324}";

// A registry in a temporary folder naming the bench library, written once, then left alone.
class BenchRegistry {
 public:
  BenchRegistry() {
    registry::update([](registry::Hive& hive) {
      hive.set_value(std::u16string(kProgId) + u"\\CLSID", u"", registry::Value::string(kClsid));
      hive.set_value(u"CLSID\\" + std::u16string(kClsid) + u"\\InprocServer32", u"",
                     registry::Value::string(utf8_to_utf16_lossy(BENCH_SERVER_LIBRARY)));
    });
    // A file is trusted by its stamp only once it is older than the file system's clock tick
    // allows to tell apart; a registry in use has been unchanged far longer than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  ostrel::testing::ScratchFolder folder_{"ostrel-bench-"};
  ostrel::testing::ScopedEnv registry_{"OSTREL_REGISTRY", folder_ / "registry.reg"};
};

BenchRegistry& bench_registry() {
  static BenchRegistry instance;
  return instance;
}

void CreateByProgId(benchmark::State& state) {
  bench_registry();
  CLSID clsid;
  ComPtr<IUnknown> object;
  check(CLSIDFromProgID(kProgId, &clsid));
  check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void()));
  for (auto _ : state) {
    HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    hr |= CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void());
    benchmark::DoNotOptimize(hr);
    object = nullptr;
  }
}
BENCHMARK(CreateByProgId);

void RegistrySnapshot(benchmark::State& state) {
  bench_registry();
  for (auto _ : state) benchmark::DoNotOptimize(registry::snapshot());
}
BENCHMARK(RegistrySnapshot);

void AllocateAndFreeString64(benchmark::State& state) {
  const std::u16string text(64, u'x');
  for (auto _ : state) {
    BSTR b = SysAllocStringLen(text.data(), 64);
    benchmark::DoNotOptimize(b);
    SysFreeString(b);
  }
}
BENCHMARK(AllocateAndFreeString64);

void ConvertDoubleToText(benchmark::State& state) {
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_R8;
  source.dblVal = 1234567.891;
  VARIANT text;
  VariantInit(&text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(VariantChangeType(&text, &source, 0, VT_BSTR));
    VariantClear(&text);
  }
}
BENCHMARK(ConvertDoubleToText);

}  // namespace

BENCHMARK_MAIN();
