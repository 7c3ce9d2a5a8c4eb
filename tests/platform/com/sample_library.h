// A small type library built in the tests through the model: an enum, a dual interface whose
// members take optional, defaulted, by-reference, VARIANT and interface arguments, a collection
// part (a default Item and a restricted _NewEnum) and a coclass. The sample object of the
// dispatch tests implements its interface half.
#pragma once

#include <cstdint>

#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"

namespace ostrel::testing::sample {

OSTREL_IID(LIBID_Sample, 0x5a3c1e10, 0x7d2b, 0x4c61, 0x9e, 0x11, 0x20, 0x31, 0x42, 0x53, 0x64,
           0x75);
OSTREL_IID(IID_ISample, 0x5a3c1e11, 0x7d2b, 0x4c61, 0x9e, 0x11, 0x20, 0x31, 0x42, 0x53, 0x64, 0x75);
OSTREL_IID(CLSID_Sample, 0x5a3c1e12, 0x7d2b, 0x4c61, 0x9e, 0x11, 0x20, 0x31, 0x42, 0x53, 0x64,
           0x75);
OSTREL_IID(GUID_SampleMode, 0x5a3c1e13, 0x7d2b, 0x4c61, 0x9e, 0x11, 0x20, 0x31, 0x42, 0x53, 0x64,
           0x75);

// The library's types, in order.
enum TypeIndex : uint32_t { kModeEnum = 0, kISample = 1, kSampleClass = 2 };

// Member identifiers of ISample.
enum : MEMBERID {
  kItem = DISPID_VALUE,
  kNewEnum = DISPID_NEWENUM,
  kCount = 1,
  kOpen,
  kSwap,
  kDescribe,
  kText,
  kAdd,
  kParent,
  kReset,
  kFail,
  kWide,
  kUnknown,
  kPlain,
  kAdopt,
  kBump,
  kEmit,
};

// The enum SampleMode.
enum SampleMode : int32_t { ModeRead = 1, ModeWrite = 2, ModeAppend = 8 };

// The library's model; `encode_type_library` of it is what the tests load.
ostrel::com::TypeLibraryModel sample_library();

}  // namespace ostrel::testing::sample
