// Late-bound calls on the control: Invoke of a property get and of a method by identifier, a
// name lookup, and the early-bound calls they are measured against.
#include <benchmark/benchmark.h>

#include "automation/quorvane_object.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"

namespace {

using ostrel::com::ComPtr;

ComPtr<_Quorvane> make_control() {
  ComPtr<_Quorvane> control;
  ostrel::automation::QuorvaneObject::create(IID__Quorvane, control.put_void());
  // A path of a usual length, so the get copies a realistic text.
  control->put_FileName(ostrel::com::Bstr(u"C:\\Data\\Reports\\2026\\summary.txt").get());
  return control;
}

void InvokePropertyGet(benchmark::State& state) {
  ComPtr<_Quorvane> control = make_control();
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    HRESULT hr = control->Invoke(0x68030004, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result,
                                 nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    VariantClear(&result);
  }
}
BENCHMARK(InvokePropertyGet);
// Each thread with a control of its own: whether anything in the call path serialises them.
BENCHMARK(InvokePropertyGet)->ThreadRange(1, 8)->UseRealTime();

void GetIDsOfNames(benchmark::State& state) {
  ComPtr<_Quorvane> control = make_control();
  std::u16string name = state.range(0) ? u"drivefile" : u"FileName";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  for (auto _ : state) {
    HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(GetIDsOfNames)->Arg(0)->Arg(1);

void VtablePropertyGet(benchmark::State& state) {
  ComPtr<_Quorvane> control = make_control();
  for (auto _ : state) {
    BSTR text = nullptr;
    HRESULT hr = control->get_FileName(&text);
    benchmark::DoNotOptimize(hr);
    SysFreeString(text);
  }
}
BENCHMARK(VtablePropertyGet);

// FileExist with an empty FileName returns Empty without reaching the service: the cost of a
// method's boundary alone.
void InvokeMethod(benchmark::State& state) {
  ComPtr<_Quorvane> control;
  ostrel::automation::QuorvaneObject::create(IID__Quorvane, control.put_void());
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    HRESULT hr =
        control->Invoke(0x60030014, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    VariantClear(&result);
  }
}
BENCHMARK(InvokeMethod);

void VtableMethod(benchmark::State& state) {
  ComPtr<_Quorvane> control;
  ostrel::automation::QuorvaneObject::create(IID__Quorvane, control.put_void());
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    HRESULT hr = control->FileExist(&result);
    benchmark::DoNotOptimize(hr);
    VariantClear(&result);
  }
}
BENCHMARK(VtableMethod);

}  // namespace

BENCHMARK_MAIN();
