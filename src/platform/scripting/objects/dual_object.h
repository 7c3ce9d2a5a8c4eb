// An object of the service that answers both the control's interface and the dual one that
// scripts call: one identity, one count, one state; the members the two share are one
// function (same name and signature), so a call costs the same whichever table it came by.
#pragma once

#include "objects/dual_dispatch.h"
#include "objects/object.h"
#include "ostrel/scripting/scripting_objects.h"

namespace ostrel::scripting {

template <class Control, class Dual, ScriptingType kType>
class DualObject : public Object<Control>,
                   public DispatchThrough<Dual, kType>,
                   public ReportsErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IDispatch || riid == Dual::iid)
      *object = static_cast<Dual*>(this);
    else if (riid == IID_ISupportErrorInfo)
      *object = static_cast<ISupportErrorInfo*>(this);
    else
      return Object<Control>::QueryInterface(riid, object);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Object<Control>::AddRef(); }
  ULONG Release() override { return Object<Control>::Release(); }

  // The object as its dual interface, for handing out to scripts.
  Dual* dual() { return static_cast<Dual*>(this); }
};

}  // namespace ostrel::scripting
