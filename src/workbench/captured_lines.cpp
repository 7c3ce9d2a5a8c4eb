/*
 * Hands back in pieces what was written to a FILE* in memory, with taken_ marking where the next
 * piece starts.
 */
#include "captured_lines.h"

#include <cstdlib>
#include <stdexcept>

namespace ostrel::workbench {

CapturedLines::CapturedLines() {
  file_ = ::open_memstream(&buffer_, &size_);
  if (!file_) throw std::runtime_error("cannot open a memory stream for the log");
}

CapturedLines::~CapturedLines() {
  // The stream uses the buffer until it is closed, so freeing comes second.
  std::fclose(file_);
  std::free(buffer_);
}

std::string CapturedLines::take() {
  // Flushing brings buffer_ and size_ up to date; the buffer may have moved since the last take.
  std::fflush(file_);
  std::string text(buffer_ + taken_, size_ - taken_);
  taken_ = size_;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace ostrel::workbench
