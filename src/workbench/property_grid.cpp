/*
 * Fills a table by reading the properties of the shown control and turns edits of the value column
 * into puts. Change notices and edits ask for a fresh read through schedule_refresh(), which
 * merges requests that come close together; if the control is busy when the timer fires, the read
 * waits for busy_changed(). Two flags keep this in order: filling_ marks changes made by the grid
 * itself, refresh_pending_ a read that is still owed.
 */
#include "property_grid.h"

#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

#include "failure_text.h"
#include "output/automation_value.h"

namespace ostrel::workbench {
namespace {

// The order matches the header labels set in the constructor.
enum Column { kName, kType, kValue };

}  // namespace

QString display_value(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return QString::fromStdU16String(com::Bstr::copy_of(value.bstrVal).str());
    case VT_EMPTY:
      return "Empty";
    case VT_BOOL:
      // VARIANT_TRUE is -1, so the test is for nonzero and not for 1.
      return value.boolVal ? "True" : "False";
    case VT_I4:
      return QString::number(value.lVal);
    case VT_R8:
      return QString::fromStdString(host::number_text(value.dblVal));
    case VT_DATE: {
      // A date without a text form is shown as its plain number.
      const auto text = host::date_text(value.date);
      return QString::fromStdString(text ? *text : host::number_text(value.date));
    }
    default:
      // Other kinds show the name of their type in place of a value, or a question mark when the
      // type has no name.
      return QString::fromStdString(host::type_name(value.vt).value_or("?"));
  }
}

PropertyGrid::PropertyGrid(QWidget* parent)
    : QWidget(parent), table_(new QTableWidget(0, 3, this)), error_(new QLabel(this)) {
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
  // Without this, notices of the control shown before would go on refreshing the grid. The pointer
  // is a QPointer, so it is null if that control has been destroyed.
  if (control_) disconnect(control_, nullptr, this, nullptr);
  control_ = control;
  error_->clear();
  if (control_) {
    connect(control_, &PlacedControl::changed, this, &PropertyGrid::schedule_refresh);
    connect(control_, &PlacedControl::busy_changed, this, &PropertyGrid::busy_changed);
    // The control may be in the middle of a member when it is selected, and its signal for the
    // start has then already gone by.
    setEnabled(!control_->busy());
  }
  refresh();
}

void PropertyGrid::busy_changed(bool busy) {
  setEnabled(!busy);
  // Makes up for a timer that fired while the member ran and left the flag set.
  if (!busy && refresh_pending_) refresh();
}

// A notice arrives inside the control's put; the grid reads the control once the put is over,
// never from inside it.
void PropertyGrid::schedule_refresh() {
  // One read serves all requests made before it: three notices in one put lead to a single
  // refresh.
  if (refresh_pending_) return;
  refresh_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // The flag is tested again because another refresh may have done the work since the timer was
    // set.
    if (refresh_pending_ && (!control_ || !control_->busy())) refresh();
  });
}

void PropertyGrid::refresh() {
  // Cleared before the reading starts, so a notice raised by a property get schedules another read
  // and is not lost.
  refresh_pending_ = false;
  // The table sends itemChanged for changes made by code as well, and edited() would take them for
  // the user's input.
  filling_ = true;
  table_->setRowCount(0);
  if (control_) {
    ++refreshes_;
    for (const ControlMember& member : control_->members()) {
      if (!member.is_property) continue;
      // Rows are counted apart from members, since methods are skipped: property, method, property
      // fill rows 0 and 1.
      const int row = table_->rowCount();
      table_->insertRow(row);
      auto* name = new QTableWidgetItem(QString::fromStdU16String(member.name));
      name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      name->setData(Qt::UserRole, member.id);
      auto* type = new QTableWidgetItem(QString::fromStdString(member.type));
      type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      auto* value = new QTableWidgetItem;
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (member.has_put) flags |= Qt::ItemIsEditable;
      value->setFlags(flags);
      // A property without a get keeps an empty cell, which can still be edited if it has a put.
      if (member.has_get) {
        const auto reading = control_->read_property(member.id);
        if (reading.value) {
          value->setText(display_value(reading.value->raw()));
        } else {
          value->setText("(" + describe_failure(reading.failure) + ")");
        }
      }
      table_->setItem(row, kName, name);
      table_->setItem(row, kType, type);
      table_->setItem(row, kValue, value);
    }
  }
  table_->resizeColumnToContents(kName);
  table_->resizeColumnToContents(kType);
  filling_ = false;
}

void PropertyGrid::edited(QTableWidgetItem* item) {
  if (filling_ || !control_ || item->column() != kValue) return;
  const QString property = table_->item(item->row(), kName)->text();
  // The value goes out as text whatever the property's type.
  const auto outcome = control_->put(property.toStdU16String(), item->text().toStdU16String());
  if (outcome.failure) {
    error_->setText("Put " + property + " failed: " + describe_failure(*outcome.failure));
  } else {
    error_->clear();
  }
  // Whatever the put did, the grid shows what the control holds; not from inside this signal
  // of the item, which the refresh replaces.
  schedule_refresh();
}

QString PropertyGrid::value_of(const QString& property) const {
  for (int row = 0; row < table_->rowCount(); ++row)
    if (table_->item(row, kName)->text() == property) return table_->item(row, kValue)->text();
  // An empty result can mean an unknown property or one whose cell is empty.
  return {};
}

}  // namespace ostrel::workbench
