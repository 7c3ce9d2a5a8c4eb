// Every method and property of the selected control from its type information, each function
// with its dispatch identifier and its signature as a person reads it (the type library's own
// text in the tooltip). A search box narrows the list; Enter on a member or in the value field
// invokes it. Invoking one shows the result as the shell host shows it, or the error. While a
// member of any control runs, a busy indicator shows and the panel waits until it returns.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include "placed_control.h"

namespace ostrel::workbench {

class InvokePanel : public QWidget {
  Q_OBJECT

 public:
  explicit InvokePanel(QWidget* parent = nullptr);

  void show_control(PlacedControl* control);

  // Selects the function of `member` of this kind (a method, a get or a put) and invokes it;
  // false when the control has no such function.
  bool invoke(const QString& member, INVOKEKIND kind = INVOKE_FUNC);
  void invoke_selected();
  // While a member of any control on the form runs, nothing here starts another.
  void set_locked(bool locked);

  QTreeWidget* functions() const { return functions_; }
  QLineEdit* search() const { return search_; }
  // One field per parameter of the selected method, in order.
  const std::vector<QLineEdit*>& argument_fields() const { return argument_fields_; }
  QLineEdit* put_value() const { return put_value_; }
  QPushButton* invoke_button() const { return invoke_; }
  QString result_text() const { return result_->text(); }
  bool busy_shown() const { return !busy_->isHidden(); }

 private:
  void busy_changed(bool busy);
  void filter(const QString& text);
  void show_arguments();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QTreeWidget* functions_;
  QLineEdit* search_;
  QWidget* arguments_;
  std::vector<QLineEdit*> argument_fields_;
  QLineEdit* put_value_;
  QPushButton* invoke_;
  QLabel* result_;
  QProgressBar* busy_;
  QLabel* busy_label_;
  QPointer<PlacedControl> control_;
  bool locked_ = false;
};

}  // namespace ostrel::workbench
