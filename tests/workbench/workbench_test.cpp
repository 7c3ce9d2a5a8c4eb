// The workbench driven as a user drives it, through the built libraries and a registry of the
// tests' own, headless (QT_QPA_PLATFORM=offscreen).
#include <unistd.h>

#include <QComboBox>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include "ostrel/com/api.h"
#include "ostrel/com/registry.h"
#include "ostrel/forms/ambient.h"
#include "warning_guard.h"
#include "workbench_fixture.h"

namespace ostrel::workbench::testing {

class WorkbenchTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void toolbox_lists_the_registered_control_and_inserts_it();
  void broken_libraries_are_named_and_nothing_is_placed();
  void a_resize_drag_is_forced_back_to_450_twips();
  void a_grid_edit_gives_a_notice_and_the_grid_shows_it();
  void invoking_shows_typed_results_and_errors();
  void the_message_box_is_a_modal_dialog();
  void the_log_saves_as_json_lines_and_the_steps_replay_in_the_host();
  void a_tree_clear_keeps_the_window_alive();
  void a_form_of_two_controls_round_trips_and_the_host_loads_one_block();
  void the_screenshot_holds_the_picture_at_the_controls_place();

  void grid_edits_with_the_keyboard_keep_the_current_cell();
  void the_grid_edits_the_forms_own_values();
  void unsaved_changes_are_asked_about_and_saved_as_frm();
  void a_second_member_waits_and_quit_waits_for_the_tick();
  void controls_stay_within_reach_of_scroll_bars_and_keys();
  void a_form_of_too_many_blocks_is_refused_before_any_control();
  void the_log_filters_by_control_and_kind_and_clears();
  void the_invoke_panel_reads_as_a_person_reads_it();
  void a_headless_run_logs_and_waits_for_the_tick();
  void help_and_version_need_no_display();
  void run_mode_hides_the_invisible_control_and_the_site_answers_ambients();

 private:
  std::unique_ptr<ScratchFolder> folder_;
  std::unique_ptr<ScratchFolder> settings_;
  std::optional<ostrel::testing::ScopedEnv> registry_;  // OSTREL_REGISTRY, for one test
};

namespace {

// Matches the whole text, not a part of it, and gives the first of equal entries. Null means there
// is none, which the callers turn into a failure with QVERIFY.
const LogEntry* find_entry(const SessionLog& log, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.text == text) return &entry;
  return nullptr;
}

// One line for each entry, put into failure messages so that a missing entry can be told from a
// differently worded one.
QString dump(const SessionLog& log) {
  QString out;
  for (const LogEntry& entry : log.entries())
    out += entry.control + ": " + QString::fromStdString(entry.text) + "\n";
  return out;
}

// Runs a built program with the test's registry and a fixed locale and time zone.
struct Run {
  // Stays -1 when the program did not start, ran over the time limit or crashed, so it cannot be
  // mistaken for the 0 or 1 the tests expect.
  int status = -1;
  QString out;
  QString err;
};
Run run_program(const QString& program, const QStringList& arguments,
                const QStringList& unset = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C");
  environment.insert("TZ", "UTC");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  for (const QString& name : unset) environment.remove(name);
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Run run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    run.err = "did not finish";
    return run;
  }
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

QString program(const char* name) {
  return QString::fromStdString(build_dir() + "/bin/" + name);
}

}  // namespace

void WorkbenchTest::initTestCase() {
  install_warning_guard();
  ::setenv("LC_ALL", "C", 1);
  ::setenv("TZ", "UTC", 1);
  ::unsetenv("OSTREL_DRIVES");
  QVERIFY(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // Recent files go to a configuration folder of the tests' own.
  settings_ = std::make_unique<ScratchFolder>("ostrel-workbench-");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(settings_->path()));
}

// Each test has its own folder and its own registry in it.
void WorkbenchTest::init() {
  folder_ = std::make_unique<ScratchFolder>("ostrel-workbench-");
  registry_.emplace(make_registry(*folder_));
}

void WorkbenchTest::cleanup() {
  registry_.reset();
  folder_.reset();
}

// Takes the control from its registry entry to the form: the listed class first, then two
// instances with their names and pictures, the resources tab, and last selecting, moving and
// deleting with mouse and key.
void WorkbenchTest::toolbox_lists_the_registered_control_and_inserts_it() {
  Bench bench;
  MainWindow& window = *bench.window;
  QCOMPARE(window.toolbox_classes().size(), size_t(1));    // the service is no control
  const ControlClass klass = window.toolbox_classes()[0];  // a copy: the toolbox is re-read
  QCOMPARE(QString::fromStdU16String(klass.prog_id), QString("Ostrel.Quorvane"));
  QCOMPARE(klass.library, built_library("Quorvane.ocx"));
  QCOMPARE(QString::fromStdU16String(klass.version), QString("12.0"));
  // A class identifier in braces has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all.
  QVERIFY(klass.clsid.size() == 38 && klass.clsid.front() == u'{');
  const QIcon icon = window.toolbox()->topLevelItem(0)->icon(0);
  QVERIFY(!icon.isNull());
  QCOMPARE(icon.availableSizes().value(0), QSize(16, 15));

  PlacedControl* first = bench.insert_quorvane();
  PlacedControl* second = bench.insert_quorvane();
  QVERIFY(first && second);
  QCOMPARE(first->name(), QString("Quorvane1"));
  QCOMPARE(second->name(), QString("Quorvane2"));
  QCOMPARE(first->picture().size(), QSize(30, 30));

  // The resources tab: the type library as the host prints it, then the version record.
  const Run typelib =
      run_program(program("ostrel"), {"typelib", QString::fromStdString(klass.library)});
  QCOMPARE(typelib.status, 0);
  // The tab must begin with exactly what the host prints for the same library, so a change to
  // either printer alone shows up here.
  const QString resources = window.resources_view()->toPlainText();
  QVERIFY(resources.startsWith(typelib.out));
  QVERIFY(resources.contains("interface _Quorvane : IDispatch"));
  QVERIFY2(resources.contains(QRegularExpression(R"(ProductName +"Ostrel")")),
           qPrintable(resources));
  QVERIFY(!FormView::frame(*first).intersects(FormView::frame(*second)));

  // Select the first by a click, move it by a drag, delete it with the key.
  FormView* form = window.form();
  // The centre of the frame keeps the press away from the resize handle, which would start a
  // resize instead of a move.
  const QPoint inside = FormView::frame(*first).center();
  QTest::mousePress(form, Qt::LeftButton, {}, inside);
  QTest::mouseMove(form, inside + QPoint(40, 100));
  QTest::mouseRelease(form, Qt::LeftButton, {}, inside + QPoint(40, 100));
  QCOMPARE(form->selected(), first);
  // The first control is placed at 16, 16, so a drag by 40, 100 leaves it at 56, 116.
  QCOMPARE(first->position(), QPoint(16 + 40, 16 + 100));
  // The key removes the selected control, so the pointer first is not read after this.
  QTest::keyClick(form, Qt::Key_Delete);
  QCOMPARE(window.controls().size(), size_t(1));
  QCOMPARE(window.controls()[0], second);
  // The freed name is the next one given.
  QCOMPARE(bench.insert_quorvane()->name(), QString("Quorvane1"));
  QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join("\n")));
}

