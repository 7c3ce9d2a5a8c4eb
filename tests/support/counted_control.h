// The identity and reference count of a control made directly, without the automation layer:
// what the tests' and the benchmarks' controls share. It answers IUnknown and whatever the
// control's container side answers; the last Release deletes it.
#pragma once

#include <atomic>
#include <utility>

#include "ostrel/forms/control_side.h"

namespace ostrel::testing {

// `Control` is a forms::ControlSide, such as control::Quorvane.
template <class Control>
class CountedControl : public Control {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    void* found = riid == IID_IUnknown ? static_cast<IPersistPropertyBag*>(this)
                                       : this->control_side_interface(riid);
    *object = found;
    if (!found) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  ULONG references() const { return refs_; }

 protected:
  template <class... Arguments>
  explicit CountedControl(Arguments&&... arguments)
      : Control(std::forward<Arguments>(arguments)...) {}
  ~CountedControl() override = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace ostrel::testing
