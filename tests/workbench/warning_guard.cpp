#include "warning_guard.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "scratch.h"

namespace ostrel::workbench::testing {
namespace {

QtMessageHandler g_previous = nullptr;

bool platform_notice(const QString& message) {
  return message == "This plugin does not support propagateSizeHints()";
}

void guard(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if ((type == QtWarningMsg || type == QtCriticalMsg) && !platform_notice(message)) {
    std::fprintf(stderr, "unexpected Qt warning: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
  }
  if (g_previous && !platform_notice(message)) g_previous(type, context, message);
}

}  // namespace

void prepare_warning_guard() {
  // Qt reads the variable at its first warning; from here on the guard decides.
  ::unsetenv("QT_FATAL_WARNINGS");
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    // Qt warns when there is none; a private folder of the test's own stands in, removed
    // when the process ends.
    static const ostrel::testing::ScratchFolder runtime("ostrel-workbench-runtime-");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
}

void install_warning_guard() {
  g_previous = qInstallMessageHandler(guard);
}

}  // namespace ostrel::workbench::testing
