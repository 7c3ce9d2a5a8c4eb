// The form's ambient properties, as a container of the classic kind answers them to its
// controls' sites: the mode (UserMode is False while the form is designed, True while it runs;
// grab handles and hatching show only while it is designed), the locale, the name of the control
// asking, and the form's colours and conventions. The dialog shows them and changes the ones a
// user may set.
#pragma once

#include <QDialog>
#include <QString>
#include <QTableWidget>
#include <vector>

#include "ostrel/com/variant.h"
#include "ostrel/forms/ambient.h"

namespace ostrel::workbench {

class AmbientProperties {
 public:
  struct Entry {
    DISPID id;
    QString name;
    QString type;   // "Boolean", "Long", "String"
    QString value;  // as the dialog shows it: True/False, a number, a text
    bool settable;  // UserMode and its followers follow the form's mode
  };

  AmbientProperties();

  bool user_mode() const;
  void set_user_mode(bool run);

  // The value for the control named `control`; false for a property the form does not answer.
  bool answer(DISPID id, const QString& control, com::Variant& value) const;

  const std::vector<Entry>& entries() const { return entries_; }
  // Sets a settable property from its text; returns the reason when the text does not fit.
  QString set(const QString& name, const QString& value);

 private:
  Entry* find(DISPID id);
  const Entry* find(DISPID id) const;
  std::vector<Entry> entries_;
};

// Shows every ambient property with its value; the settable ones can be edited.
class AmbientDialog : public QDialog {
  Q_OBJECT

 public:
  AmbientDialog(AmbientProperties& properties, QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }

 private:
  void fill();
  AmbientProperties& properties_;
  QTableWidget* table_;
  bool filling_ = false;
};

}  // namespace ostrel::workbench
