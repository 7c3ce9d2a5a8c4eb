// One control on the form: the container session (hostkit/session) of the toolbox's class, with
// its messages worded for dialogs, a control without change notices tolerated, notices and
// steps recorded in the log, and the Qt loop rearmed after each call; driven by puts and calls
// that the log records, sized, saved and released.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "control_classes.h"
#include "control_members.h"
#include "files/bag_file.h"
#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"
#include "ostrel/forms/container.h"
#include "session/container_session.h"
#include "steps/failure.h"
#include "workbench_site.h"

namespace ostrel::workbench {

class LoopBridge;
class MemberGate;
class SessionLog;

// A conversion between the control's twips and the form's pixels: 15 twips to a pixel.
inline constexpr float kTwipsPerPixel = 15.0f;

class PlacedControl : public QObject {
  Q_OBJECT

 public:
  // What the modal message box is: the form decides how it is shown (a real dialog, or a test's
  // stand-in). Returns once the box is closed.
  using MessagePresenter = std::function<void(const QString& caption, const QString& prompt)>;
  // The form's answer to an ambient property that the control asks its site for (with the
  // control's name); false for one the form does not answer.
  using AmbientAnswer = std::function<bool(DISPID id, const QString& control, com::Variant& value)>;

  // Creates the control; throws std::runtime_error with a message naming the class and its
  // library when it cannot be created or refuses its site.
  PlacedControl(const ControlClass& klass, QString name, SessionLog& log, LoopBridge& loop,
                MemberGate& gate, MessagePresenter presenter, AmbientAnswer ambient = {},
                QObject* parent = nullptr);
  ~PlacedControl() override;

  const QString& name() const { return name_; }
  // The form keeps names unique; the log names the control by its new name from now on.
  void rename(const QString& name);
  // Whether the timer with this number (ostrel/forms/loop.h) was made with this control.
  bool owns_timer(uint64_t timer) const { return timer > timers_before_ && timer <= timers_after_; }
  const ControlClass& control_class() const { return class_; }
  // The picture from the library's resources; null when the library has none.
  const QImage& picture() const { return picture_; }
  const std::vector<ControlMember>& members() const { return *members_; }
  // The site the control was given, as the control sees it.
  IOstrelSite* site() const { return site_.get(); }

  QPoint position() const { return position_; }
  void move_to(QPoint position) {
    if (position == position_) return;
    position_ = position;
    emit moved();
  }
  // The extent the control holds, in twips, and in whole pixels at 15 twips per pixel.
  float width_twips() const { return width_twips_; }
  float height_twips() const { return height_twips_; }
  QSize pixel_size() const;

  // True while a member of this control runs (it may pump the form's events meanwhile).
  bool busy() const { return busy_; }
  // False while a member of any control on the form runs.
  bool may_run() const;
  // The member that runs now, while busy.
  const std::u16string& running() const { return running_; }

  // Each throws std::runtime_error with the reason.
  void init_new();
  // Returns the keys of the block that the control never read (a misspelt or foreign key).
  std::vector<std::u16string> load(const hostkit::BagFile& bag);
  hostkit::BagFile save();

  // The container sizes the control (the control's Resize follows); returns the failure, if any.
  std::optional<hostkit::Failure> set_extent_pixels(QSize size);

  // A put or call as the shell host runs it, recorded in the log with its duration; returns
  // whether it succeeded and the log's text of its outcome. While a member of any control on
  // the form runs, it is refused (and logged as such).
  struct Outcome {
    bool succeeded = false;
    std::string text;
    std::optional<hostkit::Failure> failure;
  };
  Outcome put(const std::u16string& property, const std::u16string& value);
  Outcome call(const std::u16string& member);
  // A method called with arguments (texts, which the control converts), by its identifier;
  // logged as any call, with its arguments.
  Outcome call_with_arguments(const std::u16string& member, DISPID id,
                              const std::vector<std::u16string>& arguments);
  // Any step of a script: a put, a call or a wait.
  Outcome run(const hostkit::Step& step);

  // A property's current value for display, not logged: the value or the failure.
  struct Reading {
    std::optional<com::Variant> value;
    hostkit::Failure failure;
  };
  Reading read_property(DISPID id);

 signals:
  // A change notice of the control, for the property with this identifier.
  void changed(DISPID id);
  void extent_changed();
  void moved();
  void busy_changed(bool busy);

 private:
  hostkit::ContainerPolicy policy(const std::string& what);
  void read_extent();

  ControlClass class_;
  QString name_;
  SessionLog& log_;
  LoopBridge& loop_;
  MemberGate& gate_;
  MessagePresenter presenter_;
  AmbientAnswer ambient_;
  uint64_t timers_before_ = 0;
  uint64_t timers_after_ = 0;
  com::ComPtr<WorkbenchSite> site_;
  std::unique_ptr<hostkit::ContainerSession> session_;
  std::shared_ptr<const std::vector<ControlMember>> members_;  // shared by a class's controls
  QImage picture_;
  QPoint position_;
  float width_twips_ = 0;
  float height_twips_ = 0;
  bool busy_ = false;
  std::u16string running_;
};

}  // namespace ostrel::workbench
