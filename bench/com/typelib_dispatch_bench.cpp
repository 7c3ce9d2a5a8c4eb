// Late-bound calls through type-library dispatch against the early-bound calls of the same
// function-table slots, on an object of this benchmark's own: a test of a path (one text in,
// a Boolean out, the shape of the service's FileExists), a call of three coerced numbers, and
// one with its optional parameters filled in from their defaults.
#include <benchmark/benchmark.h>

#include <atomic>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"

namespace {

using Model = ostrel::com::TypeLibraryModel;

OSTREL_IID(IID_IBench, 0x6b1e2f30, 0x51a4, 0x4c7d, 0x8e, 0x21, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f);

// The identifiers run 1, 2, 3. The type library records them as member ids and the benchmarks pass
// the same values to Invoke, so both sides have to use this enum.
enum : MEMBERID { kExists = 1, kSum, kPick };

// The declaration order is part of the contract: bench_library computes each function's table
// offset from its position, so a method added or moved here needs the same change there. The
// destructor is protected and not virtual, which keeps it out of the function table and stops
// deletion through the interface.
struct IBench : IDispatch {
  virtual HRESULT Exists(BSTR path, VARIANT_BOOL* found) = 0;
  virtual HRESULT Sum(LONG a, DOUBLE b, SHORT c, DOUBLE* sum) = 0;
  virtual HRESULT Pick(BSTR name, LONG mode, VARIANT_BOOL create, LONG* picked) = 0;

