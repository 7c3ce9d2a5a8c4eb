/*
 * Builds the main window and keeps the form, toolbox, property grid, invoke panel, resource text
 * and log in step with each other. controls_ owns the placed controls: place() adds one, remove()
 * takes it out and deletes it. A running member may pump events and so re-enter this code, which
 * is why inserting, removing, opening and editing refuse while any_busy(). opening_ silences the
 * modified mark and the deletion notes while a form is replaced. When the member gate changes,
 * apply_lock follows on a later turn of the event loop and enables or disables the window's parts.
 */
#include "main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "failure_text.h"
#include "files/bag_blocks.h"
#include "files/file_io.h"
#include "library_resources.h"
#include "ostrel/forms/loop.h"
#include "output/text.h"

namespace ostrel::workbench {
namespace {

// Pixels, used both as the gap between controls that open_form lays out and as the space kept
// around a control scrolled into view.
constexpr int kMargin = 16;
constexpr int kRecentFiles = 8;
const char kRecentKey[] = "recentFiles";
const char kTitle[] = "Ostrel Workbench";

// QSettings cannot be copied; returning it by value works because the object is built directly in
// the caller. Each call opens the same per-user INI file.
QSettings settings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "ostrel-workbench");
}

std::string twips_text(QPoint pixels) {
  return std::to_string(std::lround(pixels.x() * kTwipsPerPixel)) + ", " +
         std::to_string(std::lround(pixels.y() * kTwipsPerPixel)) + " twips";
}

