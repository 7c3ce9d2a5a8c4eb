// The component linked into the test: a QuorvaneObject made by its class entry, its type
// library read from this program's own resources, the service double in front of a fake
// service, and helpers that call it by dispatch identifier.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "automation/quorvane_object.h"
#include "fake_file_system.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"
#include "service_double.h"
#include "temp_dir.h"

namespace ostrel::testing {

// One Invoke's outcome.
struct Call {
  HRESULT status = S_OK;
  com::Variant result;
  EXCEPINFO exception{};
  UINT arg_error = 0xFFFFFFFF;

  Call() = default;
  Call(Call&& other) noexcept
      : status(other.status),
        result(std::move(other.result)),
        exception(std::exchange(other.exception, EXCEPINFO{})),
        arg_error(other.arg_error) {}
  Call& operator=(Call&&) = delete;
  ~Call() {
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
};

class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.install(temp);
    control = make_control();
    ASSERT_TRUE(control);
  }

  static com::ComPtr<_Quorvane> make_control() {
    com::ComPtr<_Quorvane> made;
    EXPECT_EQ(automation::QuorvaneObject::create(IID__Quorvane, made.put_void()), S_OK);
    return made;
  }

  // Invoke with positional arguments given first to last (DISPPARAMS holds them reversed);
  // `put_named` names the last argument DISPID_PROPERTYPUT.
  Call invoke(DISPID id, WORD flags, std::vector<com::Variant> args = {}, bool put_named = false,
              _Quorvane* target = nullptr) {
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->raw());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put_named ? &named : nullptr,
                      static_cast<UINT>(reversed.size()), put_named ? 1u : 0u};
    Call call;
    call.status = (target ? target : control.get())
                      ->Invoke(id, IID_NULL, 0, flags, &params, call.result.put(), &call.exception,
                               &call.arg_error);
    return call;
  }
  Call put(DISPID id, com::Variant value) {
    std::vector<com::Variant> args;
    args.push_back(std::move(value));
    return invoke(id, DISPATCH_PROPERTYPUT, std::move(args), true);
  }

  std::u16string file_name() {
    BSTR text = nullptr;
    EXPECT_EQ(control->get_FileName(&text), S_OK);
    return com::Bstr::adopt(text).str();
  }

  TempDir temp;
  std::shared_ptr<FakeItems> items = std::make_shared<FakeItems>();
  ServiceDouble service{[items = items] { return make_fake_file_system(items); }};
  com::ComPtr<_Quorvane> control;
};

}  // namespace ostrel::testing
