// The workbench's tests fail on every Qt warning. Qt itself would stop at the first one under
// QT_FATAL_WARNINGS, including the offscreen platform's notice that it cannot pass size hints
// on (which every window with a minimum size gives there); the guard takes the variable over,
// lets that one notice through and aborts on every other warning, with its text.
#pragma once

namespace ostrel::workbench::testing {

// Call first in main, before the application object exists: it takes QT_FATAL_WARNINGS over
// and gives Qt a runtime folder of the test's own when the environment names none.
void prepare_warning_guard();
// Call once QtTest runs (in initTestCase): QtTest puts in its own handler as it starts, and
// the guard goes in front of it.
void install_warning_guard();

}  // namespace ostrel::workbench::testing