// Registers two classes by hand, one whose file is absent and one whose file is plain text. Both
// are listed, since listing does not need the library to load, and inserting either must fail with
// a single error that names its file.
void WorkbenchTest::broken_libraries_are_named_and_nothing_is_placed() {
  const std::string missing = *folder_ / "missing.ocx";
  const std::string not_a_library = *folder_ / "text.ocx";
  write_file(not_a_library, "this is no library\n");
  com::registry::update([&](com::registry::Hive& hive) {
    const std::pair<std::u16string, std::string> classes[] = {
        {u"{11111111-2222-3333-4444-555555555555}", missing},
        {u"{66666666-7777-8888-9999-AAAAAAAAAAAA}", not_a_library}};
    for (const auto& [clsid, library] : classes) {
      const std::u16string key = u"CLSID\\" + clsid;
      // The Control key is what marks a class as a control in the registry; the keys above it come
      // into being with it.
      hive.create_key(key + u"\\Control");
      hive.set_value(key + u"\\InprocServer32", u"",
                     com::registry::Value::string(std::u16string(library.begin(), library.end())));
      hive.set_value(key + u"\\ToolboxBitmap32", u"",
                     com::registry::Value::string(std::u16string(library.begin(), library.end()) +
                                                  u", 30000"));
    }
  });

  Bench bench;
  MainWindow& window = *bench.window;
  // The two broken classes and the real one.
  QCOMPARE(window.toolbox_classes().size(), size_t(3));
  for (const ControlClass& klass : window.toolbox_classes()) {
    if (klass.prog_id == u"Ostrel.Quorvane") continue;
    // Emptied for each class, so the one error counted below comes from this insert.
    bench.errors.clear();
    QVERIFY(!window.insert(klass));
    QCOMPARE(bench.errors.size(), 1);
    QVERIFY2(bench.errors[0].contains(QString::fromStdString(klass.library)),
             qPrintable(bench.errors[0]));
  }
  QVERIFY(window.controls().empty());

  bench.errors.clear();
  QVERIFY(!window.register_library(QString::fromStdString(not_a_library), false));
  QCOMPARE(bench.errors.size(), 1);
  QVERIFY2(bench.errors[0].contains(QString::fromStdString(not_a_library)),
           qPrintable(bench.errors[0]));
  // The good one still works beside them, and goes from the toolbox and comes back with its
  // library.
  QVERIFY(bench.insert_quorvane());
  const QString control_library = QString::fromStdString(built_library("Quorvane.ocx"));
  // With true the library is unregistered: the count falls from 3 to 2, the broken classes
  // staying, and registering again brings it back to 3.
  QVERIFY(window.register_library(control_library, true));
  QCOMPARE(window.toolbox_classes().size(), size_t(2));
  QVERIFY(window.register_library(control_library, false));
  QCOMPARE(window.toolbox_classes().size(), size_t(3));
}

// Drags the resize handle as a user would and checks both halves of the exchange: the size the
// container asked for is in the log, and the size the control ends with is its own.
void WorkbenchTest::a_resize_drag_is_forced_back_to_450_twips() {
  Bench bench;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  FormView* form = bench.window->form();
  form->select(control);
  const QPoint handle = FormView::resize_handle(*control).center();
  // The way there goes through a middle point, so the form sees a drag in steps; only the release
  // point enters the size expected below.
  const QPoint released = handle + QPoint(70, 40);
  QTest::mousePress(form, Qt::LeftButton, {}, handle);
  QTest::mouseMove(form, handle + QPoint(30, 20));
  QTest::mouseMove(form, released);
  QTest::mouseRelease(form, Qt::LeftButton, {}, released);

  // The container asked for the dragged size; the control's Resize set 450 by 450 back.
  const QSize asked(released.x() - control->position().x() + 1,
                    released.y() - control->position().y() + 1);
  // The size counts the pixels from the control's corner to the release point with both ends
  // included, hence the plus 1: a corner at 16 and a release at 115 ask for 100.
  QVERIFY2(find_entry(*bench.window->log(), "sized to " + std::to_string(asked.width()) + " by " +
                                                std::to_string(asked.height()) + " pixels"),
           qPrintable(dump(*bench.window->log())));
  // At 15 twips to the pixel, 450 twips are the 30 pixels checked below.
  QCOMPARE(control->width_twips(), 450.0f);
  QCOMPARE(control->height_twips(), 450.0f);
  QCOMPARE(FormView::frame(*control).size(), QSize(30, 30));
  QVERIFY(find_entry(*bench.window->log(), "extent 450 by 450 twips (30 by 30 pixels)"));

  // The form shows the control at 30 by 30: the picture ends where the extent ends.
  const QImage shown = form->grab().toImage();
  // RGB32 carries no transparency, so pixel() gives a full alpha byte and the values can be
  // compared whole.
  const QImage picture = control->picture().convertToFormat(QImage::Format_RGB32);
  const QPoint at = control->position();
  QCOMPARE(shown.pixel(at + QPoint(29, 29)), picture.pixel(29, 29));
  // 40 lies outside the 30 pixel extent but inside the width dragged to, so a form that still
  // painted the dragged size would fail here.
  QCOMPARE(shown.pixel(at + QPoint(40, 10)), form->palette().color(QPalette::Window).rgb());
}

void WorkbenchTest::a_grid_edit_gives_a_notice_and_the_grid_shows_it() {
  Bench bench;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  PropertyGrid* grid = bench.window->grid();
  QTableWidget* table = grid->table();
  QCOMPARE(table->rowCount(), 5 + 6);
  QStringList names;
  for (int row = 5; row < table->rowCount(); ++row) {
    names << table->item(row, 0)->text();
    QCOMPARE(table->item(row, 1)->text(), QString("String"));
    QVERIFY(table->item(row, 2)->flags() & Qt::ItemIsEditable);
  }
  QCOMPARE(names, (QStringList{"FolderName", "FileName", "FileCopyReceiver", "FolderCopyReceiver",
                               "FileMoveReceiver", "FolderMoveReceiver"}));

  // An edit in the grid is a put: its notice is logged and the grid reads the control again.
  const long long before = grid->refreshes();
  table->item(grid->row_of("FolderName"), 2)->setText("C:\\Data\\");
  const SessionLog& log = *bench.window->log();
  QVERIFY2(find_entry(log, "FolderName changed (0x68030005)"), qPrintable(dump(log)));
  QVERIFY(find_entry(log, "FolderName set to \"C:\\Data\\\""));
  QTRY_VERIFY(grid->refreshes() > before);
  QCOMPARE(grid->value_of("FolderName"), QString("C:\\Data\\"));
  QVERIFY(grid->error_text().isEmpty());

  // A put made elsewhere reaches the grid through its notice alone.
  QVERIFY(control->put(u"FileName", u"a \"quoted\" name").succeeded);
  QTRY_COMPARE(grid->value_of("FileName"), QString("a \"quoted\" name"));
}