// Encodes the path as the platform's file functions expect it, for the helpers that take a
// std::string.
std::string local_path(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// A value that is neither an integer nor a double counts as 0. Clamping happens before the cast,
// so a huge number in a form file cannot overflow the int: negatives become 0 and anything too far
// becomes kFarthest.
int place_in_pixels(const hostkit::BagValue& value) {
  double twips = 0;
  if (auto* n = std::get_if<int32_t>(&value)) twips = *n;
  if (auto* d = std::get_if<double>(&value)) twips = *d;
  return static_cast<int>(
      std::clamp(std::round(twips / kTwipsPerPixel), 0.0, double{FormView::kFarthest}));
}

void show_message_box(const QString& caption, const QString& prompt) {
  QMessageBox box(QMessageBox::NoIcon, caption, prompt, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      loop_(new LoopBridge(this)),
      log_(new SessionLog(this)),
      gate_(new MemberGate(this)),
      toolbox_(new QTreeWidget),
      form_(new FormView),
      scroll_(new QScrollArea),
      grid_(new PropertyGrid),
      invoke_(new InvokePanel),
      resources_(new QPlainTextEdit),
      log_view_(new QPlainTextEdit),
      log_control_(new QComboBox),
      log_kind_(new QComboBox),
      tabs_(new QTabWidget),
      status_(new QLabel),
      control_list_(new QComboBox),
      insert_name_(new QLineEdit) {
  // The dialogs are held in replaceable functions so that a run without a user can answer for
  // itself; main() swaps in its own for unattended runs. Code in this class should go through them
  // rather than open such a box directly.
  report_error = [this](const QString& message) { QMessageBox::warning(this, kTitle, message); };
  present_message = show_message_box;
  ask_unsaved = [this](const QString& question) {
    return QMessageBox::question(this, kTitle, question,
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                 QMessageBox::Save);
  };
  ask_save_path = [this] {
    return QFileDialog::getSaveFileName(this, "Save the form", file_path_,
                                        "Forms (*.frm *.bag);;All files (*)");
  };
  set_file({});

  // The form grows to hold its controls; the scroll area shows the part that fits.
  form_->setMinimumSize(400, 300);
  scroll_->setWidget(form_);
  scroll_->setWidgetResizable(true);
  scroll_->setMinimumWidth(200);
  auto* middle = new QWidget;
  auto* middle_layout = new QVBoxLayout(middle);
  middle_layout->setContentsMargins(0, 0, 0, 0);
  control_list_->setToolTip("The form's controls; selects one in either mode");
  middle_layout->addWidget(control_list_);
  middle_layout->addWidget(scroll_, 1);
  setCentralWidget(middle);
  // activated is emitted for a choice by the user, not for setCurrentIndex, so refilling the list
  // or following the selection does not come back here.
  connect(control_list_, &QComboBox::activated, this, [this](int index) {
    const QString name = control_list_->itemData(index).toString();
    if (PlacedControl* control = control_named(name)) {
      form_->select(control);
      scroll_to(control);
    }
  });

  resources_->setReadOnly(true);
  resources_->setLineWrapMode(QPlainTextEdit::NoWrap);
  resources_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  tabs_->addTab(grid_, "Properties");
  tabs_->addTab(invoke_, "Invoke");
  tabs_->addTab(resources_, "Resources");
  tabs_->setMinimumWidth(180);
  auto* right = new QDockWidget("Control", this);
  // resizeEvent passes "control" and "toolbox" to dock(), so these object names must stay in step
  // with it.
  right->setObjectName("control");
  right->setWidget(tabs_);
  right->setFeatures(QDockWidget::NoDockWidgetFeatures);
  addDockWidget(Qt::RightDockWidgetArea, right);

  auto* left = new QDockWidget("Toolbox", this);
  left->setObjectName("toolbox");
  left->setWidget(build_toolbox());
  left->widget()->setMinimumWidth(140);
  left->setFeatures(QDockWidget::NoDockWidgetFeatures);
  addDockWidget(Qt::LeftDockWidgetArea, left);

  auto* bottom = new QDockWidget("Log", this);
  bottom->setObjectName("log");
  bottom->setWidget(build_log());
  bottom->setFeatures(QDockWidget::NoDockWidgetFeatures);
  addDockWidget(Qt::BottomDockWidgetArea, bottom);

  resizeDocks({left, right}, {300, 440}, Qt::Horizontal);
  resizeDocks({bottom}, {170}, Qt::Vertical);
  statusBar()->addWidget(status_, 1);
  build_menus();

  // The modified mark is taken from the log: a put step without a failure sets it. Method calls,
  // change entries and notes do not.
  connect(log_, &SessionLog::added, this, [this](const LogEntry& entry) {
    append_to_log_view(entry);
    if (entry.kind == LogEntry::Kind::kStep && entry.step &&
        entry.step->kind == hostkit::Step::Kind::kPut && !entry.failure)
      set_modified(true);
  });
  connect(log_, &SessionLog::cleared, this, &MainWindow::refill_log_view);
  connect(loop_, &LoopBridge::pumped, this, &MainWindow::member_pumped);
  connect(loop_, &LoopBridge::timer_fired, this, &MainWindow::timer_fired);
  connect(gate_, &MemberGate::changed, this, &MainWindow::gate_changed);
  connect(form_, &FormView::selection_changed, this, &MainWindow::selection_changed);
  connect(form_, &FormView::delete_requested, this, [this](PlacedControl* c) { remove(c); });
  connect(form_, &FormView::resize_requested, this, &MainWindow::resize_requested);
  connect(form_, &FormView::control_moved, this, &MainWindow::control_moved);
  // An empty string means the edit was accepted; any other text is the reason it was refused.
  grid_->edit_place = [this](PlacedControl* control, const QString& row, const QString& value) {
    return edit_place(control, row, value);
  };
  // The toolbox comes first, because with no control selected the resources shown are those of the
  // toolbox's current class.
  refresh_toolbox();
  selection_changed(nullptr);
  update_status();
}

QWidget* MainWindow::build_log() {
  log_view_->setReadOnly(true);
  log_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Past this many lines the view drops its oldest ones. Saving the log goes through log_ and does
  // not depend on what the view still holds.
  log_view_->setMaximumBlockCount(100000);
  // The empty name here and the -1 below are the "no filter" values that shown_in_log tests for.
  log_control_->addItem("All controls", QString());
  log_kind_->addItem("All kinds", -1);
  for (auto kind : {LogEntry::Kind::kStep, LogEntry::Kind::kChange, LogEntry::Kind::kMessage,
                    LogEntry::Kind::kNote})
    log_kind_->addItem(QString(kind_name(kind)) + "s", static_cast<int>(kind));
  auto* clear = new QPushButton("Clear");
  auto* copy = new QPushButton("Copy all");
  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel("Show"));
  filters->addWidget(log_control_);
  filters->addWidget(log_kind_);
  filters->addStretch(1);
  filters->addWidget(clear);
  filters->addWidget(copy);
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(filters);
  layout->addWidget(log_view_, 1);
  // Connected after the fixed entries are added, since the first entry of a combo box changes its
  // current index and would start a refill.
  connect(log_control_, &QComboBox::currentIndexChanged, this, &MainWindow::refill_log_view);
  connect(log_kind_, &QComboBox::currentIndexChanged, this, &MainWindow::refill_log_view);
  connect(clear, &QPushButton::clicked, this, [this] { log_->clear(); });
  connect(copy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(log_view_->toPlainText()); });
  return box;
}

MainWindow::~MainWindow() {
  // The controls go before the loop bridge and the log they use.
  form_->select(nullptr);
  // Deleted directly rather than through remove(), which refuses while a member runs and writes a
  // note for each control.
  for (PlacedControl* control : controls_) delete control;
  controls_.clear();
}

QWidget* MainWindow::build_toolbox() {
  toolbox_->setColumnCount(4);
  toolbox_->setHeaderLabels({"Control", "CLSID", "Library", "Version"});
  toolbox_->setRootIsDecorated(false);
  toolbox_->setIconSize(QSize(16, 15));
  auto* insert_button = new QPushButton("Insert");
  auto* register_button = new QPushButton("Register…");
  auto* unregister_button = new QPushButton("Unregister…");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(insert_button);
  buttons->addWidget(register_button);
  buttons->addWidget(unregister_button);
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(toolbox_, 1);
  insert_name_->setPlaceholderText("ProgID or {CLSID}, Enter inserts");
  layout->addWidget(insert_name_);
  layout->addLayout(buttons);
  connect(insert_name_, &QLineEdit::returnPressed, this,
          [this] { insert_named(insert_name_->text().trimmed()); });
  auto insert_selected = [this] {
    if (const ControlClass* klass = selected_class()) insert(*klass);
  };
  connect(insert_button, &QPushButton::clicked, this, insert_selected);
  connect(toolbox_, &QTreeWidget::itemDoubleClicked, this, insert_selected);
  // The resource text follows the toolbox only while no control on the form is selected; otherwise
  // it belongs to that control's class.
  connect(toolbox_, &QTreeWidget::currentItemChanged, this, [this] {
    if (!form_->selected()) show_resources(selected_class());
  });
  auto pick_library = [this](bool unregister) {
    const QString path = QFileDialog::getOpenFileName(
        this, unregister ? "Unregister a library" : "Register a library", {},
        "Libraries (*.ocx *.so *.dll);;All files (*)");
    if (!path.isEmpty()) register_library(path, unregister);
  };
  // The connection keeps its own copy of pick_library, which is a local and ends with this method.
  connect(register_button, &QPushButton::clicked, this, [=] { pick_library(false); });
  connect(unregister_button, &QPushButton::clicked, this, [=] { pick_library(true); });
  return box;
}

void MainWindow::build_menus() {
  // Actions made here are also put in idle_only_, which apply_lock disables while a member runs.
  // An action that must stay usable meanwhile, such as saving the log, is added to the menu
  // directly.
  auto idle_action = [this](QMenu* menu, const QString& text, auto slot, QKeySequence keys = {}) {
    QAction* action = menu->addAction(text, this, slot);
    if (!keys.isEmpty()) action->setShortcut(keys);
    idle_only_.push_back(action);
    return action;
  };
  QMenu* file = menuBar()->addMenu("&File");
  idle_action(
      file, "&New form", [this] { new_form(); }, QKeySequence::New);
  idle_action(
      file, "&Open form…",
      [this] {
        // Asked before the file dialog, because open_form replaces the form without asking.
        if (!keep_changes()) return;
        const QString path = QFileDialog::getOpenFileName(this, "Open a form", {},
                                                          "Forms (*.frm *.bag);;All files (*)");
        if (!path.isEmpty()) open_form(path);
      },
      QKeySequence::Open);
  recent_menu_ = file->addMenu("Open &recent");
  fill_recent_menu();
  idle_action(
      file, "&Save form", [this] { save(); }, QKeySequence::Save);
  idle_action(
      file, "Save form &as…",
      [this] {
        const QString path = ask_save_path();
        if (!path.isEmpty()) save_as(path);
      },
      QKeySequence::SaveAs);
  file->addSeparator();
  file->addAction("Save log as &JSON lines…", this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Save the log", {},
                                                      "JSON lines (*.jsonl);;All files (*)");
    if (!path.isEmpty()) save_log(path);
  });
  file->addAction("Save steps as a s&cript…", this, [this] {
    // The control first: a dialog that ends in "select a control" wastes the user's choice.
    PlacedControl* control = form_->selected();
    // With a single control on the form there is nothing to choose, so it is used even when
    // unselected. save_script applies the same rule.
    if (!control && controls_.size() == 1) control = controls_.front();
    if (!control) {
      report_error("Select the control whose steps the script replays");
      return;
    }
    const QString path = QFileDialog::getSaveFileName(this, "Save the steps of " + control->name(),
                                                      {}, "Scripts (*.txt);;All files (*)");
    if (!path.isEmpty()) save_script(path);
  });
  file->addSeparator();
  // Quitting closes the window, so it passes through closeEvent and its checks.
  file->addAction("&Quit", this, [this] { close(); })->setShortcut(QKeySequence::Quit);
  QMenu* edit = menuBar()->addMenu("&Edit");
  idle_action(
      edit, "&Insert control",
      [this] {
        if (const ControlClass* klass = selected_class()) insert(*klass);
      },
      QKeySequence(Qt::CTRL | Qt::Key_I));
  idle_action(
      edit, "In&voke the selected member", [this] { invoke_->invoke_selected(); },
      QKeySequence(Qt::Key_F5));
  idle_action(edit, "&Delete control", [this] { remove(form_->selected()); });
  idle_action(edit, "&Refresh toolbox", [this] { refresh_toolbox(); });
  QMenu* view = menuBar()->addMenu("&View");
  // A checkable action has already flipped its mark when the slot runs, so isChecked() gives the
  // new mode, not the old one.
  run_mode_action_ = idle_action(
      view, "&Run mode", [this] { set_run_mode(run_mode_action_->isChecked()); },
      QKeySequence(Qt::CTRL | Qt::Key_R));
  run_mode_action_->setCheckable(true);
  view->addAction("&Ambient properties…", this, [this] {
    AmbientDialog dialog(ambient_, this);
    dialog.exec();
  });
}

