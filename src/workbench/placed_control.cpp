#include "placed_control.h"

#include <algorithm>

#include "files/bag_blocks.h"
#include "files/bag_values.h"
#include "library_resources.h"
#include "loop_bridge.h"
#include "member_gate.h"
#include "ostrel/com/api.h"
#include "ostrel/com/error.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/forms/loop.h"
#include "ostrel/forms/memory_property_bag.h"
#include "output/text.h"
#include "session_log.h"

namespace ostrel::workbench {
namespace {

constexpr LCID kNeutralLocale = 0;

std::string utf8(const std::u16string& text) {
  return host::utf16_to_utf8_display(text);
}

[[noreturn]] void fail(const std::string& what, HRESULT status) {
  throw std::runtime_error(what + ": " + host::failure_text(host::failure_from_status(status)));
}

}  // namespace

// Change notices go to the log, in the host's forms, and then to the form.
class PlacedControl::NoticeSink final : public com::SingleInterfaceObject<IPropertyNotifySink> {
 public:
  explicit NoticeSink(PlacedControl& owner) : owner_(&owner) {}
  void detach() { owner_ = nullptr; }

  HRESULT OnChanged(DISPID id) override {
    return com::boundary(u"ostrel-workbench", IID_IPropertyNotifySink, [&] {
      if (!owner_) return;
      owner_->log_.reporter_for(owner_->name_).changed(owner_->catalog_.property_name(id), id);
      emit owner_->changed(id);
    });
  }
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }

 private:
  ~NoticeSink() override = default;
  PlacedControl* owner_;
};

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
  HRESULT status = CLSIDFromString(class_.clsid.c_str(), &clsid);
  if (FAILED(status)) fail("Cannot create " + what, status);
  SetErrorInfo(0, nullptr);
  timers_before_ = OstrelLoopNewestTimer();
  status =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control_.put_void());
  timers_after_ = OstrelLoopNewestTimer();
  if (FAILED(status)) fail("Cannot create " + what, status);
  if (FAILED(status = control_.query(&persistence_)))
    fail(what + " offers no property-bag persistence", status);
  if (FAILED(status = control_.query(&control_side_)))
    fail(what + " offers no control interface for its site", status);

  catalog_ = host::MemberCatalog::of(control_.get());
  members_ = class_members(class_.clsid, class_.library, control_.get());
  runner_ = std::make_unique<host::StepRunner>(control_.get(), catalog_, log_.reporter_for(name_));
  try {
    picture_ = control_picture(class_.library);
  } catch (const std::runtime_error& e) {
    log_.note(name_, e.what());  // drawn as a plain frame instead
  }

  // The control wants its site before anything else.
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
  if (FAILED(status = control_side_->SetSite(site_.get())))
    fail("Cannot give " + what + " its site", status);
  connect_change_notices();
  read_extent();
  loop_.rearm();
}

PlacedControl::~PlacedControl() {
  if (notices_) notices_->Unadvise(notices_cookie_);
  if (sink_) sink_->detach();  // a notice that still came would find no control
  if (control_side_) control_side_->SetSite(nullptr);
  if (site_) site_->detach();
  runner_.reset();
  notices_ = nullptr;
  control_side_ = nullptr;
  persistence_ = nullptr;
  control_ = nullptr;
  loop_.rearm();  // the control's timer went with it
}

bool PlacedControl::may_run() const {
  return !gate_.busy();
}

void PlacedControl::rename(const QString& name) {
  name_ = name;
  runner_ = std::make_unique<host::StepRunner>(control_.get(), catalog_, log_.reporter_for(name_));
}

void PlacedControl::connect_change_notices() {
  auto points = control_.as<IConnectionPointContainer>();
  if (!points) return;  // a control without notices still works; the grid refreshes on puts
  if (FAILED(points->FindConnectionPoint(IID_IPropertyNotifySink, notices_.put()))) return;
  sink_ = com::ComPtr<NoticeSink>::adopt(new NoticeSink(*this));
  if (FAILED(notices_->Advise(sink_.get(), &notices_cookie_))) notices_ = nullptr;
}

void PlacedControl::read_extent() {
  FLOAT width = 0, height = 0;
  if (SUCCEEDED(control_side_->GetExtent(&width, &height))) {
    width_twips_ = width;
    height_twips_ = height;
  }
  emit extent_changed();
}

