// One ShowSizeFolder as a whole command, for timing beside `du -sb`:
//   queries_show_size_folder FOLDER     prints the size text of FOLDER
//   queries_show_size_folder --make-tree ROOT   makes the benchmark tree at ROOT
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_tree.h"
#include "support/bench_control.h"
#include "support/registered_service.h"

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
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-size-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  RegisterRealService(dir + "/registry.reg");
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
  std::filesystem::remove_all(dir);
  return status;
}
