// The workbench's window: the toolbox of registered controls, the form, the property grid,
// the invoke panel, the library's resources and the log. The form is a document: it has a
// file, a modified mark, and is never thrown away unasked.
#pragma once

#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ambient_properties.h"
#include "control_classes.h"
#include "form_view.h"
#include "invoke_panel.h"
#include "loop_bridge.h"
#include "member_gate.h"
#include "placed_control.h"
#include "property_grid.h"
#include "session_log.h"

namespace ostrel::workbench {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // A form holds at most this many controls; a larger file is refused before any is made.
  static constexpr size_t kMostBlocks = 1000;
  // Quitting waits this long at most for the controls' armed timers, as the shell host does.
  static constexpr int kTimerWaitMs = 10000;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // How a failure of the workbench's own (a library that cannot be loaded, a form file that
  // cannot be read) reaches the user: a warning box, unless a test puts in its own.
  std::function<void(const QString& message)> report_error;
  // How the control's modal message box is shown: a real modal dialog captioned as the control
  // asks, with its text and one OK button.
  PlacedControl::MessagePresenter present_message;
  // Asks whether to save the form's changes: Save, Discard or Cancel (a box, or a test's
  // answer).
  std::function<QMessageBox::StandardButton(const QString& question)> ask_unsaved;
  // Asks for the file to save the form as; empty when the user cancels.
  std::function<QString()> ask_save_path;

  // Reads the registry into the toolbox again.
  void refresh_toolbox();
  const std::vector<ControlClass>& toolbox_classes() const { return classes_; }

  // Places a new control of the class; nullptr (after reporting why) when it cannot be made.
  PlacedControl* insert(const ControlClass& klass);
  // Places a control of the registered class named by its ProgID or its class identifier, as
  // typed; nullptr (after reporting why) when no registered control has that name.
  PlacedControl* insert_named(const QString& typed);

  // Design mode (false) or run mode (true); the ambient UserMode follows.
  void set_run_mode(bool run);
  bool run_mode() const { return form_->run_mode(); }
  AmbientProperties& ambient() { return ambient_; }
  // The list of the form's controls, which selects a control in either mode.
  QComboBox* control_list() const { return control_list_; }
  QLineEdit* insert_by_name() const { return insert_name_; }
  // Removes the control unless a member runs.
  bool remove(PlacedControl* control);
  void clear_form();

  // The document: each asks about unsaved changes first and returns false when the user
  // cancelled or it failed (after reporting why).
  bool new_form();
  bool open_form_asking(const QString& path);
  // Saves in place, or asks for a name when the form has none.
  bool save();
  // Saves under `path`, with ".frm" added to a name that ends in neither .frm nor .bag.
  bool save_as(QString path);
  const QString& file_path() const { return file_path_; }
  bool modified() const { return isWindowModified(); }
  QStringList recent_files() const;

  // Each returns false after reporting why.
  bool open_form(const QString& path);
  bool save_form(const QString& path);
  bool save_log(const QString& path);
  bool save_script(const QString& path);
  bool register_library(const QString& path, bool unregister);

  // The window as a picture, as --screenshot writes it.
  QImage screenshot();

  const std::vector<PlacedControl*>& controls() const { return controls_; }
  PlacedControl* control_named(const QString& name) const;
  bool any_busy() const { return gate_->busy(); }
  // Whether a control's timer is armed or a task is posted on the thread's loop.
  static bool timers_armed();
  // Runs Qt's loop (and so the controls' timers) until no timer is armed, at most `limit_ms`;
  // true when it became idle.
  bool wait_for_timers(int limit_ms);

  FormView* form() const { return form_; }
  QScrollArea* form_scroll() const { return scroll_; }
  PropertyGrid* grid() const { return grid_; }
  InvokePanel* invoke_panel() const { return invoke_; }
  SessionLog* log() const { return log_; }
  LoopBridge* loop() const { return loop_; }
  MemberGate* gate() const { return gate_; }
  QPlainTextEdit* log_view() const { return log_view_; }
  QComboBox* log_control_filter() const { return log_control_; }
  QComboBox* log_kind_filter() const { return log_kind_; }
  QPlainTextEdit* resources_view() const { return resources_; }
  QTreeWidget* toolbox() const { return toolbox_; }
  QString status_text() const { return status_->text(); }
  QDockWidget* dock(const char* name) const { return findChild<QDockWidget*>(name); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_menus();
  QWidget* build_toolbox();
  QWidget* build_log();
  void selection_changed(PlacedControl* control);
  void show_resources(const ControlClass* klass);
  void resize_requested(PlacedControl* control, QSize pixels);
  void control_moved(PlacedControl* control);
  QString edit_place(PlacedControl* control, const QString& row, const QString& value);
  void gate_changed();
  void apply_lock();
  void member_pumped();
  void timer_fired(quint64 timer);
  QString next_name(const ControlClass& klass) const;
  // At `at`, or at the next free place of the form.
  PlacedControl* place(const ControlClass& klass, const QString& name,
                       std::optional<QPoint> at = std::nullopt);
  const ControlClass* selected_class() const;
  void append_to_log_view(const LogEntry& entry);
  bool shown_in_log(const LogEntry& entry) const;
  void refill_log_view();
  void set_modified(bool modified);
  void set_file(const QString& path);
  void remember_recent(const QString& path);
  void fill_recent_menu();
  bool keep_changes();  // true when the form's changes are saved or may go
  void scroll_to(PlacedControl* control);
  void update_status();
  void fill_control_list();

  LoopBridge* loop_;
  SessionLog* log_;
  MemberGate* gate_;
  std::vector<ControlClass> classes_;
  std::vector<PlacedControl*> controls_;
  QTreeWidget* toolbox_;
  FormView* form_;
  QScrollArea* scroll_;
  PropertyGrid* grid_;
  InvokePanel* invoke_;
  QPlainTextEdit* resources_;
  QPlainTextEdit* log_view_;
  QComboBox* log_control_;
  QComboBox* log_kind_;
  QTabWidget* tabs_;
  QLabel* status_;
  QComboBox* control_list_;
  QLineEdit* insert_name_;
  QAction* run_mode_action_ = nullptr;
  AmbientProperties ambient_;
  QMenu* recent_menu_ = nullptr;
  QString file_path_;
  bool opening_ = false;             // a form being read marks nothing modified
  bool lock_pending_ = false;        // the panels follow the gate once the event loop runs
  std::vector<QAction*> idle_only_;  // actions disabled while a member runs
  QElapsedTimer running_for_;        // how long the running member has run
  QElapsedTimer since_pump_note_;    // a pumping member is noted in the log once a second
};

}  // namespace ostrel::workbench
