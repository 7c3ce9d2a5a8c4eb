// The sample object: ISample's function table in its declared order, IDispatch answered from
// the sample library's type information, and a record of what each member received.
#pragma once

#include <string>
#include <vector>

#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/variant.h"
#include "sample_library.h"

namespace ostrel::testing::sample {

struct ISample : IDispatch {
  static constexpr const IID& iid = IID_ISample;
  virtual HRESULT get_Item(VARIANT key, VARIANT* value) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT Open(BSTR name, LONG mode, VARIANT_BOOL create, BSTR tag, ISample** opened) = 0;
  virtual HRESULT Swap(LONG* number, BSTR* text) = 0;
  virtual HRESULT Describe(VARIANT what, BSTR* description) = 0;
  virtual HRESULT get_Text(BSTR* text) = 0;
  virtual HRESULT put_Text(BSTR text) = 0;
  virtual HRESULT Add(DOUBLE left, LONG right, SHORT small, DOUBLE* sum) = 0;
  virtual HRESULT get_Parent(IDispatch** parent) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Fail(LONG code) = 0;
  virtual HRESULT Wide(LONGLONG i8, ULONGLONG ui8, FLOAT r4, DATE date, CY cy, BYTE ui1,
                       BSTR* text) = 0;
  virtual HRESULT Unknown(IUnknown** unknown) = 0;
  virtual HRESULT Plain(LONG number) = 0;
  virtual HRESULT Adopt(ISample* other, BSTR* text) = 0;
  virtual HRESULT Bump(VARIANT* value) = 0;
  virtual HRESULT Emit(BSTR* text, LONG count) = 0;

 protected:
  ~ISample() = default;
};

class SampleObject;

// The sample library loaded from its encoded bytes, and objects that dispatch through it.
class SampleLibrary {
 public:
  SampleLibrary();
  ITypeLib& library() { return *library_; }
  ITypeInfo& dispatch_info() { return *dispatch_; }
  // A new object with the items `items` (its collection, Item by index or by text key).
  com::ComPtr<ISample> create(std::vector<com::Variant> items = {});
  // What the last member of any object made here received, as text ("Open(a, 1, False, none)").
  std::u16string last_call;

 private:
  com::ComPtr<ITypeLib> library_;
  com::ComPtr<ITypeInfo> dispatch_;
};

}  // namespace ostrel::testing::sample
