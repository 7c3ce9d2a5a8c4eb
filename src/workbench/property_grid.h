// Every property of the selected control from its type information: name, type and value,
// editable where the property has a put. It reads the control again on each change notice and
// after each put, so it shows what the control really holds; a failed put shows its error.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QWidget>

#include "placed_control.h"

namespace ostrel::workbench {

class PropertyGrid : public QWidget {
  Q_OBJECT

 public:
  explicit PropertyGrid(QWidget* parent = nullptr);

  void show_control(PlacedControl* control);
  // Reads every property of the control again.
  void refresh();

  QTableWidget* table() const { return table_; }
  // The value shown for a property, and the last error shown.
  QString value_of(const QString& property) const;
  QString error_text() const { return error_->text(); }
  // Times the grid was read from the control.
  long long refreshes() const { return refreshes_; }

 private:
  void edited(QTableWidgetItem* item);
  void schedule_refresh();
  void busy_changed(bool busy);

  QTableWidget* table_;
  QLabel* error_;
  QPointer<PlacedControl> control_;
  bool filling_ = false;
  bool refresh_pending_ = false;
  long long refreshes_ = 0;
};

// A value as the grid shows it: a String's text as it is, other kinds in the host's words.
QString display_value(const VARIANT& value);

}  // namespace ostrel::workbench
