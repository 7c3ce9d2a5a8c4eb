#include "placed_control.h"

#include "library_resources.h"
#include "loop_bridge.h"
#include "member_gate.h"
#include "ostrel/com/api.h"
#include "ostrel/com/error.h"
#include "ostrel/forms/loop.h"
#include "output/text.h"
#include "session_log.h"

namespace ostrel::workbench {
namespace {

constexpr LCID kNeutralLocale = 0;

std::string utf8(const std::u16string& text) {
  return hostkit::utf16_to_utf8_display(text);
}

[[noreturn]] void fail(const std::string& what, HRESULT status) {
  throw std::runtime_error(what + ": " +
                           hostkit::failure_text(hostkit::failure_from_status(status)));
}

}  // namespace

hostkit::ContainerPolicy PlacedControl::policy(const std::string& what) {
  hostkit::ContainerPolicy policy;
  policy.host_name = u"ostrel-workbench";
  policy.class_name = what;
  policy.instance_name = name_.toStdString();
  policy.capitalised = true;
  // A control without notices still works; the grid refreshes on puts.
  policy.notices_required = false;
  policy.unsavable = [this](const std::u16string& key, const com::Variant&) {
    return "Cannot save " + utf8(key) + " of " + name_.toStdString() +
           ": a bag file holds only texts and numbers";
  };
  policy.after_call = [this] { loop_.rearm(); };
  // Change notices go to the log, in the host's forms, and then to the form.
  policy.changed = [this](DISPID id, const std::optional<std::u16string>& property) {
    log_.reporter_for(name_).changed(property, id);
    emit changed(id);
  };
  return policy;
}

PlacedControl::PlacedControl(const ControlClass& klass, QString name, SessionLog& log,
                             LoopBridge& loop, MemberGate& gate, MessagePresenter presenter,
                             AmbientAnswer ambient, QObject* parent)
    : QObject(parent),
      class_(klass),
      name_(std::move(name)),
      log_(log),
      loop_(loop),
      gate_(gate),
      presenter_(std::move(presenter)),
      ambient_(std::move(ambient)) {
  const std::string what = utf8(class_.display_name()) + " (" + class_.library + ")";
  CLSID clsid;
  const HRESULT status = CLSIDFromString(class_.clsid.c_str(), &clsid);
  if (FAILED(status)) fail("Cannot create " + what, status);

  site_ = WorkbenchSite::create(
      {[this](std::u16string_view caption, std::u16string_view prompt) {
         log_.reporter_for(name_).message(caption, prompt);
         loop_.hold();
         presenter_(QString::fromStdU16String(std::u16string(caption)),
                    QString::fromStdU16String(std::u16string(prompt)));
         loop_.release();
       },
       [this](bool height, float twips) {
         (height ? height_twips_ : width_twips_) = twips;
         emit extent_changed();
       },
       [this](DISPID id, com::Variant& value) { return ambient_ && ambient_(id, name_, value); }});
  // Every timer made from here on, while the control is created and given its site, is its own.
  timers_before_ = OstrelLoopNewestTimer();
  try {
    session_ = std::make_unique<hostkit::ContainerSession>(clsid, policy(what), site_.get(),
                                                           log_.reporter_for(name_));
  } catch (...) {
    site_->detach();
    throw;
  }
  timers_after_ = OstrelLoopNewestTimer();
  members_ = class_members(class_.clsid, class_.library, session_->control());
  try {
    picture_ = control_picture(class_.library);
  } catch (const std::runtime_error& e) {
    log_.note(name_, e.what());  // drawn as a plain frame instead
  }
  read_extent();
  loop_.rearm();
}

PlacedControl::~PlacedControl() {
  session_.reset();
  if (site_) site_->detach();
  loop_.rearm();  // the control's timer went with it
}

bool PlacedControl::may_run() const {
  return !gate_.busy();
}

void PlacedControl::rename(const QString& name) {
  name_ = name;
  session_->rename(name_.toStdString());
  session_->report_to(log_.reporter_for(name_));
}

void PlacedControl::read_extent() {
  FLOAT width = 0, height = 0;
  if (SUCCEEDED(session_->control_side()->GetExtent(&width, &height))) {
    width_twips_ = width;
    height_twips_ = height;
  }
  emit extent_changed();
}

// Rounds to the nearest pixel: 1000 twips / 15 = 66.67 gives 67. Setting 67 pixels asks for 1005
// twips, which reads back as 67.
QSize PlacedControl::pixel_size() const {
  return QSize(static_cast<int>(std::lround(width_twips_ / kTwipsPerPixel)),
               static_cast<int>(std::lround(height_twips_ / kTwipsPerPixel)));
}

void PlacedControl::init_new() {
  session_->init_new();
}

std::vector<std::u16string> PlacedControl::load(const hostkit::BagFile& file) {
  return session_->load(file);
}

hostkit::BagFile PlacedControl::save() {
  return session_->save(name_.toStdU16String());
}

std::optional<hostkit::Failure> PlacedControl::set_extent_pixels(QSize size) {
  SetErrorInfo(0, nullptr);
  const HRESULT status =
      session_->control_side()->SetExtent(static_cast<float>(size.width()) * kTwipsPerPixel,
                                          static_cast<float>(size.height()) * kTwipsPerPixel);
  loop_.rearm();
  read_extent();
  if (FAILED(status)) return hostkit::failure_from_status(status);
  return std::nullopt;
}

PlacedControl::Outcome PlacedControl::put(const std::u16string& property,
                                          const std::u16string& value) {
  hostkit::Step step;
  step.kind = hostkit::Step::Kind::kPut;
  step.member = property;
  step.value = value;
  step.typed = utf8(property) + "=" + utf8(value);
  return run(step);
}

PlacedControl::Outcome PlacedControl::call(const std::u16string& member) {
  hostkit::Step step;
  step.kind = hostkit::Step::Kind::kCall;
  step.member = member;
  step.typed = utf8(member);
  return run(step);
}

PlacedControl::Outcome PlacedControl::run(const hostkit::Step& step) {
  const QString member = QString::fromStdU16String(step.member);
  if (!gate_.enter(name_, member)) {
    const std::string text = step.typed + " refused: " + gate_.reason().toStdString();
    log_.note(name_, text);
    return {false, text, std::nullopt};
  }
  busy_ = true;
  running_ = step.member;
  emit busy_changed(true);
  log_.step_started(name_);
  const bool succeeded = session_->run(step);  // the loop is rearmed after it
  busy_ = false;
  gate_.leave();
  emit busy_changed(false);
  const LogEntry& outcome = log_.entries().back();  // the step's own line comes last
  return {succeeded, outcome.text, outcome.failure};
}

PlacedControl::Outcome PlacedControl::call_with_arguments(
    const std::u16string& member, DISPID id, const std::vector<std::u16string>& arguments) {
  hostkit::Step step;
  step.kind = hostkit::Step::Kind::kCall;
  step.member = member;
  step.typed = utf8(member) + "(";
  for (size_t i = 0; i < arguments.size(); ++i) step.typed += (i ? ", " : "") + utf8(arguments[i]);
  step.typed += ")";
  if (!gate_.enter(name_, QString::fromStdU16String(member))) {
    const std::string text = step.typed + " refused: " + gate_.reason().toStdString();
    log_.note(name_, text);
    return {false, text, std::nullopt};
  }
  busy_ = true;
  running_ = member;
  emit busy_changed(true);
  log_.step_started(name_, arguments);
  // Automation takes the arguments last first.
  std::vector<com::Variant> values;
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
    values.push_back(com::Variant::text(*it));
  std::vector<VARIANT> raw;
  for (const com::Variant& value : values) raw.push_back(value.raw());
  DISPPARAMS params{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
  com::Variant result;
  EXCEPINFO info{};
  UINT argument_error = 0;
  SetErrorInfo(0, nullptr);
  const HRESULT status = session_->control()->Invoke(id, IID_NULL, kNeutralLocale, DISPATCH_METHOD,
                                                     &params, result.put(), &info, &argument_error);
  hostkit::Reporter& reporter = log_.reporter_for(name_);
  if (FAILED(status)) {
    reporter.failed(step, hostkit::failure_from_invoke(status, info));
  } else {
    reporter.called(step, &result.raw());
  }
  busy_ = false;
  gate_.leave();
  emit busy_changed(false);
  loop_.rearm();
  const LogEntry& outcome = log_.entries().back();
  return {SUCCEEDED(status), outcome.text, outcome.failure};
}

PlacedControl::Reading PlacedControl::read_property(DISPID id) {
  Reading reading;
  if (gate_.busy()) {  // a get is a member too; it waits like any other
    reading.failure.description = u"waits: " + gate_.reason().toStdU16String();
    return reading;
  }
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  com::Variant result;
  EXCEPINFO info{};
  UINT argument_error = 0;
  SetErrorInfo(0, nullptr);
  const HRESULT status =
      session_->control()->Invoke(id, IID_NULL, kNeutralLocale, DISPATCH_PROPERTYGET, &params,
                                  result.put(), &info, &argument_error);
  loop_.rearm();
  if (FAILED(status)) {
    reading.failure = hostkit::failure_from_invoke(status, info);
  } else {
    reading.value = std::move(result);
  }
  return reading;
}

}  // namespace ostrel::workbench
