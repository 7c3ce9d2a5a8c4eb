// One ShowSizeFolder as a whole command, for timing beside `du -sb`:
//   queries_show_size_folder FOLDER     prints the size text of FOLDER
//   queries_show_size_folder --make-tree ROOT   makes the benchmark tree at ROOT
// The service is this process's own class object, as for clear_tool: the command times the
// member, not a registration (a registry written and synced to disk) on each run.
#include <cstdio>
#include <string>

#include "bench_tree.h"
#include "support/bench_control.h"
#include "support/in_process_service.h"

int main(int argc, char** argv) {
  using namespace ostrel::bench;
  if (argc == 3 && std::string(argv[1]) == "--make-tree") {
    std::printf("%llu bytes\n", static_cast<unsigned long long>(MakeTree(argv[2])));
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER | --make-tree ROOT\n", argv[0]);
    return 2;
  }
  InProcessService service;
  int status = 0;
  {
    auto control = BenchControl::create();
    control->set_folder(argv[1]);
    const ostrel::com::Variant text = control->ShowSizeFolder();
    if (text.type() == VT_BSTR)
      std::printf("%s\n", ostrel::com::Bstr::copy_of(text.raw().bstrVal).utf8().c_str());
    else
      status = 1;  // no folder there, or its size could not be read
  }
  return status;
}