void WorkbenchTest::invoking_shows_typed_results_and_errors() {
  write_file(*folder_ / "a.txt", std::string(1234, 'x'));
  QVERIFY(::symlink("a.txt", (*folder_ / "link").c_str()) == 0);
  Bench bench;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  InvokePanel* panel = bench.window->invoke_panel();
  // One row per function: a get and a put for each of the six properties, and the methods.
  QCOMPARE(panel->functions()->topLevelItemCount(), 46);
  const QTreeWidgetItem* first = panel->functions()->topLevelItem(0);
  QCOMPARE(first->text(1), QString("0x68030005"));
  QCOMPARE(first->text(0), QString("Property Get FolderName() As String"));
  QVERIFY(first->toolTip(0).endsWith(
      "[id(0x68030005), propget] HRESULT FolderName([out, retval] BSTR*);"));

  const QString file = QString::fromStdString(*folder_ / "a.txt");
  panel->put_value()->setText(file);
  QVERIFY(panel->invoke("FileName", INVOKE_PROPERTYPUT));
  QCOMPARE(panel->result_text(), "FileName set to \"" + file + "\"");
  const std::pair<const char*, QString> cases[] = {
      {"FileExist", "FileExist = True (Boolean)"},
      {"ShowSizeFile", "ShowSizeFile = \"1,234\" (String)"},
      {"FileBt", "FileBt = 1234 (Long)"},
      {"FName", "FName = \"a.txt\" (String)"},
      {"DriveFile", R"(DriveFile = "C:\" (String))"},
      {"ShowSizeFolder", "ShowSizeFolder = Empty"},
  };
  for (const auto& [member, shown] : cases) {
    QVERIFY(panel->invoke(member));
    QCOMPARE(panel->result_text(), shown);
  }
  QVERIFY(panel->invoke("FileName", INVOKE_PROPERTYGET));
  QCOMPARE(panel->result_text(), "FileName = \"" + file + "\" (String)");

  // A stored flag cannot be set on a link: the error comes back with its code.
  panel->put_value()->setText(QString::fromStdString(*folder_ / "link"));
  QVERIFY(panel->invoke("FileName", INVOKE_PROPERTYPUT));
  QVERIFY(panel->invoke("InstallAttributesHidden"));
  QCOMPARE(panel->result_text(),
           QString("InstallAttributesHidden failed: 0x800A0046 Permission denied"));
  const LogEntry& failed = bench.window->log()->entries().back();
  QVERIFY(failed.failure);
  QCOMPARE(failed.failure->hresult, static_cast<HRESULT>(0x800A0046));
  QVERIFY2(failed.json.find(R"("error":{"hresult":"0x800A0046","code":70,)") != std::string::npos,
           failed.json.c_str());
}

void WorkbenchTest::the_message_box_is_a_modal_dialog() {
  // Without the service the folder's existence test fails in skip mode and the control asks
  // for a folder.
  registry_.reset();  // the fixture's registry goes first, so the new scope restores none of it
  registry_.emplace(make_registry(*folder_, false));
  Bench bench;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  QString caption, text;
  bool modal = false, plain = false;
  QTimer closer;
  connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    caption = box->windowTitle();
    text = box->text();
    modal = box->isModal();
    plain = box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1;
    box->button(QMessageBox::Ok)->click();
  });
  closer.start(20);
  QVERIFY(bench.window->invoke_panel()->invoke("ShowSizeFolder"));
  closer.stop();
  QCOMPARE(caption, QString("Ostrel"));
  QCOMPARE(text, QString("Вы не задали каталог FolderName"));
  QVERIFY(modal);
  QVERIFY(plain);
  QCOMPARE(bench.window->invoke_panel()->result_text(), QString("ShowSizeFolder = Empty"));
  const SessionLog& log = *bench.window->log();
  const LogEntry* box = find_entry(log, "[Ostrel] Вы не задали каталог FolderName");
  QVERIFY2(box, qPrintable(dump(log)));
  QCOMPARE(
      QString::fromStdString(box->json),
      QString(R"({"message":{"caption":"Ostrel","prompt":"Вы не задали каталог FolderName"}})"));
}

void WorkbenchTest::the_log_saves_as_json_lines_and_the_steps_replay_in_the_host() {
  const std::string file = *folder_ / "a.txt";
  write_file(file, std::string(1234, 'x'));
  QVERIFY(::symlink("a.txt", (*folder_ / "link").c_str()) == 0);
  Bench bench;
  MainWindow& window = *bench.window;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  const std::u16string link = QString::fromStdString(*folder_ / "link").toStdU16String();
  QVERIFY(control->put(u"FileName", QString::fromStdString(file).toStdU16String()).succeeded);
  QVERIFY(control->call(u"ShowSizeFile").succeeded);
  QVERIFY(control->call(u"DataCreated").succeeded);
  QVERIFY(control->put(u"FileName", link).succeeded);
  QVERIFY(!control->call(u"InstallAttributesHidden").succeeded);
  // A member without a result, into a receiver inside the test's folder.
  make_folder(*folder_ / "copies");
  QVERIFY(
      control
          ->put(u"FileCopyReceiver", QString::fromStdString(*folder_ / "copies").toStdU16String())
          .succeeded);
  QVERIFY(control->call(u"FileCopy").succeeded);

  const std::string script = *folder_ / "steps.txt";
  const std::string json = *folder_ / "log.jsonl";
  QVERIFY(window.save_script(QString::fromStdString(script)));
  QVERIFY(window.save_log(QString::fromStdString(json)));
  QCOMPARE(QString::fromStdString(read_file(script)),
           QString::fromStdString("FileName=" + file + "\nShowSizeFile\nDataCreated\nFileName=" +
                                  (*folder_ / "link") + "\nInstallAttributesHidden\n" +
                                  "FileCopyReceiver=" + (*folder_ / "copies") + "\nFileCopy\n"));

  // Each saved line is the host's own line for the same step, with the time added.
  const Run replay =
      run_program(program("ostrel"), {"--json", "--script", QString::fromStdString(script)});
  QCOMPARE(replay.status, 1);  // the failing step fails the run
  // Every line names its control, a call's line its duration too; without the added keys
  // (and the workbench's own notes) the lines are the host's, byte for byte.
  QStringList saved;
  const QRegularExpression added(
      R"(,"control":"Quorvane1"(,"ms":\d+)?,"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"}$)");
  int timed = 0;
  for (const QString& line :
       QString::fromStdString(read_file(json)).split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(R"({"note":)")) continue;
    const auto match = added.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    if (!match.captured(1).isEmpty()) ++timed;
    saved << QString(line).replace(added, "}");
  }
  QCOMPARE(timed, 7);  // each put and call, not the change notices
  QCOMPARE(saved, replay.out.split('\n', Qt::SkipEmptyParts));

  // A value with a line break has no script line: the save fails and keeps the old file.
  QVERIFY(control->put(u"FileName", u"two\nlines").succeeded);
  bench.errors.clear();
  QVERIFY(!window.save_script(QString::fromStdString(script)));
  QCOMPARE(bench.errors.size(), 1);
  QVERIFY2(bench.errors[0].contains("line break"), qPrintable(bench.errors[0]));
  QVERIFY(read_file(script).find("two") == std::string::npos);
}

