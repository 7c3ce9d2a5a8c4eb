#include "steps/step_runner.h"

#include "ostrel/com/variant.h"
#include "ostrel/forms/event_loop.h"
#include "steps/failure_hints.h"

namespace ostrel::hostkit {
namespace {

// The host passes no locale: the control reads the user's locale itself.
constexpr LCID kNeutralLocale = 0;
// Spellings of names kept with their identifiers, looked through one by one.
constexpr size_t kMostKnownIds = 32;

}  // namespace

bool StepRunner::run(const Step& step) {
  switch (step.kind) {
    case Step::Kind::kPut:
      return put(step);
    case Step::Kind::kCall:
      return call(step);
    case Step::Kind::kWait:
      return wait(step);
  }
  // Reached only when `kind` holds none of the enumerators; nothing is reported then.
  return false;
}

bool StepRunner::look_up(const Step& step, DISPID* id) {
  for (const auto& [name, known] : known_ids_) {
    if (name != step.member) continue;
    *id = known;
    return true;
  }
  std::u16string name = step.member;
  LPOLESTR names[] = {name.data()};
  SetErrorInfo(0, nullptr);
  const HRESULT status = control_->GetIDsOfNames(IID_NULL, names, 1, kNeutralLocale, id);
  if (FAILED(status)) {
    Failure failure = failure_from_status(status);
    if (status == DISP_E_UNKNOWNNAME) failure.hint = unknown_name_hint(step.member, catalog_);
    reporter_.failed(step, failure);
    return false;
  }
  if (known_ids_.size() < kMostKnownIds) known_ids_.emplace_back(step.member, *id);
  return true;
}

bool StepRunner::put(const Step& step) {
  DISPID id;
  if (!look_up(step, &id)) return false;
  com::Variant argument = com::Variant::text(step.value);
  VARIANT arguments[1] = {argument.raw()};
  DISPID named[1] = {DISPID_PROPERTYPUT};
  DISPPARAMS params{arguments, named, 1, 1};
  EXCEPINFO info{};
  UINT argument_error = 0;
  SetErrorInfo(0, nullptr);
  const HRESULT status = control_->Invoke(id, IID_NULL, kNeutralLocale, DISPATCH_PROPERTYPUT,
                                          &params, nullptr, &info, &argument_error);
  if (FAILED(status)) {
    Failure failure = failure_from_invoke(status, info);
    if (const auto* member = catalog_.find(id); member && status == DISP_E_MEMBERNOTFOUND)
      failure.hint = no_put_hint(step.member, *member);
    reporter_.failed(step, failure);
    return false;
  }
  reporter_.put(step);
  return true;
}

bool StepRunner::call(const Step& step) {
  DISPID id;
  if (!look_up(step, &id)) return false;
  const auto* member = catalog_.find(id);
  WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  if (member) flags = member->is_property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  com::Variant result;
  EXCEPINFO info{};
  UINT argument_error = 0;
  SetErrorInfo(0, nullptr);
  const HRESULT status = control_->Invoke(id, IID_NULL, kNeutralLocale, flags, &params,
                                          result.put(), &info, &argument_error);
  if (FAILED(status)) {
    Failure failure = failure_from_invoke(status, info);
    failure.hint = service_registration_hint(failure.hresult);
    reporter_.failed(step, failure);
    return false;
  }
  const bool has_result = !member || member->has_result || !result.is_empty();
  reporter_.called(step, has_result ? &result.raw() : nullptr);
  return true;
}

bool StepRunner::wait(const Step& step) {
  forms::EventLoop::current().run_for(step.wait);
  reporter_.waited(step);
  return true;
}

}  // namespace ostrel::hostkit
