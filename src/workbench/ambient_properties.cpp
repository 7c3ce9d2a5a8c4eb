/*
 * Keeps a form's ambient properties as a table of text values and shows that table for editing. A
 * control's query goes through answer(), which turns the stored text into a variant according to
 * the entry's type name. Edits come from the dialog through set(), which checks the text and
 * stores it in one fixed spelling that answer() can read back. The mode switch writes its three
 * entries directly, as set() refuses them. After each edit the dialog refills itself from the
 * table, so it shows what was stored and not what was typed.
 */
#include "ambient_properties.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel::workbench {
namespace {

constexpr int kEnglishUnitedStates = 0x0409;

}  // namespace

// The last field tells whether set() may change the entry. The type name picks the check in set()
// and the conversion in answer(), and numbers are held as decimal text, so the locale is stored as
// "1033".
AmbientProperties::AmbientProperties()
    : entries_{
          {DISPID_AMBIENT_USERMODE, "UserMode", "Boolean", "False", false},
          {DISPID_AMBIENT_SHOWGRABHANDLES, "ShowGrabHandles", "Boolean", "True", false},
          {DISPID_AMBIENT_SHOWHATCHING, "ShowHatching", "Boolean", "True", false},
          {DISPID_AMBIENT_DISPLAYNAME, "DisplayName", "String", "", false},
          {DISPID_AMBIENT_LOCALEID, "LocaleID", "Long", QString::number(kEnglishUnitedStates),
           true},
          {DISPID_AMBIENT_MESSAGEREFLECT, "MessageReflect", "Boolean", "False", true},
          {DISPID_AMBIENT_UIDEAD, "UIDead", "Boolean", "False", true},
          {DISPID_AMBIENT_SUPPORTSMNEMONICS, "SupportsMnemonics", "Boolean", "True", true},
          {DISPID_AMBIENT_DISPLAYASDEFAULT, "DisplayAsDefault", "Boolean", "False", true},
          {DISPID_AMBIENT_AUTOCLIP, "AutoClip", "Boolean", "True", true},
          {DISPID_AMBIENT_APPEARANCE, "Appearance", "Long", "1", true},  // 3-D
          {DISPID_AMBIENT_TEXTALIGN, "TextAlign", "Long", "0", true},    // general
          {DISPID_AMBIENT_SCALEUNITS, "ScaleUnits", "String", "Twip", true},
          // OLE colours: the system's button face and button text.
          {DISPID_AMBIENT_BACKCOLOR, "BackColor", "Long", QString::number(0x8000000FLL), true},
          {DISPID_AMBIENT_FORECOLOR, "ForeColor", "Long", QString::number(0x80000012LL), true},
      } {}

AmbientProperties::Entry* AmbientProperties::find(DISPID id) {
  for (Entry& entry : entries_)
    if (entry.id == id) return &entry;
  return nullptr;
}

// The cast is harmless because the other overload changes nothing, and the result is const again
// for the caller.
const AmbientProperties::Entry* AmbientProperties::find(DISPID id) const {
  return const_cast<AmbientProperties*>(this)->find(id);
}

bool AmbientProperties::user_mode() const {
  return find(DISPID_AMBIENT_USERMODE)->value == "True";
}

// Grab handles and hatching are the opposite of the mode: run gives "True", "False", "False". The
// results of find() are used without a null check, so these three ids must stay in the
// constructor's list.
void AmbientProperties::set_user_mode(bool run) {
  find(DISPID_AMBIENT_USERMODE)->value = run ? "True" : "False";
  find(DISPID_AMBIENT_SHOWGRABHANDLES)->value = run ? "False" : "True";
  find(DISPID_AMBIENT_SHOWHATCHING)->value = run ? "False" : "True";
}