void WorkbenchTest::a_tree_clear_keeps_the_window_alive() {
  const std::string tree = *folder_ / "tree";
  make_folder(tree);
  for (int d = 0; d < 3; ++d) {
    const std::string sub = tree + "/sub" + std::to_string(d);
    make_folder(sub);
    for (int f = 0; f < 1000; ++f) write_file(sub + "/f" + std::to_string(f), "x");
  }
  Bench bench;
  MainWindow& window = *bench.window;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  QVERIFY(control->put(u"FolderName", std::u16string(tree.begin(), tree.end())).succeeded);

  // A Qt timer that asks the form to repaint; while the member runs it fires and the form
  // paints only if Qt's loop is carried by the member's pump.
  long long ticks = 0, ticks_at_start = 0, ticks_at_end = 0;
  long long paints_at_start = 0, paints_at_end = 0;
  int log_lines_at_start = 0, log_lines_at_end = 0;
  bool enabled_while_busy = false, busy_shown = false;
  QTimer repaint;
  connect(&repaint, &QTimer::timeout, [&] {
    ++ticks;
    window.form()->update();
    if (control->busy()) {
      enabled_while_busy =
          enabled_while_busy || window.invoke_panel()->invoke_button()->isEnabled();
      busy_shown = busy_shown || window.invoke_panel()->busy_shown();
    }
  });
  connect(control, &PlacedControl::busy_changed, [&](bool busy) {
    (busy ? ticks_at_start : ticks_at_end) = ticks;
    (busy ? paints_at_start : paints_at_end) = window.form()->paints();
    (busy ? log_lines_at_start : log_lines_at_end) = window.log_view()->blockCount();
  });
  repaint.start(2);
  const long long pumps_before = window.loop()->pumps();
  QVERIFY(window.invoke_panel()->invoke("DelFolder"));
  repaint.stop();

  QCOMPARE(window.invoke_panel()->result_text(), QString("DelFolder = Empty"));
  QVERIFY(window.loop()->pumps() - pumps_before >= 3000);
  QVERIFY2(ticks_at_end > ticks_at_start, "no Qt timer fired inside the member");
  QVERIFY2(paints_at_end > paints_at_start, "the form did not repaint inside the member");
  QVERIFY2(log_lines_at_end > log_lines_at_start, "the log did not grow inside the member");
  QVERIFY(busy_shown);
  QVERIFY(!enabled_while_busy);
  QTRY_VERIFY(window.invoke_panel()->invoke_button()->isEnabled());

  // The member left the folder empty; the control's tick removes it on Qt's loop, idle.
  QVERIFY(exists(tree));
  QVERIFY(!exists(tree + "/sub0"));
  QTRY_VERIFY_WITH_TIMEOUT(!exists(tree), 5000);
}

// Saves a form with two controls, opens it in a second window, and then has the host read one of
// the two blocks by name.
void WorkbenchTest::a_form_of_two_controls_round_trips_and_the_host_loads_one_block() {
  const std::string form = *folder_ / "two.frm";
  {
    // This window is closed at the end of the block, so the values read later can come only from
    // the saved file.
    Bench bench;
    PlacedControl* first = bench.insert_quorvane();
    PlacedControl* second = bench.insert_quorvane();
    QVERIFY(first && second);
    QVERIFY(first->put(u"FileName", u"first.txt").succeeded);
    QVERIFY(second->put(u"FileName", u"second.txt").succeeded);
    // The value ends in a backslash, right before the closing quote in the file, and must come
    // back unchanged.
    QVERIFY(second->put(u"FolderName", u"C:\\Data\\").succeeded);
    second->move_to(QPoint(200, 120));
    QVERIFY(bench.window->save_form(QString::fromStdString(form)));
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join("\n")));
  }
  const std::string text = read_file(form);
  // The first block starts the file and the second follows the End of the first directly, in the
  // order of insertion.
  QCOMPARE(text.find("Begin Ostrel.Quorvane Quorvane1\n"), size_t(0));
  QVERIFY(text.find("End\nBegin Ostrel.Quorvane Quorvane2\n") != std::string::npos);

  Bench bench;
  QVERIFY(bench.window->open_form(QString::fromStdString(form)));
  QCOMPARE(bench.window->controls().size(), size_t(2));
  PlacedControl* second = bench.window->control_named("Quorvane2");
  QVERIFY(second);
  QCOMPARE(second->position(), QPoint(200, 120));
  // Turns a failed reading into the text "(failed)", so the comparison reports it instead of
  // reading a value that is not there.
  auto value = [](PlacedControl* control, DISPID id) {
    const auto reading = control->read_property(id);
    return reading.value ? display_value(reading.value->raw()) : QString("(failed)");
  };
  // 0x68030004 is FileName and 0x68030005 is FolderName.
  QCOMPARE(value(bench.window->control_named("Quorvane1"), 0x68030004), QString("first.txt"));
  QCOMPARE(value(second, 0x68030004), QString("second.txt"));
  QCOMPARE(value(second, 0x68030005), QString("C:\\Data\\"));

  // The shell host loads the block it is told to.
  const Run host = run_program(program("ostrel"), {"--bag", QString::fromStdString(form), "--name",
                                                   "Quorvane2", "FileName", "FolderName"});
  QCOMPARE(host.status, 0);
  // The lines come in the order the names were given, and the file name shows which block was
  // loaded: the other one holds first.txt.
  QCOMPARE(host.out, QString("FileName = \"second.txt\" (String)\n"
                             "FolderName = \"C:\\Data\\\" (String)\n"));
}

