// Kept for hosts written against earlier releases: the library's identifiers live in
// ostrel/quorvane/identifiers.h.
#pragma once

#include "ostrel/quorvane/identifiers.h"
