// What the trace says of the registry file: "read /home/ann/.local/share/ostrel/registry.reg
// (12 keys)", and "wrote ..." for a write.
#pragma once

#include <string>

#include "ostrel/com/registry.h"
#include "ostrel/com/trace.h"

namespace ostrel::com::registry {

inline void trace_registry(const char* event, const std::string& file, const Hive& hive) {
  trace::emit(trace::Channel::kRegistry, [&] {
    return std::string(event) + " " + trace::path_text(file) + " (" +
           std::to_string(hive.keys().size()) + " keys)";
  });
}

}  // namespace ostrel::com::registry