// Has the workbench program write a screenshot of a form, then opens the same form in a window
// here to learn where the control lies, and compares the control's area pixel by pixel.
void WorkbenchTest::the_screenshot_holds_the_picture_at_the_controls_place() {
  const std::string form = *folder_ / "one.frm";
  // The position is in twips, 15 to the pixel: Left 1200 is 80 and Top 600 is 40, as checked
  // below.
  write_file(form,
             "Begin Ostrel.Quorvane Quorvane1\n"
             "   m_FolderName = \"C:\\\"\n"
             "   Left = 1200\n"
             "   Top = 600\n"
             "End\n");
  const std::string shot = *folder_ / "shot.png";
  const Run run = run_program(
      program("ostrel-workbench"),
      {"--form", QString::fromStdString(form), "--screenshot", QString::fromStdString(shot)});
  QVERIFY2(run.status == 0, qPrintable(run.err));
  const QImage image(QString::fromStdString(shot));
  QVERIFY(!image.isNull());

  // The same window in this process shows where the control lies in it.
  MainWindow window;
  window.report_error = [](const QString& message) { QFAIL(qPrintable(message)); };
  // The window must have the size of the program's own, or the place worked out here would not fit
  // the image; the comparison of the two sizes guards this.
  window.resize(1280, 800);
  QVERIFY(window.open_form(QString::fromStdString(form)));
  window.show();
  QCOMPARE(image.size(), window.screenshot().size());
  PlacedControl* control = window.control_named("Quorvane1");
  QVERIFY(control);
  QCOMPARE(control->position(), QPoint(80, 40));
  // The position is relative to the form, but the screenshot covers the whole window, so the
  // form's own offset has to be added.
  const QPoint origin = window.form()->mapTo(&window, control->position());
  const QImage picture = control->picture().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(picture.size(), QSize(30, 30));
  // The mask leaves out the alpha byte, which may differ between an image read from a PNG and an
  // RGB32 one, and compares red, green and blue.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      QVERIFY2((image.pixel(origin + QPoint(x, y)) & 0xFFFFFF) == (picture.pixel(x, y) & 0xFFFFFF),
               qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
}

namespace {

// A folder of `folders` subfolders of `files` files each.
void make_tree(const std::string& tree, int folders, int files) {
  make_folder(tree);
  for (int d = 0; d < folders; ++d) {
    const std::string sub = tree + "/sub" + std::to_string(d);
    make_folder(sub);
    for (int f = 0; f < files; ++f) write_file(sub + "/f" + std::to_string(f), "x");
  }
}

std::u16string u16(const std::string& text) {
  return QString::fromStdString(text).toStdU16String();
}

}  // namespace

// An edit typed into the cell's editor and left with Tab: the put is made, the grid shows the
// control's value, and the next cell is current with its editor open. The warning guard fails
// the test if the view is told to close an editor that it no longer owns.
void WorkbenchTest::grid_edits_with_the_keyboard_keep_the_current_cell() {
  Bench bench;
  QVERIFY(bench.insert_quorvane());
  PropertyGrid* grid = bench.window->grid();
  QTableWidget* table = grid->table();
  const int row = grid->row_of("FileName");
  table->setFocus();
  table->setCurrentCell(row, 2);
  table->editItem(table->item(row, 2));
  QWidget* editor = table->indexWidget(table->model()->index(row, 2));
  QVERIFY(editor);
  QTest::keyClicks(editor, "x.txt");
  QTest::keyClick(editor, Qt::Key_Tab);
  QTRY_COMPARE(grid->value_of("FileName"), QString("x.txt"));
  QVERIFY(find_entry(*bench.window->log(), "FileName set to \"x.txt\""));
  QCOMPARE(table->currentRow(), row + 1);
  QCOMPARE(table->currentColumn(), 2);

  // Typing goes on into the next cell's editor, and a notice on the way keeps the cell.
  QWidget* next = table->indexWidget(table->model()->index(row + 1, 2));
  QVERIFY(next);
  QTest::keyClicks(next, "copies");
  QTest::keyClick(next, Qt::Key_Return);
  QTRY_COMPARE(grid->value_of("FileCopyReceiver"), QString("copies"));
  QCOMPARE(table->currentRow(), row + 1);
  QTRY_COMPARE(table->item(row + 1, 2)->toolTip(), QString("copies"));
}

void WorkbenchTest::the_grid_edits_the_forms_own_values() {
  Bench bench;
  PlacedControl* first = bench.insert_quorvane();
  QVERIFY(first && bench.insert_quorvane());
  bench.window->form()->select(first);
  PropertyGrid* grid = bench.window->grid();
  QTableWidget* table = grid->table();
  auto edit = [&](const QString& row, const QString& value) {
    table->item(grid->row_of(row), 2)->setText(value);
    QApplication::processEvents();
    return grid->error_text();
  };
  // A name stays unique on its form (--name selects by it) and is a name a script can carry.
  QVERIFY(edit("Name", "quorvane2").contains("another control on the form is named Quorvane2"));
  QVERIFY(edit("Name", "two words").contains("a name is a letter"));
  QCOMPARE(first->name(), QString("Quorvane1"));
  QVERIFY(edit("Name", "Source").isEmpty());
  QCOMPARE(first->name(), QString("Source"));
  QVERIFY(first->put(u"FileName", u"a.txt").succeeded);
  QCOMPARE(bench.window->log()->entries().back().control, QString("Source"));

  // Left and Top in twips move it; Width asks the control, whose Resize keeps 450.
  QVERIFY(edit("Left", "1500").isEmpty());
  QVERIFY(edit("Top", "750").isEmpty());
  QCOMPARE(first->position(), QPoint(100, 50));
  QVERIFY(edit("Width", "3000").isEmpty());
  QTRY_COMPARE(grid->value_of("Width"), QString("450"));
  QVERIFY(!edit("Left", "-15").isEmpty());
  QCOMPARE(first->position(), QPoint(100, 50));
}

