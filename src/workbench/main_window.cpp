/*
 * Joins the form, toolbox, panels and log into one window and owns the placed controls. insert and
 * open_form both create controls through place, and remove takes one off the form again. A
 * selection in the form feeds the property grid, the invoke panel and the resources text. A
 * running member can process Qt's events, so user input may arrive in the middle of a call; the
 * any_busy checks and the idle-only actions keep such input from changing the set of controls.
 * Failures end in report_error, which can be replaced, as can present_message.
 */
#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

#include "failure_text.h"
#include "files/bag_blocks.h"
#include "files/file_io.h"
#include "library_resources.h"
#include "output/text.h"

namespace ostrel::workbench {
namespace {

constexpr int kMargin = 16;

// Gives the path in the encoding of the file system, for the file functions that take a
// std::string.
std::string local_path(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Reads a stored coordinate in twips and rounds it to the nearest pixel. A value that is neither
// an integer nor a double counts as 0, and a negative one is raised to 0, so the control stays
// reachable.
int place_in_pixels(const host::BagValue& value) {
  double twips = 0;
  if (auto* n = std::get_if<int32_t>(&value)) twips = *n;
  if (auto* d = std::get_if<double>(&value)) twips = *d;
  return std::clamp(static_cast<int>(std::lround(twips / kTwipsPerPixel)), 0, 100000);
}

// The default for present_message. It returns only once the box is closed, and the rest of the
// application takes no input until then.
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
      toolbox_(new QTreeWidget),
      form_(new FormView),
      grid_(new PropertyGrid),
      invoke_(new InvokePanel),
      resources_(new QPlainTextEdit),
      log_view_(new QPlainTextEdit),
      tabs_(new QTabWidget),
      status_(new QLabel) {
  setWindowTitle("Ostrel Workbench");
  // This default has to be in place before refresh_toolbox runs below, which may already report an
  // error.
  report_error = [this](const QString& message) {
    QMessageBox::warning(this, "Ostrel Workbench", message);
  };
  present_message = show_message_box;

  auto* scroll = new QScrollArea;
  // The form grows with the scroll area but never below this size; in a smaller window scroll bars
  // appear.
  form_->setMinimumSize(400, 300);
  scroll->setWidget(form_);
  scroll->setWidgetResizable(true);
  setCentralWidget(scroll);

  resources_->setReadOnly(true);
  resources_->setLineWrapMode(QPlainTextEdit::NoWrap);
  resources_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  tabs_->addTab(grid_, "Properties");
  tabs_->addTab(invoke_, "Invoke");
  tabs_->addTab(resources_, "Resources");
  auto* right = new QDockWidget("Control", this);
  right->setObjectName("control");
  right->setWidget(tabs_);
  right->setFeatures(QDockWidget::NoDockWidgetFeatures);
  addDockWidget(Qt::RightDockWidgetArea, right);

  auto* left = new QDockWidget("Toolbox", this);
  left->setObjectName("toolbox");
  left->setWidget(build_toolbox());
  left->setFeatures(QDockWidget::NoDockWidgetFeatures);
  addDockWidget(Qt::LeftDockWidgetArea, left);

  log_view_->setReadOnly(true);
  log_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Beyond this many lines the view drops its oldest ones.
  log_view_->setMaximumBlockCount(100000);
  auto* bottom = new QDockWidget("Log", this);
  bottom->setObjectName("log");
  bottom->setWidget(log_view_);
  bottom->setFeatures(QDockWidget::NoDockWidgetFeatures);
  addDockWidget(Qt::BottomDockWidgetArea, bottom);

  resizeDocks({left, right}, {300, 440}, Qt::Horizontal);
  resizeDocks({bottom}, {170}, Qt::Vertical);
  statusBar()->addWidget(status_, 1);
  build_menus();

  connect(log_, &SessionLog::added, this, &MainWindow::append_to_log_view);
  connect(loop_, &LoopBridge::pumped, this, &MainWindow::member_pumped);
  connect(form_, &FormView::selection_changed, this, &MainWindow::selection_changed);
  connect(form_, &FormView::delete_requested, this, [this](PlacedControl* c) { remove(c); });
  connect(form_, &FormView::resize_requested, this, &MainWindow::resize_requested);
  refresh_toolbox();
  // No signal announces the initial state, so the panels are set by hand. This follows
  // refresh_toolbox, which makes a class current whose resources can be shown.
  selection_changed(nullptr);
}

// Deselecting makes the grid and the invoke panel let go of their control through
// selection_changed while it still exists.
MainWindow::~MainWindow() {
  // The controls go before the loop bridge and the log they use.
  form_->select(nullptr);
  // Deleted directly and not through remove, so closing the window logs no deletions.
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
  layout->addLayout(buttons);
  auto insert_selected = [this] {
    if (const ControlClass* klass = selected_class()) insert(*klass);
  };
  connect(insert_button, &QPushButton::clicked, this, insert_selected);
  connect(toolbox_, &QTreeWidget::itemDoubleClicked, this, insert_selected);
  connect(toolbox_, &QTreeWidget::currentItemChanged, this, [this] {
    // A control selected on the form has precedence: the resources follow the toolbox only while
    // nothing is selected.
    if (!form_->selected()) show_resources(selected_class());
  });
  auto pick_library = [this](bool unregister) {
    const QString path = QFileDialog::getOpenFileName(
        this, unregister ? "Unregister a library" : "Register a library", {},
        "Libraries (*.ocx *.so *.dll);;All files (*)");
    if (!path.isEmpty()) register_library(path, unregister);
  };
  // The lambda is captured by value, because the local one is gone when this function returns.
  connect(register_button, &QPushButton::clicked, this, [=] { pick_library(false); });
  connect(unregister_button, &QPushButton::clicked, this, [=] { pick_library(true); });
  return box;
}

void MainWindow::build_menus() {
  // Adds an action that busy_changed disables while a member runs. The two entries that save the
  // log and the script are added without it and stay usable meanwhile.
  auto idle_action = [this](QMenu* menu, const QString& text, auto slot, QKeySequence keys = {}) {
    QAction* action = menu->addAction(text, this, slot);
    if (!keys.isEmpty()) action->setShortcut(keys);
    idle_only_.push_back(action);
    return action;
  };
  QMenu* file = menuBar()->addMenu("&File");
  idle_action(
      file, "&New form", [this] { clear_form(); }, QKeySequence::New);
  idle_action(
      file, "&Open form…",
      [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Open a form", {},
                                                          "Forms (*.frm *.bag);;All files (*)");
        if (!path.isEmpty()) open_form(path);
      },
      QKeySequence::Open);
  idle_action(
      file, "&Save form…",
      [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Save the form", {},
                                                          "Forms (*.frm *.bag);;All files (*)");
        if (!path.isEmpty()) save_form(path);
      },
      QKeySequence::Save);
  file->addSeparator();
  file->addAction("Save log as &JSON lines…", this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Save the log", {},
                                                      "JSON lines (*.jsonl);;All files (*)");
    if (!path.isEmpty()) save_log(path);
  });
  file->addAction("Save steps as a s&cript…", this, [this] {
    const QString path = QFileDialog::getSaveFileName(
        this, "Save the steps of the selected control", {}, "Scripts (*.txt);;All files (*)");
    if (!path.isEmpty()) save_script(path);
  });
  file->addSeparator();
  idle_action(
      file, "&Quit", [this] { close(); }, QKeySequence::Quit);
  QMenu* edit = menuBar()->addMenu("&Edit");
  idle_action(edit, "&Delete control", [this] { remove(form_->selected()); });
  idle_action(edit, "&Refresh toolbox", [this] { refresh_toolbox(); });
}