 protected:
  ~IBench() = default;
};

Model bench_library() {
  Model m;
  m.name = u"BenchLib";
  m.imports.push_back({LIBID_stdole2, 2, 0, u"stdole"});
  m.externals.push_back({0, IID_IDispatch, TKIND_INTERFACE, 7, u"IDispatch"});
  Model::Type t;
  t.guid = IID_IBench;
  t.kind = TKIND_DISPATCH;
  t.flags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
  t.name = u"IBench";
  // Three slots of IUnknown and four of IDispatch come before the interface's own methods.
  t.inherited_slots = 7;
  t.impls.push_back({Model::external(0), 0});
  auto add = [&](MEMBERID id, const char16_t* name, std::vector<Model::Param> params) {
    Model::Function f;
    f.memid = id;
    f.name = name;
    // The offset comes from the count of functions already added, so it has to be read before the
    // push_back. With 8-byte pointers Exists gets (7 + 0) * 8 = 56, Sum 64 and Pick 72.
    f.vtable_offset = static_cast<SHORT>((7 + t.functions.size()) * sizeof(void*));
    f.params = std::move(params);
    t.functions.push_back(std::move(f));
  };
  const USHORT in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  // The out parameter is marked as the return value, so a late-bound caller passes only the path
  // and finds the answer in Invoke's result.
  add(kExists, u"Exists", {{VT_BSTR, VT_EMPTY, in, u"Path"}, {VT_PTR, VT_BOOL, out, u"Found"}});
  add(kSum, u"Sum",
      {{VT_I4, VT_EMPTY, in, u"A"},
       {VT_R8, VT_EMPTY, in, u"B"},
       {VT_I2, VT_EMPTY, in, u"C"},
       {VT_PTR, VT_R8, out, u"Total"}});
  // An omitted Mode arrives as 1 and an omitted Create as 0, which is VARIANT_FALSE.
  ostrel::com::TypeLibraryValue mode{VT_I4, 1, 0, {}}, create{VT_BOOL, 0, 0, {}};
  add(kPick, u"Pick",
      {{VT_BSTR, VT_EMPTY, in, u"Name"},
       {VT_I4, VT_EMPTY, in | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, u"Mode", 0, mode},
       {VT_BOOL, VT_EMPTY, in | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, u"Create", 0, create},
       {VT_PTR, VT_I4, out, u"Picked"}});
  m.types.push_back(std::move(t));
  return m;
}

class BenchObject final : public IBench {
 public:
  explicit BenchObject(ITypeInfo* info) : info_(info) {}
  // Every interface id gets the same pointer. Single inheritance makes that work: IUnknown,
  // IDispatch and IBench share one function table.
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The decision rests on the value the decrement returned; a second read of refs_ could already
    // see another thread's release.
    ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(info_, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_error) override {
    // DispInvoke takes an untyped pointer and calls through the offsets in the type info, so it
    // must be given the interface that those offsets describe.
    return DispInvoke(static_cast<IBench*>(this), info_, id, flags, params, result, excepinfo,
                      arg_error);
  }
  // The work of a cached existence test: a look at the text, no system call.
  [[gnu::noinline]] HRESULT Exists(BSTR path, VARIANT_BOOL* found) override {
    *found = SysStringLen(path) > 3 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  [[gnu::noinline]] HRESULT Sum(LONG a, DOUBLE b, SHORT c, DOUBLE* sum) override {
    *sum = a + b + c;
    return S_OK;
  }
  // The result depends on all three arguments, so a default filled in wrongly would change it.
  // VARIANT_TRUE is -1 and would lower the sum by one.
  [[gnu::noinline]] HRESULT Pick(BSTR name, LONG mode, VARIANT_BOOL create, LONG* picked) override {
    *picked = static_cast<LONG>(SysStringLen(name)) + mode + create;
    return S_OK;
  }

 private:
  // Private, so that the object can end only through Release.
  ~BenchObject() = default;
  // Starts at 1 for the creator; Fixture's ComPtr takes over that reference without another
  // AddRef.
  std::atomic<ULONG> refs_{1};
  // Borrowed, with no reference held: the type info has to outlive the object.
  ITypeInfo* info_;
};

struct Fixture {
  Fixture() {
    const std::vector<uint8_t> bytes = ostrel::com::encode_type_library(bench_library());
    ostrel::com::check(OstrelLoadTypeLibFromMemory(bytes.data(), bytes.size(), lib.put()));
    ostrel::com::check(lib->GetTypeInfo(0, info.put()));
    *object.put() = new BenchObject(info.get());
  }
  // Members are destroyed in reverse order, so the object goes before the type info it borrows,
  // and the library goes last.
  ostrel::com::ComPtr<ITypeLib> lib;
  ostrel::com::ComPtr<ITypeInfo> info;
  ostrel::com::ComPtr<IBench> object;
};

void EarlyBoundExists(benchmark::State& state) {
  Fixture f;
  ostrel::com::Bstr path(u"/home/user/notes.txt");
  // The pointer itself is volatile, so each pass loads it again and the compiler can't settle the
  // target of the virtual call in advance.
  IBench* volatile object = f.object.get();
  for (auto _ : state) {
    VARIANT_BOOL found;
    HRESULT hr = object->Exists(path.get(), &found);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(EarlyBoundExists);

void LateBoundExists(benchmark::State& state) {
  Fixture f;
  ostrel::com::Bstr path(u"/home/user/notes.txt");
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  // The variant only borrows the text, which the Bstr frees; clearing arg as well would free it
  // twice.
  arg.bstrVal = path.get();
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    HRESULT hr =
        f.object->Invoke(kExists, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    // A Boolean result owns nothing, so the loop needs no VariantClear between calls.
    benchmark::DoNotOptimize(result.boolVal);
  }
}
BENCHMARK(LateBoundExists);

void EarlyBoundSum(benchmark::State& state) {
  Fixture f;
  IBench* volatile object = f.object.get();
  for (auto _ : state) {
    DOUBLE sum;
    HRESULT hr = object->Sum(1, 2.5, 3, &sum);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(EarlyBoundSum);

// Three arguments that each need converting: text to a Long, a Long to a Double, a Double to a
// short.
void LateBoundSumCoerced(benchmark::State& state) {
  Fixture f;
  ostrel::com::Bstr one(u"1");
  VARIANT args[3];
  for (VARIANT& a : args) VariantInit(&a);
  // DISPPARAMS holds its arguments last to first, so args[2] is A, args[1] is B and args[0] is C.
  // The call becomes Sum(1, 2.0, 3) and yields 6.
  args[2].vt = VT_BSTR;
  args[2].bstrVal = one.get();
  args[1].vt = VT_I4;
  args[1].lVal = 2;
  args[0].vt = VT_R8;
  args[0].dblVal = 3;
  DISPPARAMS params{args, nullptr, 3, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    HRESULT hr =
        f.object->Invoke(kSum, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(result.dblVal);
  }
}
BENCHMARK(LateBoundSumCoerced);

// One argument given, two filled in from their defaults.
void LateBoundPickWithDefaults(benchmark::State& state) {
  Fixture f;
  ostrel::com::Bstr name(u"name");
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = name.get();
  // Only Name is counted here. With Mode 1 and Create 0 filled in, Pick returns 4 + 1 + 0 = 5.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    HRESULT hr =
        f.object->Invoke(kPick, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(result.lVal);
  }
}
BENCHMARK(LateBoundPickWithDefaults);

}  // namespace

BENCHMARK_MAIN();