void WorkbenchTest::unsaved_changes_are_asked_about_and_saved_as_frm() {
  Bench bench;
  MainWindow& window = *bench.window;
  QStringList asked;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  window.ask_unsaved = [&](const QString& question) {
    asked << question;
    return answer;
  };
  int names_asked = 0;
  const QString doc = QString::fromStdString(*folder_ / "doc");
  window.ask_save_path = [&] {
    ++names_asked;
    return doc;
  };
  QVERIFY(!window.modified());
  QVERIFY(window.windowTitle().startsWith("Untitled[*]"));
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control && window.modified());

  // Cancel keeps the form, for New and for closing the window.
  QVERIFY(!window.new_form());
  QVERIFY(!window.close());
  QVERIFY(window.isVisible());
  QCOMPARE(window.controls().size(), size_t(1));
  QCOMPARE(asked.size(), 2);
  QVERIFY2(asked[0].contains("Untitled has unsaved changes"), qPrintable(asked[0]));

  // Save asks for a name once, adds .frm, and then New clears the form.
  answer = QMessageBox::Save;
  QVERIFY(window.new_form());
  QCOMPARE(names_asked, 1);
  QVERIFY(exists(*folder_ / "doc.frm"));
  QVERIFY(window.controls().empty());
  QVERIFY(!window.modified());

  QVERIFY(window.open_form_asking(doc + ".frm"));
  QCOMPARE(asked.size(), 3);  // the empty new form held nothing to lose
  QCOMPARE(window.file_path(), doc + ".frm");
  QVERIFY(window.windowTitle().startsWith("doc.frm[*]"));
  QVERIFY(!window.modified());
  QCOMPARE(window.recent_files().value(0), doc + ".frm");

  // Each kind of change marks the form; Ctrl+S saves in place without asking for a name.
  PlacedControl* opened = window.controls().front();
  QVERIFY(opened->put(u"FileName", u"kept.txt").succeeded);
  QVERIFY(window.modified());
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::keySequence(&window, QKeySequence::Save);
  QVERIFY(!window.modified());
  QCOMPARE(names_asked, 1);
  QVERIFY(read_file(*folder_ / "doc.frm").find("kept.txt") != std::string::npos);
  window.form()->select(opened);
  window.form()->setFocus();
  QTest::keyClick(window.form(), Qt::Key_Right);
  QVERIFY(window.modified());
  QVERIFY(window.save());
  QVERIFY(window.remove(opened));
  QVERIFY(window.modified());

  // A name that ends in .bag is kept as it is.
  QVERIFY(window.save_as(QString::fromStdString(*folder_ / "other.bag")));
  QVERIFY(exists(*folder_ / "other.bag"));
  answer = QMessageBox::Discard;
  QVERIFY(bench.insert_quorvane());
  QVERIFY(window.close());
}

// While Quorvane1's DelFolder pumps, Quorvane2's members are refused with the reason; closing
// the window right after waits for the tick that removes the emptied folder.
void WorkbenchTest::a_second_member_waits_and_quit_waits_for_the_tick() {
  const std::string tree = *folder_ / "tree";
  make_tree(tree, 2, 1000);
  Bench bench;
  MainWindow& window = *bench.window;
  PlacedControl* first = bench.insert_quorvane();
  PlacedControl* second = bench.insert_quorvane();
  QVERIFY(first && second);
  QVERIFY(first->put(u"FolderName", u16(tree)).succeeded);
  QVERIFY(second->put(u"FileName", u16(tree)).succeeded);

  std::optional<PlacedControl::Outcome> refused;
  QString status;
  bool delete_refused = false;
  QTimer during;
  connect(&during, &QTimer::timeout, [&] {
    if (!first->busy() || refused) return;
    refused = second->call(u"FileExist");
    delete_refused = !window.remove(second);
    status = window.status_text();
  });
  during.start(1);
  window.form()->select(first);
  QVERIFY(window.invoke_panel()->invoke("DelFolder"));
  during.stop();
  QVERIFY(refused);
  QVERIFY(!refused->succeeded);
  QCOMPARE(QString::fromStdString(refused->text),
           QString("FileExist refused: Quorvane1.DelFolder is running; invoking, editing and "
                   "deleting wait"));
  QVERIFY(delete_refused);
  QVERIFY2(status.startsWith("Quorvane1.DelFolder is running"), qPrintable(status));
  QCOMPARE(window.invoke_panel()->result_text(), QString("DelFolder = Empty"));

  // The first one's result is there, and the second one runs again once it returned.
  QVERIFY(find_entry(*window.log(), "DelFolder = Empty"));
  QVERIFY(second->call(u"FileExist").succeeded);
  QVERIFY(exists(tree));
  QVERIFY(MainWindow::timers_armed());
  QVERIFY(window.close());
  QVERIFY(!exists(tree));
  const SessionLog& log = *window.log();
  const LogEntry* fired = find_entry(log, "timer fired");
  QVERIFY2(fired, qPrintable(dump(log)));
  QCOMPARE(fired->control, QString("Quorvane1"));
  QVERIFY(SessionLog::json_line(*fired).starts_with(
      "{\"note\":\"timer fired\",\"control\":\"Quorvane1\",\"time\":"));
}

