// A bitmap resource as a .bmp file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ostrel::hostkit {

// A library keeps a bitmap as the platform does: the device-independent bitmap alone (its
// header, palette and pixels), without the 14-byte file header that a .bmp file starts with.
// Returns the bytes of a .bmp file: the resource itself when it already is one, else the file
// header, computed from the bitmap's own header, followed by the resource. Throws
// std::runtime_error for a resource that is no bitmap.
std::vector<uint8_t> bitmap_file_bytes(const std::vector<uint8_t>& resource);

}  // namespace ostrel::hostkit
