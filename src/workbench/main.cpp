// ostrel-workbench: the graphical form container of the platform.
//
//   ostrel-workbench [[--form] FILE] [--screenshot OUT.png]
//                    [--run SCRIPT [--name NAME] [--log OUT.jsonl] [--quit-when-idle]]
//
// The arguments are read before the application object is made, so --help, --version and a
// usage error need no display. With --screenshot the window is rendered to a PNG once the form
// is open, and the program exits: 0 when the picture was written. With --run the script's steps
// run against the named control (or the only one); with --quit-when-idle the program then waits
// for the controls' timers (at most 10 s) and exits as the shell host does: 0 when every step
// succeeded, 1 when one failed, 2 for a usage error.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "files/lines.h"
#include "main_window.h"
#include "ostrel/com/apartment_scope.h"
#include "ostrel/com/api.h"
#include "output/text.h"
#include "steps/step.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr size_t kScriptLimit = size_t{16} << 20;  // as the shell host reads a script

constexpr char kUsage[] =
    "Usage: ostrel-workbench [[--form] FILE] [--run-mode] [--screenshot OUT.png]\n"
    "                        [--run SCRIPT [--name NAME] [--log OUT.jsonl] [--quit-when-idle]]\n"
    "The form container of the Ostrel platform.\n"
    "\n"
    "  FILE, --form FILE   opens the form FILE\n"
    "  --screenshot OUT    writes the window to the PNG OUT and exits\n"
    "  --run SCRIPT        runs the script's steps (one per line, as ostrel --script reads\n"
    "                      them) against the control NAME, or the form's only control\n"
    "  --name NAME         the control the steps run against\n"
    "  --log OUT.jsonl     writes the log as JSON lines\n"
    "  --quit-when-idle    after the steps, waits until no control's timer is armed (at most\n"
    "                      10 s) and exits: 0 when every step succeeded, 1 when one failed;\n"
    "                      without a display it runs on the offscreen platform\n"
    "  --run-mode          opens the form in run mode rather than design mode\n"
    "  --help, --version   this text, the version\n";

// Command-line text in a message, with control characters escaped so that no terminal
// sequence of an argument reaches the terminal.
std::string shown(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Arguments {
  std::optional<std::string> form, screenshot, script, name, log;
  bool quit_when_idle = false;
  bool run_mode = false;
};

struct UsageError {
  std::string what;
};

Arguments parse_arguments(int argc, char** argv, bool* done) {
  Arguments parsed;
  *done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) throw UsageError{argument + " needs a value"};
      if (into) throw UsageError{argument + " is given twice"};
      into = argv[++i];
    };
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      *done = true;
      return parsed;
    }
    if (argument == "--version") {
      std::printf("ostrel-workbench %s\n", OSTREL_VERSION);
      *done = true;
      return parsed;
    }
    if (argument == "--form") {
      value(parsed.form);
    } else if (argument == "--screenshot") {
      value(parsed.screenshot);
    } else if (argument == "--run") {
      value(parsed.script);
    } else if (argument == "--name") {
      value(parsed.name);
    } else if (argument == "--log") {
      value(parsed.log);
    } else if (argument == "--run-mode") {
      parsed.run_mode = true;
    } else if (argument == "--quit-when-idle") {
      parsed.quit_when_idle = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      throw UsageError{"unknown option " + shown(argument)};
    } else {
      if (parsed.form) throw UsageError{"only one form can be opened"};
      parsed.form = argument;
    }
  }
  if (!parsed.script && (parsed.name || parsed.quit_when_idle))
    throw UsageError{"--name and --quit-when-idle go with --run"};
  return parsed;
}

// The script's steps, as the shell host reads them: blank lines and lines starting with #
// are skipped.
std::vector<ostrel::hostkit::Step> read_steps(const std::string& path) {
  const std::string text =
      ostrel::hostkit::read_whole_file(path == "-" ? "/dev/stdin" : path, kScriptLimit);
  std::vector<ostrel::hostkit::Step> steps;
  std::string_view rest = text;
  size_t number = 0;
  while (!rest.empty()) {
    ++number;
    const std::string_view line = ostrel::hostkit::take_line(rest);
    if (line.empty() || line.front() == '#') continue;
    std::string reason;
    auto step = ostrel::hostkit::parse_step(line, &reason);
    if (!step) throw UsageError{path + ":" + std::to_string(number) + ": " + reason};
    steps.push_back(std::move(*step));
  }
  return steps;
}

