// ostrel-workbench: the graphical form container of the platform.
//
//   ostrel-workbench [--form FILE] [--screenshot OUT.png]
//
// With --screenshot the window is rendered to a PNG once the form is open, and the program
// exits: 0 when the picture was written.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "main_window.h"
#include "ostrel/com/apartment_scope.h"
#include "ostrel/com/api.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("ostrel-workbench");
  QCommandLineParser parser;
  parser.setApplicationDescription("The form container of the Ostrel platform");
  parser.addHelpOption();
  const QCommandLineOption form(QStringLiteral("form"), "Opens the form FILE.", "FILE");
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      "Writes the window to OUT.png and exits.", "OUT.png");
  parser.addOption(form);
  parser.addOption(screenshot);
  parser.process(app);

  ostrel::com::ApartmentScope apartment;
  if (FAILED(apartment.status())) {
    std::fputs("ostrel-workbench: cannot enter the apartment of the user-interface thread\n",
               stderr);
    return 1;
  }
  int status = 0;
  {
    ostrel::workbench::MainWindow window;
    const bool headless = parser.isSet(screenshot);
    if (headless) {
      window.report_error = [&status](const QString& message) {
        std::fprintf(stderr, "ostrel-workbench: %s\n", message.toLocal8Bit().constData());
        status = 1;
      };
    }
    window.resize(1280, 800);
    if (parser.isSet(form) && !window.open_form(parser.value(form)) && headless) return 1;
    window.show();
    if (headless) {
      const QString out = parser.value(screenshot);
      if (!window.screenshot().save(out, "PNG")) {
        std::fprintf(stderr, "ostrel-workbench: cannot write %s\n", out.toLocal8Bit().constData());
        return 1;
      }
      return status;
    }
    status = app.exec();
  }
  return status;
}
