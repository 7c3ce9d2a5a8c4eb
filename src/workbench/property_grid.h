// The selected control's place on the form (Name, Left, Top, Width, Height, which the form
// keeps) and every property from its type information: name, type and value, editable where
// the property has a put. The grid reads the control again after each change notice and after
// each put, once the edit is over: the rows stay, only their values change, so the current
// cell and an open editor are never pulled from under the user. A failed put shows its error.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QWidget>
#include <functional>

#include "placed_control.h"

namespace ostrel::workbench {

class PropertyGrid : public QWidget {
  Q_OBJECT

 public:
  explicit PropertyGrid(QWidget* parent = nullptr);

  // How an edit of the form's own rows (Name, Left, Top, Width, Height) reaches the form;
  // it returns the reason when the form refuses the value, empty when it took it.
  std::function<QString(PlacedControl* control, const QString& row, const QString& value)>
      edit_place;

  void show_control(PlacedControl* control);
  // Reads every value of the control again, in place; later when an editor is open.
  void refresh();

  QTableWidget* table() const { return table_; }
  // The row of a property or a place row; -1 when there is none.
  int row_of(const QString& name) const;
  // The value shown for a property, and the last error shown.
  QString value_of(const QString& property) const;
  QString error_text() const { return error_->text(); }
  // Times the grid was read from the control.
  long long refreshes() const { return refreshes_; }

 private:
  void build_rows();
  void edited(QTableWidgetItem* item);
  void schedule_refresh();
  void set_value(int row, const QString& text);

  QTableWidget* table_;
  QLabel* error_;
  QPointer<PlacedControl> control_;
  bool filling_ = false;
  bool refresh_pending_ = false;
  long long refreshes_ = 0;
};

// A value as the grid shows it: a String's text as it is, other kinds in the host's words.
QString display_value(const VARIANT& value);

// The rows of the form's own values, in the order the grid shows them first.
inline const QStringList& place_rows() {
  static const QStringList rows{"Name", "Left", "Top", "Width", "Height"};
  return rows;
}

}  // namespace ostrel::workbench
