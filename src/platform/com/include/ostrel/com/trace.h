// The trace: one line on standard error for each event of the channels that OSTREL_TRACE names,
// such as OSTREL_TRACE=service,loop, or all of them with OSTREL_TRACE=all:
//
//   registry   each read of the registry file and each write of it
//   creation   libraries loaded, class objects got, instances created
//   dispatch   every Invoke of type-library dispatch, with the member, arguments and result
//   service    every method of the file-system service, with its object's path and its status
//   loop       timers armed, disarmed and fired
//
// The runtime reads the variable once, as it is loaded; an unknown channel is reported then and
// ignored. Where a channel is off, an event costs one load and one branch. A trace never
// changes what the traced code does: its text is made only when it is written, a failure to
// make or write it drops the line, and the thread's errno and error info are left as they were.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel/com/api.h"

namespace ostrel::com::trace {

enum class Channel : uint32_t {
  kRegistry = 1u << 0,
  kCreation = 1u << 1,
  kDispatch = 1u << 2,
  kService = 1u << 3,
  kLoop = 1u << 4,
};

namespace detail {
// The channels that are on, one bit each, as OSTREL_TRACE named them.
extern OSTREL_COM_API std::atomic<uint32_t> active_channels;
}  // namespace detail

inline bool enabled(Channel channel) {
  return (detail::active_channels.load(std::memory_order_relaxed) &
          static_cast<uint32_t>(channel)) != 0;
}

// Writes "ostrel[<channel>] <text>" and a line feed to standard error in a single write, so
// that the lines of several threads never mix.
OSTREL_COM_API void write_line(Channel channel, std::string_view text) noexcept;

// Writes the line that `make` returns when the channel is on; `make` runs only then.
template <class Make>
void emit(Channel channel, Make&& make) noexcept {
  if (enabled(channel)) [[unlikely]] {
    try {
      write_line(channel, make());
    } catch (...) {
      // Out of memory while making the text: the line is dropped, the traced call goes on.
    }
  }
}

// A status as "0x800A0046", with its standard description after it where it is a failure
// that the runtime has a text for: "0x800A0046 Permission denied".
OSTREL_COM_API std::string status_text(HRESULT status);

// A path's bytes as the trace shows them: as the shell shows them, with control characters
// written as their codes.
OSTREL_COM_API std::string path_text(std::string_view bytes);

}  // namespace ostrel::com::trace