void WorkbenchTest::controls_stay_within_reach_of_scroll_bars_and_keys() {
  Bench bench;
  MainWindow& window = *bench.window;
  FormView* form = window.form();
  // Many inserts: each takes the next free place inside the visible width.
  std::vector<PlacedControl*> placed;
  for (int i = 0; i < 15; ++i) placed.push_back(bench.insert_quorvane());
  const int visible = window.form_scroll()->viewport()->width();
  for (size_t i = 0; i < placed.size(); ++i) {
    QVERIFY(placed[i]);
    QVERIFY2(FormView::frame(*placed[i]).right() < visible, qPrintable(placed[i]->name()));
    for (size_t j = 0; j < i; ++j)
      QVERIFY(!FormView::frame(*placed[i]).intersects(FormView::frame(*placed[j])));
  }

  // A drag far out grows the form and scrolls to the control.
  PlacedControl* dragged = placed.front();
  const QPoint from = FormView::frame(*dragged).center();
  QTest::mousePress(form, Qt::LeftButton, {}, from);
  QTest::mouseMove(form, from + QPoint(300, 300));
  QTest::mouseMove(form, from + QPoint(600, 600));
  QTest::mouseRelease(form, Qt::LeftButton, {}, from + QPoint(600, 600));
  QCOMPARE(dragged->position(), QPoint(616, 616));
  QVERIFY(form->height() >= 616 + 30);
  QScrollArea* scroll = window.form_scroll();
  QVERIFY(scroll->verticalScrollBar()->value() > 0);
  const QRect shown(form->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
  QVERIFY(shown.contains(FormView::frame(*dragged)));
  QVERIFY(find_entry(*window.log(), "moved to 9240, 9240 twips"));

  // Tab selects the next control with visible focus, arrows move it, never past the left edge.
  form->setFocus();
  form->select(placed[1]);
  QTest::keyClick(form, Qt::Key_Tab);
  QCOMPARE(form->selected(), placed[2]);
  QTest::keyClick(form, Qt::Key_Backtab);
  QCOMPARE(form->selected(), placed[1]);
  const QPoint before = placed[1]->position();
  QTest::keyClick(form, Qt::Key_Down);
  QTest::keyClick(form, Qt::Key_Right, Qt::ControlModifier);
  QCOMPARE(placed[1]->position(), before + QPoint(8, 1));
  for (int i = 0; i < 40; ++i) QTest::keyClick(form, Qt::Key_Left, Qt::ControlModifier);
  QCOMPARE(placed[1]->position().x(), 0);

  // A form whose control lies far out opens scrolled to it.
  const std::string far = *folder_ / "far.frm";
  write_file(far, "Begin Ostrel.Quorvane Quorvane1\n   Left = 30000\n   Top = 99999999\nEnd\n");
  QVERIFY(window.open_form(QString::fromStdString(far)));
  PlacedControl* out = window.controls().front();
  QCOMPARE(out->position(), QPoint(2000, FormView::kFarthest));
  QApplication::processEvents();
  const QRect now(form->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
  QVERIFY(now.contains(FormView::frame(*out)));

  // At 800 by 560 the form keeps at least half the window.
  window.resize(800, 560);
  QApplication::processEvents();
  QVERIFY2(scroll->width() >= 400, qPrintable(QString::number(scroll->width())));
}

void WorkbenchTest::a_form_of_too_many_blocks_is_refused_before_any_control() {
  auto blocks = [](int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
      text += "Begin Ostrel.Quorvane Q" + std::to_string(i) + "\n   m_FileName = \"f\"\nEnd\n";
    return text;
  };
  const std::string many = *folder_ / "many.frm";
  const std::string most = *folder_ / "most.frm";
  write_file(many, blocks(1001));
  write_file(most, blocks(1000));
  Bench bench;
  QVERIFY(bench.insert_quorvane());
  QVERIFY(!bench.window->open_form(QString::fromStdString(many)));
  QCOMPARE(bench.errors.size(), 1);
  QVERIFY2(bench.errors[0].contains("holds 1001 blocks, more than the 1000"),
           qPrintable(bench.errors[0]));
  QCOMPARE(bench.window->controls().size(), size_t(1));  // the form as it was
  QVERIFY(bench.window->open_form(QString::fromStdString(most)));
  QCOMPARE(bench.window->controls().size(), size_t(1000));
  QVERIFY(bench.window->control_named("Q1000"));
}

void WorkbenchTest::the_log_filters_by_control_and_kind_and_clears() {
  Bench bench;
  MainWindow& window = *bench.window;
  PlacedControl* first = bench.insert_quorvane();
  PlacedControl* second = bench.insert_quorvane();
  QVERIFY(first && second);
  QVERIFY(first->put(u"FileName", u"one").succeeded);
  QVERIFY(second->put(u"FileName", u"two").succeeded);
  QVERIFY(second->call(u"FileName").succeeded);
  auto shown = [&] { return window.log_view()->toPlainText(); };
  QComboBox* controls = window.log_control_filter();
  controls->setCurrentIndex(controls->findData("Quorvane2"));
  QVERIFY(shown().contains("FileName set to \"two\""));
  QVERIFY(!shown().contains("\"one\""));
  window.log_kind_filter()->setCurrentIndex(
      window.log_kind_filter()->findData(static_cast<int>(LogEntry::Kind::kStep)));
  QStringList lines = shown().split('\n');
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[1].contains("FileName = \"two\" (String)") && lines[1].contains(" ms)"),
           qPrintable(lines[1]));
  window.log()->clear();
  QVERIFY(shown().isEmpty());
  QVERIFY(window.log()->entries().empty());
  QVERIFY(second->call(u"FileName").succeeded);
  QCOMPARE(shown().split('\n').size(), 1);
}

void WorkbenchTest::the_invoke_panel_reads_as_a_person_reads_it() {
  Bench bench;
  PlacedControl* first = bench.insert_quorvane();
  QVERIFY(first && bench.insert_quorvane());
  bench.window->form()->select(first);
  InvokePanel* panel = bench.window->invoke_panel();
  QTreeWidget* functions = panel->functions();
  auto item_of = [&](const QString& signature) -> QTreeWidgetItem* {
    for (int i = 0; i < functions->topLevelItemCount(); ++i)
      if (functions->topLevelItem(i)->text(0) == signature) return functions->topLevelItem(i);
    return nullptr;
  };
  QVERIFY(item_of("FileExist() As Variant"));
  QVERIFY(item_of("DelFolder() As Variant"));
  QVERIFY(item_of("Property Let FileName(value As String)"));

  // Enter in the value field, and on a member, invokes it.
  QVERIFY(panel->invoke("FileName", INVOKE_PROPERTYPUT));
  functions->setCurrentItem(item_of("Property Let FileName(value As String)"));
  panel->put_value()->setText("a.txt");
  QTest::keyClick(panel->put_value(), Qt::Key_Return);
  QCOMPARE(panel->result_text(), QString("FileName set to \"a.txt\""));
  functions->setCurrentItem(item_of("Property Get FileName() As String"));
  functions->setFocus();
  QTest::keyClick(functions, Qt::Key_Return);
  QCOMPARE(panel->result_text(), QString("FileName = \"a.txt\" (String)"));

  // The search box keeps the members that match; another control starts with no value.
  panel->search()->setText("size");
  int visible = 0;
  for (int i = 0; i < functions->topLevelItemCount(); ++i)
    if (!functions->topLevelItem(i)->isHidden()) {
      ++visible;
      QVERIFY(functions->topLevelItem(i)->text(0).contains("Size"));
    }
  QVERIFY(visible >= 2);
  bench.window->form()->select(bench.window->control_named("Quorvane2"));
  QVERIFY(panel->put_value()->text().isEmpty());
  QVERIFY(panel->argument_fields().empty());  // no member of Quorvane takes arguments

  // A call given arguments is logged with them; a script cannot carry it, and says which.
  first->call_with_arguments(u"FName", 0x60030013, {u"x", u"y"});
  const LogEntry& called = bench.window->log()->entries().back();
  QCOMPARE(called.arguments, (std::vector<std::u16string>{u"x", u"y"}));
  QVERIFY(called.ms);
  bench.window->form()->select(first);
  QVERIFY(!bench.window->save_script(QString::fromStdString(*folder_ / "steps.txt")));
  QVERIFY2(bench.errors.value(0).contains("the call FName(x, y) takes arguments"),
           qPrintable(bench.errors.join("\n")));
  QVERIFY(!exists(*folder_ / "steps.txt"));
}

// The whole run without a display: the form from a plain argument, the script's steps, the
// log with the control's name and durations, a key the control does not read named, and the
// tick that removes the emptied folder before the program exits.
void WorkbenchTest::a_headless_run_logs_and_waits_for_the_tick() {
  const std::string tree = *folder_ / "tree";
  make_tree(tree, 2, 20);
  const std::string form = *folder_ / "run.frm";
  write_file(form,
             "Begin Ostrel.Quorvane Quorvane1\n   m_FileName = \"x\"\nEnd\n"
             "Begin Ostrel.Quorvane Cleaner\n   m_FolderName = \"" +
                 tree + "\"\n   m_Bogus = 1\nEnd\n");
  const std::string script = *folder_ / "steps.txt";
  write_file(script, "# clear the tree\nFolderExist\nDelFolder\n");
  const std::string log = *folder_ / "run.jsonl";
  const Run run =
      run_program(program("ostrel-workbench"),
                  {QString::fromStdString(form), "--run", QString::fromStdString(script), "--name",
                   "Cleaner", "--log", QString::fromStdString(log), "--quit-when-idle"},
                  {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
  QVERIFY2(run.status == 0, qPrintable(run.err));
  QVERIFY(!exists(tree));
  const QString lines = QString::fromStdString(read_file(log));
  QVERIFY2(lines.contains(QRegularExpression(
               "^\\{\"note\":\"the form's key m_Bogus is none that Cleaner reads; it was "
               "ignored\",\"control\":\"Cleaner\",",
               QRegularExpression::MultilineOption)),
           qPrintable(lines));
  QVERIFY2(lines.contains(QRegularExpression(
               R"(^\{"call":"FolderExist","result":\{.*\},"control":"Cleaner","ms":\d+,"time")",
               QRegularExpression::MultilineOption)),
           qPrintable(lines));
  QVERIFY(lines.contains(R"({"note":"timer fired","control":"Cleaner",)"));

  // A failing step fails the run, as in the shell host; a missing name is a usage error.
  write_file(script, "NoSuchMember\n");
  QCOMPARE(run_program(program("ostrel-workbench"),
                       {QString::fromStdString(form), "--run", QString::fromStdString(script),
                        "--name", "Quorvane1", "--quit-when-idle"})
               .status,
           1);
  const Run unnamed = run_program(
      program("ostrel-workbench"),
      {QString::fromStdString(form), "--run", QString::fromStdString(script), "--quit-when-idle"});
  QCOMPARE(unnamed.status, 2);
  QVERIFY2(unnamed.err.contains("holds 2 controls; name the one"), qPrintable(unnamed.err));
}

void WorkbenchTest::help_and_version_need_no_display() {
  // A platform that cannot start here: the program would fail if it made its application.
  for (const QString& option : {QString("--help"), QString("--version")}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    process.setProcessEnvironment(environment);
    process.start(program("ostrel-workbench"), {option});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(out.startsWith(option == "--help" ? "Usage: ostrel-workbench" : "ostrel-workbench "),
             qPrintable(out));
  }
  const Run bad = run_program(program("ostrel-workbench"), {"--bogus\x1b]0;x"});
  QCOMPARE(bad.status, 2);
  QVERIFY2(bad.err.contains("unknown option --bogus\\x1B]0;x"), qPrintable(bad.err));
}

// The form in run mode: Quorvane registers itself invisible at run time, so the form does not
// draw it, and the list of controls still selects it. A control that asks its site for the
// ambient properties (here the test, in the control's place) gets the form's mode and values.
void WorkbenchTest::run_mode_hides_the_invisible_control_and_the_site_answers_ambients() {
  Bench bench;
  MainWindow& window = *bench.window;
  PlacedControl* control = window.insert_named("ostrel.quorvane");
  QVERIFY(control);
  QVERIFY(control->control_class().invisible_at_run_time());
  QVERIFY(!window.insert_named("Nope.Control"));
  QVERIFY2(bench.errors.value(0).contains("No registered control is named Nope.Control"),
           qPrintable(bench.errors.join("\n")));
  QVERIFY(window.insert_named(QString::fromStdU16String(control->control_class().clsid)));

  auto ask = [&](DISPID id, VARTYPE* type = nullptr) -> QString {
    com::ComPtr<IOstrelAmbientProperties> ambient;
    if (FAILED(control->site()->QueryInterface(IID_IOstrelAmbientProperties, ambient.put_void())))
      return "no interface";
    com::Variant value;
    const HRESULT status = ambient->GetAmbientProperty(id, value.put());
    if (status == DISP_E_MEMBERNOTFOUND) return "not answered";
    if (type) *type = value.raw().vt;
    return display_value(value.raw());
  };
  VARTYPE type = VT_EMPTY;
  QCOMPARE(ask(DISPID_AMBIENT_USERMODE, &type), QString("False"));
  QCOMPARE(type, VARTYPE(VT_BOOL));
  QCOMPARE(ask(DISPID_AMBIENT_SHOWGRABHANDLES), QString("True"));
  QCOMPARE(ask(DISPID_AMBIENT_DISPLAYNAME), QString("Quorvane1"));
  QCOMPARE(ask(DISPID_AMBIENT_LOCALEID), QString("1033"));
  QCOMPARE(ask(DISPID_AMBIENT_MESSAGEREFLECT), QString("False"));
  QCOMPARE(ask(12345), QString("not answered"));
  QVERIFY(window.ambient().set("LocaleID", "0x419").isEmpty());
  QCOMPARE(ask(DISPID_AMBIENT_LOCALEID), QString("1049"));
  QVERIFY(!window.ambient().set("UserMode", "True").isEmpty());
  QVERIFY(!window.ambient().set("AutoClip", "maybe").isEmpty());

  const QPoint at = control->position() + QPoint(15, 15);
  const QRgb background = window.form()->palette().color(QPalette::Window).rgb();
  QVERIFY(window.form()->grab().toImage().pixel(at) != background);
  window.set_run_mode(true);
  QCOMPARE(ask(DISPID_AMBIENT_USERMODE), QString("True"));
  QCOMPARE(ask(DISPID_AMBIENT_SHOWHATCHING), QString("False"));
  QCOMPARE(window.form()->grab().toImage().pixel(at), background);
  window.form()->select(nullptr);
  QComboBox* list = window.control_list();
  QCOMPARE(list->count(), 2);
  QVERIFY(list->itemText(0).contains("invisible at run time"));
  list->setCurrentIndex(0);
  emit list->activated(0);
  QCOMPARE(window.form()->selected(), control);
  QCOMPARE(window.grid()->value_of("Name"), QString("Quorvane1"));
  window.set_run_mode(false);
  QVERIFY(window.form()->grab().toImage().pixel(at) != background);
}

}  // namespace ostrel::workbench::testing

int main(int argc, char** argv) {
  ostrel::workbench::testing::prepare_warning_guard();
  QApplication app(argc, argv);
  ostrel::workbench::testing::WorkbenchTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "workbench_test.moc"
