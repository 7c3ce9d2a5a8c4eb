// One ShowSizeFolder or FolderBt as a whole command, for timing beside `du -sb`:
//   queries_show_size_folder FOLDER          prints the size text of FOLDER (ShowSizeFolder)
//   queries_show_size_folder --bytes FOLDER  prints its size in bytes (FolderBt)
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
  const bool bytes = argc == 3 && std::string(argv[1]) == "--bytes";
  if (argc != 2 && !bytes) {
    std::fprintf(stderr, "usage: %s [--bytes] FOLDER | --make-tree ROOT\n", argv[0]);
    return 2;
  }
  InProcessService service;
  int status = 0;
  {
    auto control = BenchControl::create();
    control->set_folder(argv[argc - 1]);
    const ostrel::com::Variant size = bytes ? control->FolderBt() : control->ShowSizeFolder();
    if (size.type() == VT_BSTR)
      std::printf("%s\n", ostrel::com::Bstr::copy_of(size.raw().bstrVal).utf8().c_str());
    else if (bytes && !size.is_empty())
      std::printf("%.0f\n", size.converted(VT_R8).raw().dblVal);
    else
      status = 1;  // no folder there, or its size could not be read
  }
  return status;
}