// Notices of Qt's about the machine rather than the run (the offscreen platform cannot pass
// size hints on; no runtime folder is set for root): a run that ends by itself drops them, so
// its standard error holds only what the run has to say.
void quiet_platform_notices(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  if (message == "This plugin does not support propagateSizeHints()" ||
      message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
    return;
  std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

void complain(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "ostrel-workbench: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::vector<ostrel::hostkit::Step> steps;
  try {
    bool done = false;
    arguments = parse_arguments(argc, argv, &done);
    if (done) return 0;
    if (arguments.script) steps = read_steps(*arguments.script);
  } catch (const UsageError& e) {
    complain(e.what + "\nTry 'ostrel-workbench --help'.");
    return kUsageStatus;
  } catch (const std::runtime_error& e) {
    complain(e.what());
    return 1;
  }
  const bool unattended = arguments.screenshot || arguments.quit_when_idle;
  // A run that ends by itself needs no display.
  if (unattended && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (unattended) qInstallMessageHandler(quiet_platform_notices);

  QApplication app(argc, argv);
  QApplication::setApplicationName("ostrel-workbench");
  QApplication::setOrganizationName("Ostrel");
  ostrel::com::ApartmentScope apartment;
  if (FAILED(apartment.status())) {
    complain("cannot enter the apartment of the user-interface thread");
    return 1;
  }
  int status = 0;
  {
    ostrel::workbench::MainWindow window;
    if (unattended) {
      window.report_error = [&status](const QString& message) {
        complain(message.toLocal8Bit().toStdString());
        status = 1;
      };
      // As the shell host without a terminal: the box is in the log and closes at once.
      window.present_message = [](const QString&, const QString&) {};
      window.ask_unsaved = [](const QString&) { return QMessageBox::Discard; };
    }
    window.resize(1280, 800);
    if (arguments.form && !window.open_form(QString::fromLocal8Bit(arguments.form->c_str())) &&
        unattended)
      return 1;
    if (arguments.run_mode) window.set_run_mode(true);
    window.show();
    auto write_log = [&] {
      if (arguments.log && !window.save_log(QString::fromLocal8Bit(arguments.log->c_str())))
        status = 1;
    };
    if (arguments.script) {
      ostrel::workbench::PlacedControl* control = nullptr;
      if (arguments.name) {
        control = window.control_named(QString::fromLocal8Bit(arguments.name->c_str()));
        if (!control) {
          complain("the form holds no control named " + shown(*arguments.name) +
                   "; nothing was run");
          return kUsageStatus;
        }
      } else if (window.controls().size() == 1) {
        control = window.controls().front();
      } else if (window.controls().empty()) {
        for (const auto& klass : window.toolbox_classes())
          if (klass.prog_id == u"Ostrel.Quorvane") control = window.insert(klass);
        if (!control) return 1;
      } else {
        complain("the form holds " + std::to_string(window.controls().size()) +
                 " controls; name the one the steps run against with --name");
        return kUsageStatus;
      }
      bool all_succeeded = true;
      for (const ostrel::hostkit::Step& step : steps)
        all_succeeded = control->run(step).succeeded && all_succeeded;
      if (!all_succeeded) status = 1;
      if (arguments.quit_when_idle || arguments.screenshot) {
        if (!window.wait_for_timers(ostrel::workbench::MainWindow::kTimerWaitMs))
          complain("a control's timer was still armed after 10 s; stopping anyway");
        write_log();
        if (!arguments.screenshot) return status;
      } else {
        write_log();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, write_log);
      }
    }
    if (arguments.screenshot) {
      const QString out = QString::fromLocal8Bit(arguments.screenshot->c_str());
      if (!window.screenshot().save(out, "PNG")) {
        complain("cannot write " + *arguments.screenshot);
        return 1;
      }
      return status;
    }
    const int loop_status = app.exec();
    if (status == 0) status = loop_status;
  }
  return status;
}