void MainWindow::refresh_toolbox() {
  toolbox_->clear();
  try {
    classes_ = registered_controls();
  } catch (const std::runtime_error& e) {
    // The list is emptied on failure, so no class from an earlier reading is offered.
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
    // Each row carries its index into classes_, so the rows and the vector must be rebuilt
    // together.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    // An identifier of 0 means that the class names no toolbox bitmap.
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
  if (toolbox_->topLevelItemCount() > 0) toolbox_->setCurrentItem(toolbox_->topLevelItem(0));
}

// Null when no row is current. The pointer leads into classes_ and is invalid after the next
// refresh_toolbox.
const ControlClass* MainWindow::selected_class() const {
  QTreeWidgetItem* item = toolbox_->currentItem();
  if (!item) return nullptr;
  const int index = item->data(0, Qt::UserRole).toInt();
  return index >= 0 && static_cast<size_t>(index) < classes_.size() ? &classes_[index] : nullptr;
}

// Takes the part after the last dot and the lowest free number: "Ostrel.Quorvane" gives Quorvane1,
// or Quorvane2 if that is taken. A part that is empty or starts with no letter is replaced, so
// "Ostrel.Quorvane.1" gives Control1. Numbers of deleted controls are used again.
QString MainWindow::next_name(const ControlClass& klass) const {
  QString base = QString::fromStdU16String(klass.prog_id);
  base = base.mid(base.lastIndexOf('.') + 1);
  if (base.isEmpty() || !base[0].isLetter()) base = "Control";
  for (int n = 1;; ++n) {
    const QString name = base + QString::number(n);
    if (!control_named(name)) return name;
  }
}

// New controls line up along the top, to the right of all others: with one control at x 16 and 100
// pixels wide, the next goes to 132.
QPoint MainWindow::next_place() const {
  QPoint place(kMargin, kMargin);
  for (PlacedControl* control : controls_)
    place.setX(
        std::max(place.x(), control->position().x() + control->pixel_size().width() + kMargin));
  return place;
}

// Names are compared without regard to case, so next_name never offers one that differs from
// another only in case.
PlacedControl* MainWindow::control_named(const QString& name) const {
  for (PlacedControl* control : controls_)
    if (control->name().compare(name, Qt::CaseInsensitive) == 0) return control;
  return nullptr;
}

bool MainWindow::any_busy() const {
  return std::any_of(controls_.begin(), controls_.end(),
                     [](PlacedControl* control) { return control->busy(); });
}

// Creates a control and enters it in the window's list and the form. The caller must then
// initialize it with init_new or load, and remove it if that throws.
PlacedControl* MainWindow::place(const ControlClass& klass, const QString& name) {
  // The lambda looks up present_message at each call, so a replacement set later also reaches
  // controls that already exist.
  auto* control = new PlacedControl(
      klass, name, *log_, *loop_,
      [this](const QString& caption, const QString& prompt) { present_message(caption, prompt); });
  // Computed before the control joins the list, so its own size does not push it to the right.
  control->move_to(next_place());
  controls_.push_back(control);
  connect(control, &PlacedControl::busy_changed, this, &MainWindow::busy_changed);
  form_->add(control);
  return control;
}

PlacedControl* MainWindow::insert(const ControlClass& klass) {
  if (any_busy()) return nullptr;
  const QString name = next_name(klass);
  PlacedControl* control = nullptr;
  try {
    control = place(klass, name);
    control->init_new();
  } catch (const std::runtime_error& e) {
    // Null here means that place itself threw; otherwise the control is already listed and has to
    // be taken out again.
    if (control) remove(control);
    report_error(QString::fromStdString(e.what()));
    return nullptr;
  }
  log_->note(name, "inserted " + host::utf16_to_utf8_display(klass.display_name()));
  // Selected only after init_new has succeeded, as this makes the panels read the control.
  form_->select(control);
  return control;
}

// Returns false for null, as from the menu with nothing selected, and for a control whose member
// is running. The form goes first, since its deselection empties the panels; the log entry still
// needs the name, so the delete comes last.
bool MainWindow::remove(PlacedControl* control) {
  if (!control || control->busy()) return false;
  form_->remove(control);
  std::erase(controls_, control);
  log_->note(control->name(), "deleted");
  delete control;
  return true;
}

void MainWindow::clear_form() {
  // remove refuses a busy control, and the loop below would then never end.
  if (any_busy()) return;
  while (!controls_.empty()) remove(controls_.back());
}

void MainWindow::selection_changed(PlacedControl* control) {
  grid_->show_control(control);
  invoke_->show_control(control);
  // Without a selected control, the resources of the toolbox's current class are shown instead.
  show_resources(control ? &control->control_class() : selected_class());
}

void MainWindow::show_resources(const ControlClass* klass) {
  if (!klass) {
    resources_->clear();
    return;
  }
  // The two parts are read separately, so a library whose type library cannot be read still shows
  // its version record, with the error text in place of the missing part.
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
  if (!control || control->busy()) return;
  log_->note(control->name(), "sized to " + std::to_string(pixels.width()) + " by " +
                                  std::to_string(pixels.height()) + " pixels");
  if (auto failure = control->set_extent_pixels(pixels))
    report_error(control->name() + " refused its new size: " + describe_failure(*failure));
  // The control may settle on another size than the one asked for, so the extent is read back,
  // after a refusal too, and logged beside the request.
  const QSize held = control->pixel_size();
  log_->note(control->name(), "extent " + std::to_string(std::lround(control->width_twips())) +
                                  " by " + std::to_string(std::lround(control->height_twips())) +
                                  " twips (" + std::to_string(held.width()) + " by " +
                                  std::to_string(held.height()) + " pixels)");
  form_->update();
}

void MainWindow::busy_changed() {
  const bool busy = any_busy();
  // Makes the first pump of the next member log at once instead of waiting out the interval.
  if (!busy) since_pump_note_.invalidate();
  for (QAction* action : idle_only_) action->setEnabled(!busy);
  // The parent is the box that also holds the three buttons, so they are disabled together with
  // the list.
  toolbox_->parentWidget()->setEnabled(!busy);
  status_->setText(busy ? "A member is running; the window stays live meanwhile" : QString());
}

// A member that pumps may run for long (a tree clear); the log shows that it is alive.
void MainWindow::member_pumped() {
  // Limits the notes to about one a second: pumps at 0, 400 and 1100 ms log at 0 and 1100.
  if (since_pump_note_.isValid() && since_pump_note_.elapsed() < 1000) return;
  for (PlacedControl* control : controls_) {
    if (!control->busy()) continue;
    log_->note(control->name(), host::utf16_to_utf8_display(control->running()) +
                                    " running; the window's events go on (" +
                                    std::to_string(loop_->pumps()) + " pumps in all)");
    since_pump_note_.start();
    return;
  }
}

void MainWindow::append_to_log_view(const LogEntry& entry) {
  const QString time = entry.time.toLocalTime().toString("HH:mm:ss.zzz");
  // Entries without a control come from the window itself, such as opening or saving a form.
  const QString who = entry.control.isEmpty() ? QString("workbench") : entry.control;
  log_view_->appendPlainText(time + "  " + who + "  " + QString::fromStdString(entry.text));
}

// Replaces the form by the controls of a file. Parsing and the search for the class come before
// clear_form, so an unreadable file or an unregistered class leaves the present form as it was. If
// a later block fails, its control is removed and the ones loaded before it stay, though the
// result is false.
bool MainWindow::open_form(const QString& path) {
  if (any_busy()) return false;
  std::vector<host::BagFile> blocks;
  try {
    blocks = host::parse_bag_blocks(host::read_whole_file(local_path(path), host::kFormFileLimit));
  } catch (const host::BagFileError& e) {
    report_error(QString("%1:%2: %3; nothing was opened").arg(path).arg(e.line()).arg(e.what()));
    return false;
  } catch (const std::runtime_error& e) {
    report_error(QString::fromStdString(e.what()));
    return false;
  }
  // Reads the registry again, so a control registered since the last refresh is found.
  refresh_toolbox();
  const auto klass = std::find_if(classes_.begin(), classes_.end(), [](const ControlClass& c) {
    return c.prog_id == u"Ostrel.Quorvane";
  });
  if (klass == classes_.end()) {
    report_error("Cannot open " + path + ": Ostrel.Quorvane is not registered");
    return false;
  }
  clear_form();
  // A copy, because a refresh of the toolbox rebuilds classes_ and would leave the iterator
  // dangling.
  const ControlClass chosen = *klass;
  for (host::BagFile& block : blocks) {
    PlacedControl* control = nullptr;
    try {
      control = place(chosen, QString::fromStdU16String(block.name));
      std::optional<QPoint> at;
      host::BagFile own;
      own.name = block.name;
      for (host::BagEntry& entry : block.entries) {
        // Position entries belong to the container; the others are moved into a block of the
        // control's own, which is what load receives.
        if (!host::is_container_key(entry.key)) {
          own.entries.push_back(std::move(entry));
          continue;
        }
        // Starts from the place the control already has, so a block that gives only one coordinate
        // keeps the default for the other.
        QPoint p = at.value_or(control->position());
        (host::same_bag_name(entry.key, host::kLeftKey) ? p.rx() : p.ry()) =
            place_in_pixels(entry.value);
        at = p;
      }
      if (at) control->move_to(*at);
      control->load(own);
    } catch (const std::runtime_error& e) {
      if (control) remove(control);
      report_error(QString::fromStdString(e.what()));
      return false;
    }
  }
  log_->note({}, "opened " + local_path(path));
  if (!controls_.empty()) form_->select(controls_.front());
  return true;
}

bool MainWindow::save_form(const QString& path) {
  std::vector<host::BagFile> blocks;
  try {
    // The target is checked before any control is asked for its state, so a rejected path ends the
    // save early.
    const auto target = host::FileToReplace::check(local_path(path));
    for (PlacedControl* control : controls_) {
      host::BagFile block = control->save();
      // The position is added to the control's own entries, in twips cut to a whole number;
      // open_form takes it out again.
      block.entries.push_back(
          {host::kLeftKey, static_cast<int32_t>(control->position().x() * kTwipsPerPixel)});
      block.entries.push_back(
          {host::kTopKey, static_cast<int32_t>(control->position().y() * kTwipsPerPixel)});
      blocks.push_back(std::move(block));
    }
    // Written only once every control has delivered its block, so a control that fails leaves the
    // existing file untouched.
    target.replace(host::format_bag_blocks(blocks));
  } catch (const std::runtime_error& e) {
    report_error("Cannot save the form to " + path + ": " + e.what() +
                 "; the file was not written");
    return false;
  }
  log_->note({}, "saved " + local_path(path));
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
  // With nothing selected, a sole control is the obvious choice; with several, the user has to
  // pick one.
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
    // The qualifier is needed: the bare name would find this method and not the namespace's
    // function.
    workbench::register_library(local_path(path), unregister);
  } catch (const std::runtime_error& e) {
    report_error(QString::fromStdString(e.what()));
    return false;
  }
  log_->note({}, std::string(unregister ? "unregistered " : "registered ") + local_path(path));
  // The registry has changed, so the list is read again.
  refresh_toolbox();
  return true;
}

QImage MainWindow::screenshot() {
  // Lets pending layout and show events take effect before the window is grabbed.
  QApplication::processEvents();
  return grab().toImage();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A member that runs holds the control; the window goes once it has returned.
  if (any_busy()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace ostrel::workbench