QSize PlacedControl::pixel_size() const {
  return QSize(static_cast<int>(std::lround(width_twips_ / kTwipsPerPixel)),
               static_cast<int>(std::lround(height_twips_ / kTwipsPerPixel)));
}

void PlacedControl::init_new() {
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->InitNew();
  loop_.rearm();
  if (FAILED(status)) fail("Cannot initialise " + name_.toStdString(), status);
}

std::vector<std::u16string> PlacedControl::load(const host::BagFile& file) {
  auto bag = forms::MemoryPropertyBag::create();
  for (const host::BagEntry& entry : file.entries)
    bag->set(entry.key, host::variant_of(entry.value));
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->Load(bag.get(), nullptr);
  loop_.rearm();
  if (FAILED(status)) fail("Cannot load " + name_.toStdString() + " from its bag", status);
  std::vector<std::u16string> unread;
  for (const host::BagEntry& entry : file.entries) {
    const bool read =
        std::any_of(bag->reads().begin(), bag->reads().end(),
                    [&](const std::u16string& r) { return host::same_bag_name(r, entry.key); });
    if (!read) unread.push_back(entry.key);
  }
  return unread;
}

host::BagFile PlacedControl::save() {
  auto bag = forms::MemoryPropertyBag::create();
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->Save(bag.get(), TRUE, TRUE);
  loop_.rearm();
  if (FAILED(status)) fail("Cannot save " + name_.toStdString(), status);
  host::BagFile file;
  file.name = name_.toStdU16String();
  for (const std::u16string& key : bag->keys()) {
    auto value = host::bag_value_of(bag->value(key));
    if (!value)
      throw std::runtime_error("Cannot save " + utf8(key) + " of " + name_.toStdString() +
                               ": a bag file holds only texts and numbers");
    file.entries.push_back({key, std::move(*value)});
  }
  return file;
}

std::optional<host::Failure> PlacedControl::set_extent_pixels(QSize size) {
  SetErrorInfo(0, nullptr);
  const HRESULT status =
      control_side_->SetExtent(static_cast<float>(size.width()) * kTwipsPerPixel,
                               static_cast<float>(size.height()) * kTwipsPerPixel);
  loop_.rearm();
  read_extent();
  if (FAILED(status)) return host::failure_from_status(status);
  return std::nullopt;
}

PlacedControl::Outcome PlacedControl::put(const std::u16string& property,
                                          const std::u16string& value) {
  host::Step step;
  step.kind = host::Step::Kind::kPut;
  step.member = property;
  step.value = value;
  step.typed = utf8(property) + "=" + utf8(value);
  return run(step);
}

PlacedControl::Outcome PlacedControl::call(const std::u16string& member) {
  host::Step step;
  step.kind = host::Step::Kind::kCall;
  step.member = member;
  step.typed = utf8(member);
  return run(step);
}

PlacedControl::Outcome PlacedControl::run(const host::Step& step) {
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
  const bool succeeded = runner_->run(step);
  busy_ = false;
  gate_.leave();
  emit busy_changed(false);
  loop_.rearm();                                    // the member may have armed the control's timer
  const LogEntry& outcome = log_.entries().back();  // the step's own line comes last
  return {succeeded, outcome.text, outcome.failure};
}

PlacedControl::Outcome PlacedControl::call_with_arguments(
    const std::u16string& member, DISPID id, const std::vector<std::u16string>& arguments) {
  host::Step step;
  step.kind = host::Step::Kind::kCall;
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
  const HRESULT status = control_->Invoke(id, IID_NULL, kNeutralLocale, DISPATCH_METHOD, &params,
                                          result.put(), &info, &argument_error);
  host::Reporter& reporter = log_.reporter_for(name_);
  if (FAILED(status)) {
    reporter.failed(step, host::failure_from_invoke(status, info));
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
  const HRESULT status = control_->Invoke(id, IID_NULL, kNeutralLocale, DISPATCH_PROPERTYGET,
                                          &params, result.put(), &info, &argument_error);
  loop_.rearm();
  if (FAILED(status)) {
    reading.failure = host::failure_from_invoke(status, info);
  } else {
    reading.value = std::move(result);
  }
  return reading;
}

}  // namespace ostrel::workbench