// Returns false and leaves `value` alone when the id is not in the table.
bool AmbientProperties::answer(DISPID id, const QString& control, com::Variant& value) const {
  const Entry* entry = find(id);
  if (!entry) return false;
  // Must come before the type tests: this entry is a "String" too, but its text is the asking
  // control's name, not the stored value.
  if (id == DISPID_AMBIENT_DISPLAYNAME) {
    value = com::Variant::text(control.toStdU16String());
  } else if (entry->type == "Boolean") {
    value = com::Variant::boolean(entry->value == "True");
  } else if (entry->type == "Long") {
    // Parsed as 64 bits because colours with the top bit set do not fit a signed 32-bit number:
    // 0x8000000F is stored as "2147483663" and goes out as -2147483633, the same bits.
    value = com::Variant::i4(static_cast<int32_t>(entry->value.toLongLong()));
  } else {
    value = com::Variant::text(entry->value.toStdU16String());
  }
  return true;
}

// Returns an empty string on success, else the message to show; a refused value leaves the entry
// as it was.
QString AmbientProperties::set(const QString& name, const QString& value) {
  for (Entry& entry : entries_) {
    if (entry.name.compare(name, Qt::CaseInsensitive) != 0) continue;
    if (!entry.settable) return entry.name + " follows the form's mode or the control";
    if (entry.type == "Boolean") {
      if (value.compare("True", Qt::CaseInsensitive) != 0 &&
          value.compare("False", Qt::CaseInsensitive) != 0)
        return entry.name + " is True or False";
      // Stored in this exact spelling because user_mode() and answer() compare with "True"
      // case-sensitively.
      entry.value = value.compare("True", Qt::CaseInsensitive) == 0 ? "True" : "False";
    } else if (entry.type == "Long") {
      bool number = false;
      // Base 0 takes the base from the prefix: "0x10" is stored as "16", and "010" is read as
      // octal and stored as "8".
      const long long n = value.toLongLong(&number, 0);
      // The range spans signed and unsigned 32-bit numbers, so a colour may be typed either way:
      // -1 and 4294967295 both reach the control as -1.
      if (!number || n < INT32_MIN || n > UINT32_MAX) return entry.name + " is a whole number";
      entry.value = QString::number(n);
    } else {
      entry.value = value;
    }
    return {};
  }
  return "the form has no ambient property " + name;
}

AmbientDialog::AmbientDialog(AmbientProperties& properties, QWidget* parent)
    : QDialog(parent), properties_(properties), table_(new QTableWidget(0, 3, this)) {
  setWindowTitle("Ambient properties");
  table_->setHorizontalHeaderLabels({"Property", "Type", "Value"});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  auto* error = new QLabel(this);
  error->setStyleSheet("color: #b00000");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      new QLabel("What the form answers a control that asks its site; UserMode, "
                 "ShowGrabHandles and ShowHatching follow the form's mode."));
  layout->addWidget(table_, 1);
  layout->addWidget(error);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(table_, &QTableWidget::itemChanged, this, [this, error](QTableWidgetItem* item) {
    // Filling the cells raises this signal too; without the flag each refill would be taken for an
    // edit and queue another.
    if (filling_ || item->column() != 2) return;
    // An accepted edit returns an empty string, which also clears the message of an earlier
    // refusal.
    error->setText(properties_.set(table_->item(item->row(), 0)->text(), item->text()));
    // Queued, so the cells are rewritten only after the table has finished handling this change.
    QMetaObject::invokeMethod(this, &AmbientDialog::fill, Qt::QueuedConnection);
  });
  fill();
  resize(480, 440);
}

void AmbientDialog::fill() {
  filling_ = true;
  const auto& entries = properties_.entries();
  table_->setRowCount(static_cast<int>(entries.size()));
  for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
    const auto& entry = entries[static_cast<size_t>(row)];
    auto cell = [&](int column, const QString& text, bool editable) {
      QTableWidgetItem* item = table_->item(row, column);
      // Cells are created on the first fill and reused afterwards; the table owns them.
      if (!item) table_->setItem(row, column, item = new QTableWidgetItem);
      item->setText(text);
      item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                              : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    };
    cell(0, entry.name, false);
    cell(1, entry.type, false);
    cell(2, entry.id == DISPID_AMBIENT_DISPLAYNAME ? QString("(the control's name)") : entry.value,
         entry.settable);
  }
  table_->resizeColumnToContents(0);
  filling_ = false;
}

}  // namespace ostrel::workbench
