/*
 * Turns a control's type information into a list of rows and turns the current row, with whatever
 * text is typed, into one call on that control. show_control stores on each row what a call needs,
 * show_arguments rebuilds the argument fields when the current row changes, and invoke_selected
 * reads both back. The button, a double click, Enter and the programmatic invoke all end in
 * invoke_selected. busy_changed joins the control's own busy state with the lock set from outside,
 * so the inputs open again only when both are clear.
 */
#include "invoke_panel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "libraries/invoke_kinds.h"
#include "steps/failure.h"

namespace ostrel::workbench {
namespace {

// The order matches the header labels. The four data roles below are all stored on column
// kSignature, so they must be read from that column too.
enum Column { kSignature, kDispid, kKind };
constexpr int kMemberRole = Qt::UserRole + 1;
constexpr int kParametersRole = Qt::UserRole + 2;
constexpr int kDispidRole = Qt::UserRole + 3;
constexpr int kKindRole = Qt::UserRole;

}  // namespace

InvokePanel::InvokePanel(QWidget* parent)
    : QWidget(parent),
      functions_(new QTreeWidget(this)),
      search_(new QLineEdit(this)),
      arguments_(new QWidget(this)),
      put_value_(new QLineEdit(this)),
      invoke_(new QPushButton("Invoke", this)),
      result_(new QLabel(this)),
      busy_(new QProgressBar(this)),
      busy_label_(new QLabel(this)) {
  functions_->setColumnCount(3);
  functions_->setHeaderLabels({"Member", "DispID", "Kind"});
  functions_->setRootIsDecorated(false);
  functions_->header()->setSectionResizeMode(kSignature, QHeaderView::Stretch);
  functions_->header()->setSectionResizeMode(kDispid, QHeaderView::ResizeToContents);
  functions_->header()->setSectionResizeMode(kKind, QHeaderView::ResizeToContents);
  functions_->header()->setStretchLastSection(false);
  // Sends the tree's events through eventFilter first, which is how Enter on a row becomes an
  // invocation.
  functions_->installEventFilter(this);
  search_->setPlaceholderText("search the members");
  search_->setClearButtonEnabled(true);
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
  layout->addWidget(search_);
  layout->addWidget(functions_, 1);
  // show_arguments casts this layout back to QFormLayout, so it must stay one.
  new QFormLayout(arguments_);
  arguments_->layout()->setContentsMargins(0, 0, 0, 0);
  arguments_->hide();
  layout->addWidget(arguments_);
  layout->addLayout(row);
  layout->addWidget(result_);
  layout->addLayout(busy_row);

  connect(invoke_, &QPushButton::clicked, this, &InvokePanel::invoke_selected);
  connect(functions_, &QTreeWidget::itemDoubleClicked, this, [this] { invoke_selected(); });
  connect(put_value_, &QLineEdit::returnPressed, this, &InvokePanel::invoke_selected);
  connect(search_, &QLineEdit::textChanged, this, &InvokePanel::filter);
  connect(functions_, &QTreeWidget::currentItemChanged, this, &InvokePanel::show_arguments);
}

// A field for each parameter of the selected method, labelled as the signature names it.
void InvokePanel::show_arguments() {
  // removeRow deletes the widgets of the row, so the pointers in argument_fields_ are stale until
  // the clear that follows.
  auto* form = static_cast<QFormLayout*>(arguments_->layout());
  while (form->rowCount() > 0) form->removeRow(0);
  argument_fields_.clear();
  QTreeWidgetItem* item = functions_->currentItem();
  const QStringList parameters =
      item ? item->data(kSignature, kParametersRole).toStringList() : QStringList();
  for (const QString& parameter : parameters) {
    auto* field = new QLineEdit(arguments_);
    field->setPlaceholderText(parameter);
    connect(field, &QLineEdit::returnPressed, this, &InvokePanel::invoke_selected);
    // The label is the text up to the first space and the placeholder is the whole text: "index As
    // Long" would be labelled "index".
    form->addRow(parameter.section(' ', 0, 0), field);
    argument_fields_.push_back(field);
  }
  arguments_->setVisible(!parameters.isEmpty());
}

bool InvokePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == functions_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      invoke_selected();
      // Consumes the key, so the tree does not also act on it.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Matches the member's name alone, not its signature. An empty text is contained in every name, so
// clearing the search shows all rows. Hidden rows stay in the tree and invoke() can still find
// them.
void InvokePanel::filter(const QString& text) {
  for (int i = 0; i < functions_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = functions_->topLevelItem(i);
    item->setHidden(
        !item->data(kSignature, kMemberRole).toString().contains(text, Qt::CaseInsensitive));
  }
}

void InvokePanel::set_locked(bool locked) {
  locked_ = locked;
  // Passes the control's own state, so lifting the lock does not enable the inputs while this
  // control is still busy.
  busy_changed(control_ && control_->busy());
}

void InvokePanel::show_control(PlacedControl* control) {
  if (control_) disconnect(control_, nullptr, this, nullptr);
  control_ = control;
  functions_->clear();
  result_->clear();
  put_value_->clear();  // a value typed for one control is not another's
  if (control_) {
    connect(control_, &PlacedControl::busy_changed, this, &InvokePanel::busy_changed);
    for (const ControlMember& member : control_->members()) {
      // One row per function, not per member: a property with a get and a put gives two rows of
      // the same name, told apart by kKindRole.
      for (const MemberFunction& function : member.functions) {
        auto* item = new QTreeWidgetItem(functions_);
        item->setText(kSignature, QString::fromStdString(function.readable));
        item->setText(kDispid, QString::fromStdString(hostkit::hresult_text(member.id)));
        item->setText(kKind, hostkit::invoke_kind_short_word(function.kind));
        item->setToolTip(kSignature,
                         QString::fromStdString(function.readable + "\n" + function.signature));
        item->setData(kSignature, kKindRole, static_cast<int>(function.kind));
        item->setData(kSignature, kMemberRole, QString::fromStdU16String(member.name));
        item->setData(kSignature, kDispidRole, static_cast<int>(member.id));
        QStringList parameters;
        for (const std::string& parameter : function.parameters)
          parameters << QString::fromStdString(parameter);
        item->setData(kSignature, kParametersRole, parameters);
      }
    }
  }
  // New rows start visible, so the standing search text is applied to them again.
  filter(search_->text());
  busy_changed(control_ && control_->busy());
}

void InvokePanel::busy_changed(bool busy) {
  const bool waits = busy || locked_;
  functions_->setEnabled(!waits);
  put_value_->setEnabled(!waits);
  invoke_->setEnabled(!waits && control_);
  busy_->setVisible(waits);
  busy_label_->setVisible(waits);
}

// The name must match exactly, including case, unlike in the search box. True means that a row was
// found and invoked, not that the member succeeded; the outcome is in the result text.
bool InvokePanel::invoke(const QString& member, INVOKEKIND kind) {
  for (int i = 0; i < functions_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = functions_->topLevelItem(i);
    if (item->data(kSignature, kMemberRole).toString() == member &&
        item->data(kSignature, kKindRole).toInt() == kind) {
      // Making the row current rebuilds the argument fields through show_arguments, so
      // invoke_selected never reads the fields of another member.
      functions_->setCurrentItem(item);
      invoke_selected();
      return true;
    }
  }
  return false;
}

void InvokePanel::invoke_selected() {
  QTreeWidgetItem* item = functions_->currentItem();
  if (!control_ || !item) return;
  // A running member may pump Qt's events, and the selection can change meanwhile. This copy lets
  // the end of the method tell whether the panel still shows the control that was called.
  QPointer<PlacedControl> control = control_;
  const QString name = item->data(kSignature, kMemberRole).toString();
  const std::u16string member = name.toStdU16String();
  const auto kind = static_cast<INVOKEKIND>(item->data(kSignature, kKindRole).toInt());
  busy_label_->setText(name + " running");
  std::vector<std::u16string> arguments;
  // The texts are copied before the call, since the fields can be rebuilt while it runs.
  for (QLineEdit* field : argument_fields_) arguments.push_back(field->text().toStdU16String());
  const auto id = static_cast<DISPID>(item->data(kSignature, kDispidRole).toInt());
  // Both kinds of put take the value field. Everything else is chosen by its field count: a get
  // without parameters goes to call(), while a get with one parameter goes to
  // call_with_arguments() with its identifier.
  const auto outcome = kind == INVOKE_PROPERTYPUT || kind == INVOKE_PROPERTYPUTREF
                           ? control->put(member, put_value_->text().toStdU16String())
                       : argument_fields_.empty()
                           ? control->call(member)
                           : control->call_with_arguments(member, id, arguments);
  if (control == control_) result_->setText(QString::fromStdString(outcome.text));
}

}  // namespace ostrel::workbench
