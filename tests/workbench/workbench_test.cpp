// The workbench driven as a user drives it, through the built libraries and a registry of the
// tests' own, headless (QT_QPA_PLATFORM=offscreen).
#include <unistd.h>

#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "ostrel/com/api.h"
#include "ostrel/com/registry.h"
#include "workbench_fixture.h"

namespace ostrel::workbench::testing {

// Qt Test runs the private slots in the order declared, with initTestCase once before them and
// init and cleanup around each. A test keeps its window in a local, so the window is gone before
// cleanup drops the folder its registry and files lie in.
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

 private:
  // Set by init and reset by cleanup, so it can be dereferenced only while a test runs.
  std::unique_ptr<TempFolder> folder_;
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
// Starts from this process's own environment, which is how the OSTREL_REGISTRY set by
// make_registry reaches the program. The values inserted on top replace inherited ones.
Run run_program(const QString& program, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C");
  environment.insert("TZ", "UTC");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Run run;
  // Waits up to 60 seconds. After the kill a second wait lets the process end before the QProcess
  // is destroyed, and the output read so far is dropped in favour of the short error text.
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

// Dates and numbers in results depend on the locale and time zone, and the paths on the drive map,
// so all three are fixed before a control exists. run_program gives its child the same locale and
// zone, which lets the two outputs be compared.
void WorkbenchTest::initTestCase() {
  ::setenv("LC_ALL", "C", 1);
  ::setenv("TZ", "UTC", 1);
  ::unsetenv("OSTREL_DRIVES");
  // The controls are created on this thread, so its apartment is entered before the first test.
  QVERIFY(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
}

// Each test has its own folder and its own registry in it.
void WorkbenchTest::init() {
  folder_ = std::make_unique<TempFolder>();
  make_registry(*folder_);
}

void WorkbenchTest::cleanup() {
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

// Checks both directions between grid and control: an edit in a cell becomes a put, and a put made
// on the control shows up in the cell.
void WorkbenchTest::a_grid_edit_gives_a_notice_and_the_grid_shows_it() {
  Bench bench;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  PropertyGrid* grid = bench.window->grid();
  QTableWidget* table = grid->table();
  QCOMPARE(table->rowCount(), 6);
  // Columns 0, 1 and 2 hold the name, the type and the value; only the value is checked for being
  // editable.
  QStringList names;
  for (int row = 0; row < table->rowCount(); ++row) {
    names << table->item(row, 0)->text();
    QCOMPARE(table->item(row, 1)->text(), QString("String"));
    QVERIFY(table->item(row, 2)->flags() & Qt::ItemIsEditable);
  }
  QCOMPARE(names, (QStringList{"FolderName", "FileName", "FileCopyReceiver", "FolderCopyReceiver",
                               "FileMoveReceiver", "FolderMoveReceiver"}));

  // An edit in the grid is a put: its notice is logged and the grid reads the control again.
  const long long before = grid->refreshes();
  // setText emits the table's change signal just as typing into the cell does. Row 0 is
  // FolderName.
  table->item(0, 2)->setText("C:\\Data\\");
  const SessionLog& log = *bench.window->log();
  // The log is checked at once but the grid with QTRY, which runs the event loop until the
  // condition holds or its time runs out, so the grid may read the control again later than the
  // put.
  QVERIFY2(find_entry(log, "FolderName changed (0x68030005)"), qPrintable(dump(log)));
  QVERIFY(find_entry(log, "FolderName set to \"C:\\Data\\\""));
  QTRY_VERIFY(grid->refreshes() > before);
  QCOMPARE(grid->value_of("FolderName"), QString("C:\\Data\\"));
  QVERIFY(grid->error_text().isEmpty());

  // A put made elsewhere reaches the grid through its notice alone.
  QVERIFY(control->put(u"FileName", u"a \"quoted\" name").succeeded);
  QTRY_COMPARE(grid->value_of("FileName"), QString("a \"quoted\" name"));
}

// Invokes members through the panel and compares the text shown for each kind of result: a
// Boolean, a String, a Long, an empty result and a failure.
void WorkbenchTest::invoking_shows_typed_results_and_errors() {
  write_file(*folder_ / "a.txt", std::string(1234, 'x'));
  // The target is relative, so it resolves beside the link, to the a.txt written above.
  QVERIFY(::symlink("a.txt", (*folder_ / "link").c_str()) == 0);
  Bench bench;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  // Six properties take 12 of the 46 rows counted below, which leaves 34 for the methods.
  InvokePanel* panel = bench.window->invoke_panel();
  // One row per function: a get and a put for each of the six properties, and the methods.
  QCOMPARE(panel->functions()->topLevelItemCount(), 46);
  const QTreeWidgetItem* first = panel->functions()->topLevelItem(0);
  QCOMPARE(first->text(1), QString("0x68030005"));
  QCOMPARE(first->text(3),
           QString("[id(0x68030005), propget] HRESULT FolderName([out, retval] BSTR*);"));

  const QString file = QString::fromStdString(*folder_ / "a.txt");
  panel->put_value()->setText(file);
  QVERIFY(panel->invoke("FileName", INVOKE_PROPERTYPUT));
  QCOMPARE(panel->result_text(), "FileName set to \"" + file + "\"");
  // The same 1234 bytes come back in two forms, from ShowSizeFile as text with a thousands
  // separator and from FileBt as a number. FolderName is not set here, and ShowSizeFolder gives
  // Empty.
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
  // FileName is both a get and a put, so the kind has to be passed along with the name.
  QVERIFY(panel->invoke("FileName", INVOKE_PROPERTYGET));
  QCOMPARE(panel->result_text(), "FileName = \"" + file + "\" (String)");

  // A stored flag cannot be set on a link: the error comes back with its code.
  panel->put_value()->setText(QString::fromStdString(*folder_ / "link"));
  QVERIFY(panel->invoke("FileName", INVOKE_PROPERTYPUT));
  // invoke returns true although the member fails: it says that the call was made, and the failure
  // is read from the result text and the log.
  QVERIFY(panel->invoke("InstallAttributesHidden"));
  QCOMPARE(panel->result_text(),
           QString("InstallAttributesHidden failed: 0x800A0046 Permission denied"));
  // The failing call was the last thing done, so its entry is at the back of the log.
  const LogEntry& failed = bench.window->log()->entries().back();
  QVERIFY(failed.failure);
  QCOMPARE(failed.failure->hresult, static_cast<HRESULT>(0x800A0046));
  // The low word of 0x800A0046 is 0x46, or 70, and that is the code the JSON gives beside the full
  // result.
  QVERIFY2(failed.json.find(R"("error":{"hresult":"0x800A0046","code":70,)") != std::string::npos,
           failed.json.c_str());
}

void WorkbenchTest::the_message_box_is_a_modal_dialog() {
  // Without the service the folder's existence test fails in skip mode and the control asks
  // for a folder.
  make_registry(*folder_, false);
  // Made only after the control-only registry is in force, so that the service cannot be found
  // through this test's registry.
  Bench bench;
  PlacedControl* control = bench.insert_quorvane();
  QVERIFY(control);
  QString caption, text;
  bool modal = false, plain = false;
  QTimer closer;
  // invoke does not return while the box is open, so the box has to be answered from inside its
  // own event loop. The timer is started beforehand, looks every 20 ms, copies what the box shows
  // and then presses OK.
  connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // No box is up yet, so the next tick looks again.
    if (!box) return;
    caption = box->windowTitle();
    text = box->text();
    modal = box->isModal();
    plain = box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1;
    // Last in the handler, because the box may be gone once it is closed; the checks after the
    // call use the copies.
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
  // The log's text puts the caption in brackets before the prompt, while its JSON keeps the two
  // apart.
  const LogEntry* box = find_entry(log, "[Ostrel] Вы не задали каталог FolderName");
  QVERIFY2(box, qPrintable(dump(log)));
  QCOMPARE(
      QString::fromStdString(box->json),
      QString(R"({"message":{"caption":"Ostrel","prompt":"Вы не задали каталог FolderName"}})"));
}

// Runs seven steps on a control, saves them as a script and as a log, and has the host replay the
// script. The log lines without their times must equal the host's output line for line.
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
  // A failing step is put in on purpose: it has to be in the script and in the log like the
  // others.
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
  // A put is saved as Name=value and a call as its bare name, in the order made, with the failed
  // one kept.
  QCOMPARE(QString::fromStdString(read_file(script)),
           QString::fromStdString("FileName=" + file + "\nShowSizeFile\nDataCreated\nFileName=" +
                                  (*folder_ / "link") + "\nInstallAttributesHidden\n" +
                                  "FileCopyReceiver=" + (*folder_ / "copies") + "\nFileCopy\n"));

  // Each saved line is the host's own line for the same step, with the time added.
  const Run replay =
      run_program(program("ostrel"), {"--json", "--script", QString::fromStdString(script)});
  QCOMPARE(replay.status, 1);  // the failing step fails the run
  // Skipping empty parts drops the piece after the last line break, which is no entry.
  QStringList saved = QString::fromStdString(read_file(json)).split('\n', Qt::SkipEmptyParts);
  // The time is matched as the last key together with the closing brace, so the replacement puts
  // the brace back and leaves the line as it was without a time.
  const QRegularExpression time(R"(,"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"}$)");
  for (QString& line : saved) {
    QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
    line.replace(time, "}");
  }
  // The replay does the work a second time, so FileCopy meets the copy left by the first run and
  // must still report the same line.
  QCOMPARE(saved, replay.out.split('\n', Qt::SkipEmptyParts));

  // A value with a line break has no script line: the save fails and keeps the old file.
  QVERIFY(control->put(u"FileName", u"two\nlines").succeeded);
  // Emptied so that the single error counted below is the one from this save.
  bench.errors.clear();
  QVERIFY(!window.save_script(QString::fromStdString(script)));
  QCOMPARE(bench.errors.size(), 1);
  QVERIFY2(bench.errors[0].contains("line break"), qPrintable(bench.errors[0]));
  // The script saved before has no "two" in it, so finding none shows that the refused value did
  // not reach the file.
  QVERIFY(read_file(script).find("two") == std::string::npos);
}

// Deletes a folder of 3000 files through one long call and watches from a Qt timer that timers,
// painting and the log go on meanwhile, and that the invoke button stays disabled until the call
// ends.
void WorkbenchTest::a_tree_clear_keeps_the_window_alive() {
  const std::string tree = *folder_ / "tree";
  make_folder(tree);
  // Three folders of 1000 files each make the call long enough to watch, and 3000 is the least
  // number of pumps asked for below.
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
    // Only ticks during the call count for the two flags. Each flag keeps a true once seen, so a
    // single tick with the button enabled is enough to fail the test.
    if (control->busy()) {
      enabled_while_busy =
          enabled_while_busy || window.invoke_panel()->invoke_button()->isEnabled();
      busy_shown = busy_shown || window.invoke_panel()->busy_shown();
    }
  });
  // The signal comes with true as the call begins and false as it ends, so each counter is read at
  // both points and the differences belong to the call alone.
  connect(control, &PlacedControl::busy_changed, [&](bool busy) {
    (busy ? ticks_at_start : ticks_at_end) = ticks;
    (busy ? paints_at_start : paints_at_end) = window.form()->paints();
    (busy ? log_lines_at_start : log_lines_at_end) = window.log_view()->blockCount();
  });
  repaint.start(2);
  // The loop may have pumped before this call, so only the difference is compared.
  const long long pumps_before = window.loop()->pumps();
  QVERIFY(window.invoke_panel()->invoke("DelFolder"));
  repaint.stop();

  QCOMPARE(window.invoke_panel()->result_text(), QString("DelFolder = Empty"));
  // At least one pump for each file removed.
  QVERIFY(window.loop()->pumps() - pumps_before >= 3000);
  QVERIFY2(ticks_at_end > ticks_at_start, "no Qt timer fired inside the member");
  QVERIFY2(paints_at_end > paints_at_start, "the form did not repaint inside the member");
  QVERIFY2(log_lines_at_end > log_lines_at_start, "the log did not grow inside the member");
  QVERIFY(busy_shown);
  QVERIFY(!enabled_while_busy);
  QVERIFY(window.invoke_panel()->invoke_button()->isEnabled());

  // The member left the folder empty; the control's tick removes it on Qt's loop, idle.
  QVERIFY(exists(tree));
  QVERIFY(!exists(tree + "/sub0"));
  // Runs Qt's loop for up to 5 seconds, which gives the control's tick its chance; the checks
  // before this ran without returning to the loop.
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

}  // namespace ostrel::workbench::testing

// Supplies main with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(ostrel::workbench::testing::WorkbenchTest)
#include "workbench_test.moc"