void MainWindow::set_run_mode(bool run) {
  // setChecked does not emit triggered, so this keeps the menu right for a caller such as main()
  // without running the action's slot again.
  if (run_mode_action_) run_mode_action_->setChecked(run);
  ambient_.set_user_mode(run);
  form_->set_run_mode(run);
  log_->note({}, run ? "run mode" : "design mode");
  update_status();
}

PlacedControl* MainWindow::insert_named(const QString& typed) {
  // Reads the registry again, so a class registered since the last refresh can be named.
  refresh_toolbox();
  for (const ControlClass& klass : classes_) {
    const QString prog_id = QString::fromStdU16String(klass.prog_id);
    const QString clsid = QString::fromStdU16String(klass.clsid);
    // Accepts a ProgID or a class identifier, with or without its braces, in either case. The
    // empty test keeps an empty field from matching a class that has no ProgID.
    if (!typed.isEmpty() && (prog_id.compare(typed, Qt::CaseInsensitive) == 0 ||
                             clsid.compare(typed, Qt::CaseInsensitive) == 0 ||
                             clsid.compare("{" + typed + "}", Qt::CaseInsensitive) == 0)) {
      const ControlClass chosen = klass;  // the toolbox is read again by an insert's failure
      return insert(chosen);
    }
  }
  report_error("No registered control is named " + typed +
               "; type a ProgID such as Ostrel.Quorvane or a class identifier");
  return nullptr;
}

void MainWindow::fill_control_list() {
  // The selected name is taken before the list is cleared and looked up again afterwards. With
  // nothing selected the lookup gives -1, which leaves the box without a current entry.
  const QString current = form_->selected() ? form_->selected()->name() : QString();
  control_list_->clear();
  for (PlacedControl* control : controls_) {
    QString shown = control->name() + "  (" +
                    QString::fromStdU16String(control->control_class().display_name()) + ")";
    if (control->control_class().invisible_at_run_time()) shown += ", invisible at run time";
    control_list_->addItem(shown, control->name());
  }
  control_list_->setCurrentIndex(control_list_->findData(current));
}

