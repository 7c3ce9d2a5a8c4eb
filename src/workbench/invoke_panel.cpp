/*
 * Lists the functions of one control as rows of a tree and runs the chosen one. show_control fills
 * the rows from the control's members; the button, a double click and invoke all end in
 * invoke_selected, which reads the current row and calls the control. The control's busy_changed
 * signal disables the inputs while a member runs. Qt's events may be processed during that call,
 * so the panel can be given another control before it returns.
 */
#include "invoke_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "steps/failure.h"

namespace ostrel::workbench {
namespace {

enum Column { kMember, kDispid, kKind, kSignature };
// The numeric kind is kept under this role in the Member column; the text in the Kind column is
// only for display.
constexpr int kKindRole = Qt::UserRole;

const char* kind_name(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_PROPERTYGET:
      return "get";
    case INVOKE_PROPERTYPUT:
      return "put";
    case INVOKE_PROPERTYPUTREF:
      return "putref";
    default:
      return "method";
  }
}

}  // namespace

InvokePanel::InvokePanel(QWidget* parent)
    : QWidget(parent),
      functions_(new QTreeWidget(this)),
      put_value_(new QLineEdit(this)),
      invoke_(new QPushButton("Invoke", this)),
      result_(new QLabel(this)),
      busy_(new QProgressBar(this)),
      busy_label_(new QLabel(this)) {
  functions_->setColumnCount(4);
  functions_->setHeaderLabels({"Member", "DispID", "Kind", "Signature"});
  functions_->setRootIsDecorated(false);
  functions_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  put_value_->setPlaceholderText("value for a put");
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  result_->setWordWrap(true);
  busy_->setRange(0, 0);  // an indicator that moves without a measure
  busy_->setMaximumHeight(12);
  busy_->hide();
  busy_label_->hide();

  auto* row = new QHBoxLayout;
  row->addWidget(put_value_, 1);
  row->addWidget(invoke_);
  auto* busy_row = new QHBoxLayout;
  busy_row->addWidget(busy_label_);
  busy_row->addWidget(busy_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(functions_, 1);
  layout->addLayout(row);
  layout->addWidget(result_);
  layout->addLayout(busy_row);

  connect(invoke_, &QPushButton::clicked, this, &InvokePanel::invoke_selected);
  connect(functions_, &QTreeWidget::itemDoubleClicked, this, [this] { invoke_selected(); });
}

void InvokePanel::show_control(PlacedControl* control) {
  // Without this, the busy changes of the control shown before would still switch the panel.
  if (control_) disconnect(control_, nullptr, this, nullptr);
  control_ = control;
  functions_->clear();
  result_->clear();
  if (control_) {
    connect(control_, &PlacedControl::busy_changed, this, &InvokePanel::busy_changed);
    for (const ControlMember& member : control_->members()) {
      // A property that can be read and written gets a row for each function under the same name,
      // which is why invoke matches the kind as well as the name.
      for (const MemberFunction& function : member.functions) {
        auto* item = new QTreeWidgetItem(functions_);
        item->setText(kMember, QString::fromStdU16String(member.name));
        item->setText(kDispid, QString::fromStdString(host::hresult_text(member.id)));
        item->setText(kKind, kind_name(function.kind));
        item->setText(kSignature, QString::fromStdString(function.signature));
        item->setData(kMember, kKindRole, static_cast<int>(function.kind));
      }
    }
  }
  // The signal reports only later changes, so a control that is already busy, or none at all,
  // needs the state set here.
  busy_changed(control_ && control_->busy());
}

void InvokePanel::busy_changed(bool busy) {
  functions_->setEnabled(!busy);
  put_value_->setEnabled(!busy);
  invoke_->setEnabled(!busy && control_);
  busy_->setVisible(busy);
  busy_label_->setVisible(busy);
}

// The name must match exactly, including case. True means that a row was found and handed to
// invoke_selected, not that the member succeeded.
bool InvokePanel::invoke(const QString& member, INVOKEKIND kind) {
  for (int i = 0; i < functions_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = functions_->topLevelItem(i);
    if (item->text(kMember) == member && item->data(kMember, kKindRole).toInt() == kind) {
      functions_->setCurrentItem(item);
      invoke_selected();
      return true;
    }
  }
  return false;
}

void InvokePanel::invoke_selected() {
  QTreeWidgetItem* item = functions_->currentItem();
  if (!control_ || !item || control_->busy()) return;  // no member runs inside another
  QPointer<PlacedControl> control = control_;
  // The row is read before the call, because show_control may clear the tree while the member
  // runs.
  const std::u16string member = item->text(kMember).toStdU16String();
  const auto kind = static_cast<INVOKEKIND>(item->data(kMember, kKindRole).toInt());
  busy_label_->setText(item->text(kMember) + " running");
  // Both kinds of put pass the text of the value field; a get or a method is called without
  // arguments.
  const auto outcome = kind == INVOKE_PROPERTYPUT || kind == INVOKE_PROPERTYPUTREF
                           ? control->put(member, put_value_->text().toStdU16String())
                           : control->call(member);
  // When the panel has moved on to another control meanwhile, the result is dropped rather than
  // shown under the wrong one.
  if (control == control_) result_->setText(QString::fromStdString(outcome.text));
}

}  // namespace ostrel::workbench
