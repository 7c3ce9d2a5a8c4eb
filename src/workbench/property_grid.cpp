#include "property_grid.h"

#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <iterator>

#include "failure_text.h"
#include "output/automation_value.h"

namespace ostrel::workbench {
namespace {

// The order matches the header labels set in the constructor.
enum Column { kName, kType, kValue };

// Tab and Shift+Tab go down and up the values, as in a property sheet, not along the row to
// names and types that cannot be edited.
class ValueTable final : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const QModelIndex current = currentIndex();
    if (current.column() == kValue && (action == MoveNext || action == MovePrevious)) {
      const int row = current.row() + (action == MoveNext ? 1 : -1);
      if (row >= 0 && row < rowCount()) return model()->index(row, kValue);
      return current;
    }
    return QTableWidget::moveCursor(action, modifiers);
  }
};

}  // namespace

QString display_value(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return QString::fromStdU16String(com::Bstr::copy_of(value.bstrVal).str());
    case VT_EMPTY:
      return "Empty";
    case VT_BOOL:
      return value.boolVal ? "True" : "False";
    case VT_I4:
      return QString::number(value.lVal);
    case VT_R8:
      return QString::fromStdString(hostkit::number_text(value.dblVal));
    case VT_DATE: {
      const auto text = hostkit::date_text(value.date);
      return QString::fromStdString(text ? *text : hostkit::number_text(value.date));
    }
    default:
      return QString::fromStdString(hostkit::type_name(value.vt).value_or("?"));
  }
}

PropertyGrid::PropertyGrid(QWidget* parent)
    : QWidget(parent), table_(new ValueTable(0, 3, this)), error_(new QLabel(this)) {
  table_->setHorizontalHeaderLabels({"Property", "Type", "Value"});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #b00000");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  layout->addWidget(error_);
  connect(table_, &QTableWidget::itemChanged, this, &PropertyGrid::edited);
}

void PropertyGrid::show_control(PlacedControl* control) {
  if (control_) disconnect(control_, nullptr, this, nullptr);
  control_ = control;
  error_->clear();
  if (control_) {
    connect(control_, &PlacedControl::changed, this, &PropertyGrid::schedule_refresh);
    connect(control_, &PlacedControl::extent_changed, this, &PropertyGrid::schedule_refresh);
    connect(control_, &PlacedControl::moved, this, &PropertyGrid::schedule_refresh);
  }
  build_rows();
  refresh();
}

// The rows are made once per control; refreshes only change their values.
void PropertyGrid::build_rows() {
  filling_ = true;
  table_->setRowCount(0);
  if (control_) {
    auto add_row = [this](const QString& name, const QString& type, bool editable, DISPID id) {
      const int row = table_->rowCount();
      table_->insertRow(row);
      auto* name_item = new QTableWidgetItem(name);
      name_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      name_item->setData(Qt::UserRole, id);
      auto* type_item = new QTableWidgetItem(type);
      type_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      auto* value = new QTableWidgetItem;
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (editable) flags |= Qt::ItemIsEditable;
      value->setFlags(flags);
      table_->setItem(row, kName, name_item);
      table_->setItem(row, kType, type_item);
      table_->setItem(row, kValue, value);
    };
    for (const QString& row : place_rows())
      add_row(row, row == "Name" ? "(form)" : "Twips", true, 0);
    for (const ControlMember& member : control_->members())
      if (member.is_property)
        add_row(QString::fromStdU16String(member.name), QString::fromStdString(member.type),
                member.has_put, member.id);
  }
  table_->resizeColumnToContents(kName);
  table_->resizeColumnToContents(kType);
  filling_ = false;
}

// A notice arrives inside the control's put, and an edit commits inside the view's own handling
// of the editor: the grid reads the control once both are over, never from inside them.
void PropertyGrid::schedule_refresh() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (refresh_pending_) refresh();
  });
}

void PropertyGrid::set_value(int row, const QString& text) {
  QTableWidgetItem* item = table_->item(row, kValue);
  if (item->text() != text) item->setText(text);
  item->setToolTip(text);  // long values are cut off in the cell
}

void PropertyGrid::refresh() {
  refresh_pending_ = false;
  if (!control_) return;
  if (!control_->may_run()) return;  // the form reads again once the member has returned
  // The row whose editor is open keeps the user's text; its commit refreshes again.
  const int editing = table_->indexWidget(table_->currentIndex()) ? table_->currentRow() : -1;
  ++refreshes_;
  filling_ = true;
  const long x = std::lround(control_->position().x() * kTwipsPerPixel);
  const long y = std::lround(control_->position().y() * kTwipsPerPixel);
  const QString place[] = {control_->name(), QString::number(x), QString::number(y),
                           QString::number(std::lround(control_->width_twips())),
                           QString::number(std::lround(control_->height_twips()))};
  for (int row = 0; row < static_cast<int>(std::size(place)); ++row)
    if (row != editing) set_value(row, place[row]);
  for (int row = static_cast<int>(std::size(place)); row < table_->rowCount(); ++row) {
    const auto id = static_cast<DISPID>(table_->item(row, kName)->data(Qt::UserRole).toInt());
    const ControlMember* member = nullptr;
    for (const ControlMember& m : control_->members())
      if (m.id == id && m.is_property) member = &m;
    if (!member || !member->has_get || row == editing) continue;
    const auto reading = control_->read_property(id);
    set_value(row, reading.value ? display_value(reading.value->raw())
                                 : "(" + describe_failure(reading.failure) + ")");
  }
  filling_ = false;
}

void PropertyGrid::edited(QTableWidgetItem* item) {
  if (filling_ || !control_ || item->column() != kValue) return;
  const QString property = table_->item(item->row(), kName)->text();
  if (item->row() < place_rows().size()) {
    const QString refused = edit_place ? edit_place(control_, property, item->text()) : QString();
    error_->setText(refused.isEmpty() ? QString() : property + ": " + refused);
  } else {
    const auto outcome = control_->put(property.toStdU16String(), item->text().toStdU16String());
    if (outcome.failure) {
      error_->setText("Put " + property + " failed: " + describe_failure(*outcome.failure));
    } else if (!outcome.succeeded) {
      error_->setText(QString::fromStdString(outcome.text));
    } else {
      error_->clear();
    }
  }
  // Whatever the edit did, the grid shows what the control holds, once the editor is closed.
  schedule_refresh();
}

int PropertyGrid::row_of(const QString& name) const {
  for (int row = 0; row < table_->rowCount(); ++row)
    if (table_->item(row, kName)->text() == name) return row;
  return -1;
}

QString PropertyGrid::value_of(const QString& property) const {
  const int row = row_of(property);
  return row < 0 ? QString() : table_->item(row, kValue)->text();
}

}  // namespace ostrel::workbench