// Replaces classes_, so a pointer from selected_class() or a reference into the list does not
// outlive this call. Callers that need a class across it take a copy.
void MainWindow::refresh_toolbox() {
  toolbox_->clear();
  try {
    classes_ = registered_controls();
  } catch (const std::runtime_error& e) {
    // A failed read leaves an empty toolbox rather than rows that no longer match the registry.
    classes_.clear();
    report_error(QString::fromStdString(std::string("Cannot read the registry: ") + e.what()));
  }
  for (size_t i = 0; i < classes_.size(); ++i) {
    const ControlClass& klass = classes_[i];
    auto* item = new QTreeWidgetItem(toolbox_);
    item->setText(0, QString::fromStdU16String(klass.display_name()));
    item->setText(1, QString::fromStdU16String(klass.clsid));
    item->setText(2, QString::fromStdString(klass.library));
    item->setText(3, QString::fromStdU16String(klass.version));
    // The row carries its index into classes_, which selected_class() uses to find the class
    // again.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    if (klass.toolbox_bitmap != 0) {
      try {
        item->setIcon(
            0,
            QIcon(QPixmap::fromImage(toolbox_bitmap(klass.toolbox_library, klass.toolbox_bitmap))));
      } catch (const std::runtime_error& e) {
        item->setToolTip(0, e.what());  // the class stays listed; inserting it says more
      }
    }
  }
  for (int column = 0; column < 4; ++column) toolbox_->resizeColumnToContents(column);
  // A current row lets Insert work at once and gives the resource text something to show.
  if (toolbox_->topLevelItemCount() > 0) toolbox_->setCurrentItem(toolbox_->topLevelItem(0));
}

// Null when no row is current or its index is out of range. The pointer leads into classes_ and
// holds until the next refresh.
const ControlClass* MainWindow::selected_class() const {
  QTreeWidgetItem* item = toolbox_->currentItem();
  if (!item) return nullptr;
  const int index = item->data(0, Qt::UserRole).toInt();
  return index >= 0 && static_cast<size_t>(index) < classes_.size() ? &classes_[index] : nullptr;
}

QString MainWindow::next_name(const ControlClass& klass) const {
  QString base = QString::fromStdU16String(klass.prog_id);
  base = base.mid(base.lastIndexOf('.') + 1);
  if (base.isEmpty() || !base[0].isLetter()) base = "Control";
  for (int n = 1;; ++n) {
    const QString name = base + QString::number(n);
    if (!control_named(name)) return name;
  }
}

// Case does not count, so quorvane1 finds Quorvane1 and next_name treats the two as the same name.
// Null when there is no such control.
PlacedControl* MainWindow::control_named(const QString& name) const {
  for (PlacedControl* control : controls_)
    if (control->name().compare(name, Qt::CaseInsensitive) == 0) return control;
  return nullptr;
}

bool MainWindow::timers_armed() {
  return OstrelLoopIsBusy() != 0;
}

// Makes the control and enters it in controls_ and the form, but does not initialise it: the
// caller follows with init_new() or load(). If that throws, the caller must take the control out
// with remove().
PlacedControl* MainWindow::place(const ControlClass& klass, const QString& name,
                                 std::optional<QPoint> at) {
  auto* control = new PlacedControl(
      klass, name, *log_, *loop_, *gate_,
      [this](const QString& caption, const QString& prompt) { present_message(caption, prompt); },
      [this](DISPID id, const QString& name, com::Variant& value) {
        return ambient_.answer(id, name, value);
      });
  // The place is found before the control joins the form. The viewport's width is passed so that a
  // new control can land where the user sees it.
  control->move_to(at ? *at
                      : form_->free_place(control->pixel_size(), scroll_->viewport()->width()));
  controls_.push_back(control);
  form_->add(control);
  return control;
}

PlacedControl* MainWindow::insert(const ControlClass& klass) {
  // A member that pumps lets clicks through, so an insert can arrive in the middle of a call.
  if (any_busy()) return nullptr;
  const QString name = next_name(klass);
  PlacedControl* control = nullptr;
  try {
    control = place(klass, name);
    control->init_new();
  } catch (const std::runtime_error& e) {
    // Null here means the constructor itself threw and nothing was added. Otherwise the control is
    // already on the form and must leave it again.
    if (control) remove(control);
    report_error(QString::fromStdString(e.what()));
    return nullptr;
  }
  log_->note(name, "inserted " + hostkit::utf16_to_utf8_display(klass.display_name()) + " at " +
                       twips_text(control->position()));
  set_modified(true);
  // Selected after init_new, so the grid and the invoke panel read a control that is ready.
  form_->select(control);
  scroll_to(control);
  update_status();
  return control;
}

// False means that nothing was removed: there was no control, or a member is running. On success
// the pointer is dead when this returns.
bool MainWindow::remove(PlacedControl* control) {
  if (!control || any_busy()) return false;
  // The form and the list let go of the control before it is deleted; the note still needs its
  // name, so the delete comes last.
  form_->remove(control);
  std::erase(controls_, control);
  if (!opening_) {
    log_->note(control->name(), "deleted");
    set_modified(true);
  }
  delete control;
  if (!opening_) update_status();  // a form cleared whole says so once, at its end
  return true;
}

void MainWindow::clear_form() {
  // This check must precede the loop: remove() refuses while a member runs, the list would not
  // shrink and the loop would not end.
  if (any_busy()) return;
  while (!controls_.empty()) remove(controls_.back());
}

