// clear_tool: runs one of the control's folder operations in-process on the real service, for
// timing whole commands side by side with rm and cp.
//
//   clear_tool delete FOLDER            DelFolder, then the event loop until the tick has
//                                       removed FOLDER
//   clear_tool copy FOLDER RECEIVER     FolderCopy of FOLDER into RECEIVER
//
// For delete the tool shortens Timer1's Interval to 1 ms: with the control's 1000 ms the run
// would mostly wait for the tick, and the wait is no work of the clear. The tick itself still
// runs on the loop, as it does for a host. Exit status 0 only when the operation did its work
// (both members skip failures silently, so the tool checks the outcome on disk).
//
// With OSTREL_BENCH_OLD_KERNEL=1 the tool first installs a system-call filter that answers
// ENOSYS to openat2 and getxattrat, as a kernel before 5.6 and 6.13 would: the service then
// takes its older ways (each path component opened with O_NOFOLLOW, stored flags read through
// /proc/self/fd), and the run shows what those cost.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ostrel/com/error.h"
#include "ostrel/forms/event_loop.h"
#include "support/bench_control.h"
#include "support/in_process_service.h"

namespace {

using ostrel::com::Bstr;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string last_component(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run_delete(ostrel::bench::BenchControl& control, const std::string& folder) {
  control.put_FolderName(Bstr::from_utf8(folder).get());
  control.set_timer_interval(std::chrono::milliseconds(1));
  control.DelFolder();
  ostrel::forms::EventLoop::current().run_until_idle(std::chrono::seconds(30));
  if (exists(folder)) {
    std::fprintf(stderr, "clear_tool: %s is still there\n", folder.c_str());
    return 1;
  }
  return 0;
}

int run_copy(ostrel::bench::BenchControl& control, const std::string& folder,
             const std::string& receiver) {
  control.put_FolderName(Bstr::from_utf8(folder).get());
  control.put_FolderCopyReceiver(Bstr::from_utf8(receiver).get());
  control.FolderCopy();
  if (!exists(receiver + "/" + last_component(folder))) {
    std::fprintf(stderr, "clear_tool: no copy of %s in %s\n", folder.c_str(), receiver.c_str());
    return 1;
  }
  return 0;
}

// The filter of OSTREL_BENCH_OLD_KERNEL: ENOSYS for openat2 (437) and getxattrat (464), every
// other call allowed. Returns false when the system refuses the filter.
bool imitate_old_kernel() {
  constexpr unsigned kOpenat2 = 437;
  constexpr unsigned kGetxattrat = 464;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpenat2, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kGetxattrat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool is_delete = argc == 3 && std::strcmp(argv[1], "delete") == 0;
  const bool is_copy = argc == 4 && std::strcmp(argv[1], "copy") == 0;
  if (!is_delete && !is_copy) {
    std::fprintf(stderr, "usage: clear_tool delete FOLDER | clear_tool copy FOLDER RECEIVER\n");
    return 2;
  }
  const char* old_kernel = std::getenv("OSTREL_BENCH_OLD_KERNEL");
  if (old_kernel && std::strcmp(old_kernel, "1") == 0 && !imitate_old_kernel()) {
    std::perror("clear_tool: system-call filter");
    return 1;
  }
  try {
    ostrel::bench::InProcessService service;
    auto control = ostrel::bench::BenchControl::create();
    return is_delete ? run_delete(*control, argv[2]) : run_copy(*control, argv[2], argv[3]);
  } catch (const ostrel::com::ComError& e) {
    std::fprintf(stderr, "clear_tool: %s\n", e.what());
    return 1;
  }
}
