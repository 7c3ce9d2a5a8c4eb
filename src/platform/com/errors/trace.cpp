/*
 * Turns on named trace channels from the OSTREL_TRACE environment variable and writes tagged lines
 * to standard error. The list is parsed once, during static initialization, into a bit mask held
 * in an atomic. The line writer does not consult that mask, so a caller has to test it first. The
 * text helpers at the end format statuses and paths for such lines.
 */
#include "ostrel/com/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "ostrel/com/display_text.h"
#include "ostrel/com/error.h"

namespace ostrel::com::trace {
namespace {

struct ChannelName {
  std::string_view name;
  Channel channel;
};

constexpr ChannelName kChannels[] = {
    {"registry", Channel::kRegistry}, {"creation", Channel::kCreation},
    {"dispatch", Channel::kDispatch}, {"service", Channel::kService},
    {"loop", Channel::kLoop},
};

// Five table entries give (1 << 5) - 1 = 31. This covers the channels only while their enumerators
// are single bits counted from bit 0 without a gap.
constexpr uint32_t kAllChannels = (1u << std::size(kChannels)) - 1;

std::string_view name_of(Channel channel) {
  for (const ChannelName& known : kChannels)
    if (known.channel == channel) return known.name;
  return "?";
}

// Standard error in one write where it takes the line whole; the rest follows when a pipe
// takes less.
void write_whole(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    // A signal that interrupts the call before any byte went out is no failure, so the same bytes
    // are tried again.
    if (written < 0 && errno == EINTR) continue;
    // Any other error drops the rest of the line, since there is nowhere left to report it.
    if (written <= 0) return;
    line.remove_prefix(static_cast<size_t>(written));
  }
}

void report_unknown(std::string_view name) {
  std::string line = "ostrel: OSTREL_TRACE: unknown channel '" +
                     shown_text(utf8_to_utf16_escaped(name)) + "'; known:";
  for (const ChannelName& known : kChannels) line += " " + std::string(known.name) + ",";
  line += " all\n";
  write_whole(line);
}

// The channels that a list such as "service,loop" names; blanks around a name are ignored.
uint32_t parse_channels(std::string_view list) {
  uint32_t channels = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    // Without a comma the whole rest was the name, so the list becomes empty and the loop ends.
    // For "service, loop" the first pass drops 8 characters and leaves " loop".
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) continue;
    if (name == "all") {
      channels |= kAllChannels;
      continue;
    }
    bool known = false;
    for (const ChannelName& entry : kChannels) {
      if (entry.name == name) {
        channels |= static_cast<uint32_t>(entry.channel);
        known = true;
      }
    }
    if (!known) report_unknown(name);
  }
  return channels;
}

uint32_t channels_from_environment() {
  const char* list = std::getenv("OSTREL_TRACE");
  if (!list || !*list) return 0;
  // An exception leaving a static initializer would terminate the process, so a failed parse turns
  // tracing off instead.
  try {
    return parse_channels(list);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Read as the runtime is loaded, before any code of the process can call into it.
std::atomic<uint32_t> detail::active_channels{channels_from_environment()};

void write_line(Channel channel, std::string_view text) noexcept {
  // The write may change errno, and a caller may trace between a failed call and its own look at
  // errno.
  const int saved_errno = errno;
  try {
    std::string line;
    // The fixed parts take 10 characters, which leaves 14 for the channel name; the longest in the
    // table has 8.
    line.reserve(text.size() + 24);
    line += "ostrel[";
    line += name_of(channel);
    line += "] ";
    line += text;
    line += '\n';
    write_whole(line);
  } catch (...) {
    // Out of memory: the line is dropped.
  }
  errno = saved_errno;
}

std::string status_text(HRESULT status) {
  char code[16];
  // The cast prints a negative status as its bit pattern, such as 0x80004005: 10 characters and a
  // NUL, within the 16.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
  std::string text = code;
  if (FAILED(status)) {
    const std::u16string description(describe_status(status));
    if (!description.empty()) text += " " + shown_text(description);
  }
  return text;
}

std::string path_text(std::string_view bytes) {
  return shown_text(utf8_to_utf16_escaped(bytes));
}

}  // namespace ostrel::com::trace
