/*
 * Chooses the registry path from the environment at each call, treating an empty variable as
 * unset, and returns the plain words "the registry" when no variable helps.
 */
#include "registry_location.h"

#include <cstdlib>

namespace ostrel::host {

std::string registry_location() {
  if (const char* path = std::getenv("OSTREL_REGISTRY"); path && *path) return path;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::string(home) + "/.local/share";
  } else {
    return "the registry";
  }
  return data + "/ostrel/registry.reg";
}

}  // namespace ostrel::host
