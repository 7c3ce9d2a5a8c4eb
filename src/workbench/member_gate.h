// One member at a time on a form: while a member of any control runs (and pumps the window's
// events meanwhile), no other member of any control starts, and nothing edits or deletes a
// control. Each control asks the form's gate before it runs a member.
#pragma once

#include <QObject>
#include <QString>

namespace ostrel::workbench {

class MemberGate : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  bool busy() const { return !running_.isEmpty(); }
  // "Quorvane1.DelFolder" while it runs; empty otherwise.
  const QString& running() const { return running_; }
  // Why something waits, for a refusal and the status bar.
  QString reason() const { return running_ + " is running; invoking, editing and deleting wait"; }

  // False (and nothing changes) while another member runs.
  bool enter(const QString& control, const QString& member) {
    if (busy()) return false;
    running_ = control + "." + member;
    emit changed(true);
    return true;
  }
  void leave() {
    running_.clear();
    emit changed(false);
  }

 signals:
  void changed(bool busy);

 private:
  QString running_;
};

}  // namespace ostrel::workbench
