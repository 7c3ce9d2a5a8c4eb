// A FILE* whose lines the workbench takes back as text, so the host's reporters write the
// workbench's log in the very formats they print.
#pragma once

#include <cstdio>
#include <string>

namespace ostrel::workbench {

class CapturedLines {
 public:
  CapturedLines();
  ~CapturedLines();
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  FILE* file() const { return file_; }
  // What was written since the last take, without the final line end.
  std::string take();

 private:
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t taken_ = 0;
};

}  // namespace ostrel::workbench
