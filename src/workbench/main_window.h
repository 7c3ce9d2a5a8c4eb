// The workbench's window: the toolbox of registered controls, the form, the property grid,
// the invoke panel, the library's resources and the log.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "control_classes.h"
#include "form_view.h"
#include "invoke_panel.h"
#include "loop_bridge.h"
#include "placed_control.h"
#include "property_grid.h"
#include "session_log.h"

namespace ostrel::workbench {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // How a failure of the workbench's own (a library that cannot be loaded, a form file that
  // cannot be read) reaches the user: a warning box, unless a test puts in its own.
  std::function<void(const QString& message)> report_error;
  // How the control's modal message box is shown: a real modal dialog captioned as the control
  // asks, with its text and one OK button.
  PlacedControl::MessagePresenter present_message;

  // Reads the registry into the toolbox again.
  void refresh_toolbox();
  const std::vector<ControlClass>& toolbox_classes() const { return classes_; }

  // Places a new control of the class; nullptr (after reporting why) when it cannot be made.
  PlacedControl* insert(const ControlClass& klass);
  // Removes the control unless one of its members runs.
  bool remove(PlacedControl* control);
  void clear_form();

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
  bool any_busy() const;

  FormView* form() const { return form_; }
  PropertyGrid* grid() const { return grid_; }
  InvokePanel* invoke_panel() const { return invoke_; }
  SessionLog* log() const { return log_; }
  LoopBridge* loop() const { return loop_; }
  QPlainTextEdit* log_view() const { return log_view_; }
  QPlainTextEdit* resources_view() const { return resources_; }
  QTreeWidget* toolbox() const { return toolbox_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menus();
  QWidget* build_toolbox();
  void selection_changed(PlacedControl* control);
  void show_resources(const ControlClass* klass);
  void resize_requested(PlacedControl* control, QSize pixels);
  void busy_changed();
  void member_pumped();
  QString next_name(const ControlClass& klass) const;
  QPoint next_place() const;
  PlacedControl* place(const ControlClass& klass, const QString& name);
  const ControlClass* selected_class() const;
  void append_to_log_view(const LogEntry& entry);

  LoopBridge* loop_;
  SessionLog* log_;
  std::vector<ControlClass> classes_;
  std::vector<PlacedControl*> controls_;
  QTreeWidget* toolbox_;
  FormView* form_;
  PropertyGrid* grid_;
  InvokePanel* invoke_;
  QPlainTextEdit* resources_;
  QPlainTextEdit* log_view_;
  QTabWidget* tabs_;
  QLabel* status_;
  std::vector<QAction*> idle_only_;  // actions disabled while a member runs
  QElapsedTimer since_pump_note_;    // a pumping member is noted in the log once a second
};

}  // namespace ostrel::workbench