// True tells the caller to go on: nothing was changed, the changes were discarded or they were
// saved. A failed save or a cancelled file dialog gives false, just as Cancel does, so the changes
// stay on the form.
bool MainWindow::keep_changes() {
  if (!isWindowModified()) return true;
  const QString name =
      file_path_.isEmpty() ? QString("Untitled") : QFileInfo(file_path_).fileName();
  switch (ask_unsaved("The form " + name + " has unsaved changes. Save them?")) {
    case QMessageBox::Save:
      return save();
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

bool MainWindow::new_form() {
  if (any_busy() || !keep_changes()) return false;
  // Set around the clearing so that the controls leave without a note each and without marking the
  // new form modified.
  opening_ = true;
  clear_form();
  opening_ = false;
  set_file({});
  log_->note({}, "new form");
  update_status();
  return true;
}

// The order matters: the question is not put while a member runs, and the form is not replaced
// until the user has agreed. Calling open_form directly skips the question, as main() does at
// start.
bool MainWindow::open_form_asking(const QString& path) {
  return !any_busy() && keep_changes() && open_form(path);
}

bool MainWindow::save() {
  if (file_path_.isEmpty()) {
    // A form without a file asks for a path first; an empty answer means the user cancelled, and
    // that counts as not saved.
    const QString path = ask_save_path();
    return !path.isEmpty() && save_as(path);
  }
  return save_form(file_path_);
}

bool MainWindow::save_as(QString path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Any other suffix is kept and .frm follows it: notes.txt becomes notes.txt.frm, while FORM.BAG
  // stays as it is.
  if (suffix != "frm" && suffix != "bag") path += ".frm";
  return save_form(path);
}

void MainWindow::set_modified(bool modified) {
  // Loading a form puts values into controls, which must not count as the user's changes.
  if (opening_) return;
  setWindowModified(modified);
}

void MainWindow::set_file(const QString& path) {
  file_path_ = path;
  setWindowFilePath(path);
  // Qt shows an asterisk in place of [*] while the window is marked modified. The mark is cleared
  // below, so call this once the form and the file agree.
  setWindowTitle((path.isEmpty() ? QString("Untitled") : QFileInfo(path).fileName()) + "[*] — " +
                 kTitle);
  setWindowModified(false);
}

QStringList MainWindow::recent_files() const {
  return settings().value(kRecentKey).toStringList();
}

void MainWindow::remember_recent(const QString& path) {
  QStringList files = recent_files();
  // Made absolute so that a relative and a full path to one file share an entry. Removing and then
  // prepending moves a known file to the front; with eight already listed, a new one pushes out
  // the last.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  files.removeAll(absolute);
  files.prepend(absolute);
  while (files.size() > kRecentFiles) files.removeLast();
  settings().setValue(kRecentKey, files);
  fill_recent_menu();
}

void MainWindow::fill_recent_menu() {
  // Does nothing until build_menus has made the submenu.
  if (!recent_menu_) return;
  recent_menu_->clear();
  const QStringList files = recent_files();
  for (const QString& path : files)
    recent_menu_->addAction(path, this, [this, path] { open_form_asking(path); });
  recent_menu_->setEnabled(!files.isEmpty());
}

void MainWindow::selection_changed(PlacedControl* control) {
  // Index -1 clears the box when nothing is selected. Both panels accept a null control and empty
  // themselves.
  control_list_->setCurrentIndex(control ? control_list_->findData(control->name()) : -1);
  grid_->show_control(control);
  invoke_->show_control(control);
  show_resources(control ? &control->control_class() : selected_class());
}

// The two parts are read separately, so a library without a readable type library can still show
// its version record. The error takes the place of the part that failed.
void MainWindow::show_resources(const ControlClass* klass) {
  if (!klass) {
    resources_->clear();
    return;
  }
  std::string text;
  try {
    text += type_library_text(klass->library);
  } catch (const std::runtime_error& e) {
    text += std::string(e.what()) + "\n";
  }
  text += "\nVersion record (VERSION 1):\n";
  try {
    text += version_record_text(klass->library);
  } catch (const std::runtime_error& e) {
    text += std::string(e.what()) + "\n";
  }
  resources_->setPlainText(QString::fromStdString(text));
}

void MainWindow::resize_requested(PlacedControl* control, QSize pixels) {
  if (!control || any_busy()) return;
  log_->note(control->name(), "sized to " + std::to_string(pixels.width()) + " by " +
                                  std::to_string(pixels.height()) + " pixels");
  // A refusal is reported but does not end the method; the size the control really holds is read
  // and logged either way.
  if (auto failure = control->set_extent_pixels(pixels))
    report_error(control->name() + " refused its new size: " + describe_failure(*failure));
  // Read back from the control, since it need not hold exactly the size that was asked for.
  const QSize held = control->pixel_size();
  log_->note(control->name(), "extent " + std::to_string(std::lround(control->width_twips())) +
                                  " by " + std::to_string(std::lround(control->height_twips())) +
                                  " twips (" + std::to_string(held.width()) + " by " +
                                  std::to_string(held.height()) + " pixels)");
  set_modified(true);
  form_->update();
}

// Runs after the control already has its new place, whether it was moved on the form or through
// the grid.
void MainWindow::control_moved(PlacedControl* control) {
  log_->note(control->name(), "moved to " + twips_text(control->position()));
  set_modified(true);
  scroll_to(control);
}

void MainWindow::scroll_to(PlacedControl* control) {
  const QRect box = FormView::frame(*control);
  // The bottom right corner goes first and the top left last, so for a control larger than the
  // viewport it is the top left that ends up in view.
  scroll_->ensureVisible(box.right(), box.bottom(), kMargin, kMargin);
  scroll_->ensureVisible(box.left(), box.top(), kMargin, kMargin);
}

// The form's own rows of the grid: the name the form and --name know the control by, and its
// place and size in twips.
QString MainWindow::edit_place(PlacedControl* control, const QString& row, const QString& value) {
  if (any_busy()) return gate_->reason();
  if (row == "Name") {
    // One letter and up to 39 more characters make the limit of 40. Being static, the pattern is
    // compiled once.
    static const QRegularExpression identifier("^[A-Za-z][A-Za-z0-9_]{0,39}$");
    if (value == control->name()) return {};
    if (!identifier.match(value).hasMatch())
      return "a name is a letter and then letters, digits or _ (at most 40)";
    // Finding the control itself is no clash, which allows a change of case alone, from Quorvane1
    // to quorvane1.
    if (PlacedControl* other = control_named(value); other && other != control)
      return "another control on the form is named " + other->name();
    const QString old = control->name();
    control->rename(value);
    log_->note(value, "renamed from " + old.toStdString());
    // The list must hold the new name before selection_changed looks the control up in it by name.
    fill_control_list();
    set_modified(true);
    selection_changed(control);
    return {};
  }
  bool number = false;
  const double twips = value.toDouble(&number);
  // The upper bound is kFarthest pixels expressed in twips, the same limit that place_in_pixels
  // applies to a form file. Here the value is refused rather than clamped.
  if (!number || twips < 0 || twips > FormView::kFarthest * kTwipsPerPixel)
    return "a number of twips from 0 to " + QString::number(FormView::kFarthest * kTwipsPerPixel);
  // Places are kept in whole pixels, so the grid may show another number than was typed. If a
  // pixel is 15 twips, 100 twips is 6.67 pixels, becomes 7 and reads back as 105.
  const int pixels = static_cast<int>(std::lround(twips / kTwipsPerPixel));
  if (row == "Left" || row == "Top") {
    QPoint at = control->position();
    (row == "Left" ? at.rx() : at.ry()) = pixels;
    control->move_to(at);
    control_moved(control);
    return {};
  }
  // Starts from the current size so that the other dimension is kept. Any row other than Name,
  // Left, Top and Width is taken as the height.
  QSize size = control->pixel_size();
  (row == "Width" ? size.rwidth() : size.rheight()) = pixels;
  resize_requested(control, size);
  return {};
}

// The gate opens and closes inside a member's own call; the panels follow once the event loop
// runs (at once for a member that pumps), never from inside an editor's commit.
void MainWindow::gate_changed() {
  // running_for_ times the current member for the notes of member_pumped. Clearing
  // since_pump_note_ at the end lets the next long member have its first note at once.
  if (gate_->busy()) {
    running_for_.start();
  } else {
    running_for_.invalidate();
    since_pump_note_.invalidate();
  }
  // However often the gate changes before the loop turns, one apply_lock is queued; it reads the
  // state as it is then, so the last change wins.
  if (lock_pending_) return;
  lock_pending_ = true;
  QTimer::singleShot(0, this, &MainWindow::apply_lock);
}

void MainWindow::apply_lock() {
  // Cleared first, so a gate change during the work below queues a new pass instead of being lost.
  lock_pending_ = false;
  const bool busy = any_busy();
  for (QAction* action : idle_only_) action->setEnabled(!busy);
  // The parent is the box from build_toolbox, so the name field and the three buttons are disabled
  // along with the list.
  toolbox_->parentWidget()->setEnabled(!busy);
  grid_->setEnabled(!busy);
  invoke_->set_locked(busy);
  if (!busy) grid_->refresh();  // what the member changed
  update_status();
}

void MainWindow::update_status() {
  // Refilled here too, so callers that add or remove controls need no separate call to keep the
  // list right.
  fill_control_list();
  if (any_busy()) {
    status_->setText(gate_->reason() + "; the window stays live meanwhile");
    return;
  }
  const QString count = QString::number(controls_.size()) +
                        (controls_.size() == 1 ? " control" : " controls") + " on the form";
  const QString mode = run_mode() ? "run mode; " : "design mode; ";
  status_->setText(mode + (timers_armed() ? count + "; a control's timer is armed" : count));
}

// A member that pumps may run for long (a tree clear); the log shows that it is alive and for
// how long it has run.
void MainWindow::member_pumped() {
  // At most one note a second, however often the member pumps. The timer is invalid before the
  // first note, so that one is not held back.
  if (since_pump_note_.isValid() && since_pump_note_.elapsed() < 1000) return;
  if (!gate_->busy() || !running_for_.isValid()) return;
  // The first busy control found gets the note, and the loop ends there.
  for (PlacedControl* control : controls_) {
    if (!control->busy()) continue;
    const double seconds = static_cast<double>(running_for_.elapsed()) / 1000.0;
    log_->note(control->name(), hostkit::utf16_to_utf8_display(control->running()) +
                                    " running for " +
                                    QString::number(seconds, 'f', 1).toStdString() +
                                    " s; the window's events go on");
    since_pump_note_.start();
    return;
  }
}

void MainWindow::timer_fired(quint64 timer) {
  for (PlacedControl* control : controls_) {
    // A timer that belongs to none of the controls leaves no note, but the status line is still
    // brought up to date.
    if (!control->owns_timer(timer)) continue;
    log_->note(control->name(), "timer fired");
    break;
  }
  update_status();
}

bool MainWindow::shown_in_log(const LogEntry& entry) const {
  const QString control = log_control_->currentData().toString();
  const int kind = log_kind_->currentData().toInt();
  // Both filters must let an entry through. The control is compared by the name it had when the
  // entry was logged.
  if (!control.isEmpty() && entry.control != control) return false;
  return kind < 0 || kind == static_cast<int>(entry.kind);
}

void MainWindow::append_to_log_view(const LogEntry& entry) {
  const QString who = entry.control.isEmpty() ? QString("workbench") : entry.control;
  // A control enters the filter list with its first entry and stays there after it is deleted, so
  // its history can still be picked out. This runs before the filter test, so hidden entries add
  // their control too.
  if (!who.isEmpty() && log_control_->findData(entry.control) < 0 && !entry.control.isEmpty())
    log_control_->addItem(entry.control, entry.control);
  if (!shown_in_log(entry)) return;
  const QString time = entry.time.toLocalTime().toString("HH:mm:ss.zzz");
  QString line = time + "  " + who + "  " + QString::fromStdString(entry.text);
  if (entry.ms) line += QString("  (%1 ms)").arg(*entry.ms);
  log_view_->appendPlainText(line);
}

// Replays every entry through append_to_log_view, so a refill and a live entry pass the same
// filters and look alike.
void MainWindow::refill_log_view() {
  log_view_->clear();
  for (const LogEntry& entry : log_->entries()) append_to_log_view(entry);
}

bool MainWindow::open_form(const QString& path) {
  // Reading, the count and the registration are checked while the old form is still in place, so a
  // failure there changes nothing on it. From clear_form on, the old form is gone.
  if (any_busy()) return false;
  std::vector<hostkit::BagFile> blocks;
  try {
    blocks = hostkit::parse_bag_blocks(
        hostkit::read_whole_file(local_path(path), hostkit::kFormFileLimit));
  } catch (const hostkit::BagFileError& e) {
    report_error(QString("%1:%2: %3; nothing was opened").arg(path).arg(e.line()).arg(e.what()));
    return false;
  } catch (const std::runtime_error& e) {
    report_error(QString::fromStdString(e.what()));
    return false;
  }
  // Checked before any control is made: every control costs a library's worth of work.
  if (blocks.size() > kMostBlocks) {
    report_error(QString("Cannot open %1: it holds %2 blocks, more than the %3 controls a form "
                         "holds; nothing was opened")
                     .arg(path)
                     .arg(blocks.size())
                     .arg(kMostBlocks));
    return false;
  }
  refresh_toolbox();
  // Blocks carry no class of their own here: every block becomes a control of this one class, so
  // without it the form cannot be opened.
  const auto klass = std::find_if(classes_.begin(), classes_.end(), [](const ControlClass& c) {
    return c.prog_id == u"Ostrel.Quorvane";
  });
  if (klass == classes_.end()) {
    report_error("Cannot open " + path + ": Ostrel.Quorvane is not registered");
    return false;
  }
  // Stays set until all blocks are loaded; both ways out of the loop must reset it, or later edits
  // would no longer mark the form modified.
  opening_ = true;
  clear_form();
  // A copy, so the loop does not depend on an iterator into classes_, which a refresh of the
  // toolbox replaces.
  const ControlClass chosen = *klass;
  // A block without Left and Top goes after the one before it, row by row.
  QPoint next(kMargin, kMargin);
  // A form can be opened before the window is shown, when the viewport may still be very narrow;
  // the floor of 200 pixels keeps the row usable.
  const int row_width = std::max(scroll_->viewport()->width(), 200);
  for (hostkit::BagFile& block : blocks) {
    PlacedControl* control = nullptr;
    const QString name = QString::fromStdU16String(block.name);
    try {
      std::optional<QPoint> at;
      hostkit::BagFile own;
      own.name = block.name;
      for (hostkit::BagEntry& entry : block.entries) {
        // The entries are split in two: the place is used here, and everything else goes to the
        // control, which would otherwise meet keys that are not its own.
        if (!hostkit::is_container_key(entry.key)) {
          own.entries.push_back(std::move(entry));
          continue;
        }
        // A block that gives just one coordinate takes the other from the running place, so Left
        // alone keeps next's y.
        QPoint p = at.value_or(next);
        (hostkit::same_bag_name(entry.key, hostkit::kLeftKey) ? p.rx() : p.ry()) =
            place_in_pixels(entry.value);
        at = p;
      }
      control = place(chosen, name, at.value_or(next));
      // Only blocks without a place move the running one. With a row of 400 pixels and controls
      // 100 wide, they stand at x 16, 132 and 248; the next x of 364 would reach 480 with its
      // margin, so a new row starts at 16. The width of the current control stands in for that of
      // the next.
      if (!at) {
        next.rx() += control->pixel_size().width() + kMargin;
        if (next.x() + control->pixel_size().width() + kMargin > row_width)
          next = QPoint(kMargin, next.y() + control->pixel_size().height() + kMargin);
      }
      // Keys that the control does not read are named in the log and do not stop the opening.
      for (const std::u16string& key : control->load(own))
        log_->note(name, "the form's key " + hostkit::utf16_to_utf8_display(key) +
                             " is none that " + name.toStdString() + " reads; it was ignored");
    } catch (const std::runtime_error& e) {
      // The failing control is taken out while opening_ still silences its note. Controls from
      // earlier blocks stay on the form, which loses its file name, so a later save asks for a
      // path instead of writing over the file that failed to open.
      if (control) remove(control);
      opening_ = false;
      update_status();
      set_file({});
      report_error(QString::fromStdString(e.what()));
      return false;
    }
  }
  opening_ = false;
  // Comes after the loading, so the form starts out unmodified under its new name.
  set_file(path);
  remember_recent(path);
  log_->note({}, "opened " + local_path(path));
  if (!controls_.empty()) {
    form_->select(controls_.front());
    scroll_to(controls_.front());
  }
  update_status();
  return true;
}

bool MainWindow::save_form(const QString& path) {
  std::vector<hostkit::BagFile> blocks;
  try {
    // Checks the target before the controls are asked for their state, so a path that cannot be
    // replaced is reported early.
    const auto target = hostkit::FileToReplace::check(local_path(path));
    for (PlacedControl* control : controls_) {
      hostkit::BagFile block = control->save();
      // These are the keys that open_form keeps from the control and uses as its place. They are
      // added to what the control itself saved.
      block.entries.push_back(
          {hostkit::kLeftKey, static_cast<int32_t>(control->position().x() * kTwipsPerPixel)});
      block.entries.push_back(
          {hostkit::kTopKey, static_cast<int32_t>(control->position().y() * kTwipsPerPixel)});
      blocks.push_back(std::move(block));
    }
    // All blocks are gathered and formatted before anything is written, so a control that fails to
    // save leaves the existing file as it was.
    target.replace(hostkit::format_bag_blocks(blocks));
  } catch (const std::runtime_error& e) {
    report_error("Cannot save the form to " + path + ": " + e.what() +
                 "; the file was not written");
    return false;
  }
  log_->note({}, "saved " + local_path(path));
  // Reached only after the write succeeded, so a failed save keeps the modified mark and the old
  // file name.
  set_file(path);
  remember_recent(path);
  return true;
}

bool MainWindow::save_log(const QString& path) {
  try {
    log_->save_json_lines(local_path(path));
  } catch (const std::runtime_error& e) {
    report_error("Cannot save the log to " + path + ": " + e.what());
    return false;
  }
  return true;
}

bool MainWindow::save_script(const QString& path) {
  PlacedControl* control = form_->selected();
  if (!control && controls_.size() == 1) control = controls_.front();
  if (!control) {
    report_error("Select the control whose steps the script replays");
    return false;
  }
  try {
    log_->save_script(control->name(), local_path(path));
  } catch (const std::runtime_error& e) {
    report_error("Cannot save the script to " + path + ": " + e.what() +
                 "; the file was not written");
    return false;
  }
  return true;
}

bool MainWindow::register_library(const QString& path, bool unregister) {
  try {
    // The qualifier is needed: the method of the same name hides the free function.
    workbench::register_library(local_path(path), unregister);
  } catch (const std::runtime_error& e) {
    report_error(QString::fromStdString(e.what()));
    return false;
  }
  log_->note({}, std::string(unregister ? "unregistered " : "registered ") + local_path(path));
  refresh_toolbox();
  return true;
}

QImage MainWindow::screenshot() {
  // Lets pending layout and paint events run, so the picture shows the window as it settles.
  QApplication::processEvents();
  return grab().toImage();
}

// True when no timer is armed any more, false when the limit passed or the user chose to quit.
// With nothing armed it returns at once, without a dialog or a note.
bool MainWindow::wait_for_timers(int limit_ms) {
  if (!timers_armed()) return true;
  QElapsedTimer waited;
  waited.start();
  QDialog dialog(this);
  dialog.setWindowTitle(kTitle);
  auto* text = new QLabel(
      "Waiting for a control's timer to finish its work (such as removing "
      "a cleared folder)…");
  auto* quit_now = new QPushButton("Quit now");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(text);
  layout->addWidget(quit_now, 0, Qt::AlignRight);
  connect(quit_now, &QPushButton::clicked, &dialog, &QDialog::reject);
  QTimer poll;
  // Looks every 20 ms whether the work is done. Captures by reference are sound because exec()
  // does not return before the dialog ends, and the locals outlive it.
  connect(&poll, &QTimer::timeout, &dialog, [&] {
    if (!timers_armed()) dialog.accept();
    if (waited.elapsed() >= limit_ms) dialog.reject();
  });
  poll.start(20);
  dialog.setModal(true);
  // exec() runs an event loop of its own, so the control timers carried on Qt's loop go on firing
  // while the user waits.
  const bool idle = dialog.exec() == QDialog::Accepted;
  log_->note(
      {}, idle ? "the timers finished after " + std::to_string(waited.elapsed()) + " ms"
               : "quit with a timer still armed after " + std::to_string(waited.elapsed()) + " ms");
  return idle;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A member that runs holds the control; the window goes once it has returned.
  if (any_busy() || !keep_changes()) {
    // Ignoring the event keeps the window open: a member is running, or the user cancelled or the
    // save failed.
    event->ignore();
    return;
  }
  // The controls' deferred work (the tick that removes a cleared folder) is done first.
  wait_for_timers(kTimerWaitMs);
  QMainWindow::closeEvent(event);
}

// The side panels give way before the form does: together they keep at most half the window.
void MainWindow::resizeEvent(QResizeEvent* event) {
  // The base class lays the docks out first, so the widths read below belong to the new size.
  QMainWindow::resizeEvent(event);
  QDockWidget* left = dock("toolbox");
  QDockWidget* right = dock("control");
  if (!left || !right) return;
  const int sides = left->width() + right->width();
  const int most = width() / 2 - 2 * kMargin;  // the separators and the scroll area's frame
  if (sides <= most || sides <= 0) return;
  // Shrinks both docks in proportion. At a window width of 1000, most is 468; docks of 300 and 440
  // take 740 and become 189 and 278. Integer division rounds down, so the sum does not pass the
  // limit.
  resizeDocks({left, right}, {left->width() * most / sides, right->width() * most / sides},
              Qt::Horizontal);
}

}  // namespace ostrel::workbench
