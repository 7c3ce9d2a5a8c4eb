// DelFolder of a tree of 2,000 files through the workbench's window, the control created
// through the registry as the workbench creates it: once with Qt's events processed at every
// pump (the window repaints during the clear), once with the pump hook removed (the window
// frozen until the member returns). The difference is what the live window costs. Run with
// QT_QPA_PLATFORM=offscreen; the build's libraries are registered into a private registry.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "control_classes.h"
#include "main_window.h"
#include "ostrel/com/api.h"
#include "ostrel/forms/loop.h"
#include "support/scratch_folder.h"

namespace {

using ostrel::bench::numbered;
using ostrel::bench::scratch_folder;

namespace fsys = std::filesystem;

// Four folders of 500 small files.
fsys::path make_tree(int run) {
  const fsys::path tree = scratch_folder() / numbered('t', run);
  for (int d = 0; d < 4; ++d) {
    const fsys::path folder = tree / numbered('d', d);
    fsys::create_directories(folder);
    for (int f = 0; f < 500; ++f) std::ofstream(folder / numbered('f', f)) << "ostrel\n";
  }
  return tree;
}

void register_libraries() {
  const char* build = std::getenv("OSTREL_BUILD_DIR");
  const std::string lib = std::string(build && *build ? build : OSTREL_DEFAULT_BUILD_DIR) + "/lib/";
  const std::string registry = (scratch_folder() / "registry.reg").string();
  ::setenv("OSTREL_REGISTRY", registry.c_str(), 1);
  ostrel::workbench::register_library(lib + "ostrel-scripting.so", false);
  ostrel::workbench::register_library(lib + "Quorvane.ocx", false);
}

void clear_trees(benchmark::State& state, bool live_window) {
  ostrel::workbench::MainWindow window;
  window.report_error = [&](const QString& message) { state.SkipWithError(qPrintable(message)); };
  window.show();
  ostrel::workbench::PlacedControl* control = nullptr;
  for (const auto& klass : window.toolbox_classes())
    if (klass.prog_id == u"Ostrel.Quorvane") control = window.insert(klass);
  if (!control) return state.SkipWithError("Ostrel.Quorvane is not registered");
  if (!live_window) OstrelLoopSetPumpHook(nullptr, nullptr);
  static int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string tree = make_tree(++run).string();
    control->put(u"FolderName", std::u16string(tree.begin(), tree.end()));
    state.ResumeTiming();
    if (!control->call(u"DelFolder").succeeded) state.SkipWithError("DelFolder failed");
    state.PauseTiming();
    OstrelLoopRunUntilIdle(5000);  // the tick removes the emptied folder
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_DelFolderLiveWindow(benchmark::State& state) {
  clear_trees(state, true);
}
void BM_DelFolderFrozenWindow(benchmark::State& state) {
  clear_trees(state, false);
}
BENCHMARK(BM_DelFolderLiveWindow)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelFolderFrozenWindow)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  register_libraries();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
