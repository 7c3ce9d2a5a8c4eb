// The service's failures: the platform's run-time error codes with their descriptions.
#pragma once

#include <string_view>

#include "ostrel/com/error.h"
#include "ostrel/com/hresult.h"

namespace ostrel::scripting {

inline constexpr std::u16string_view kSource = u"Scripting.FileSystemObject";

// The codes of the scripts' drive and rename members: 68 "Device unavailable", 71 "Disk not
// ready", 74 "Can't rename with different drive".
inline constexpr HRESULT kDeviceUnavailable = static_cast<HRESULT>(0x800A0044);
inline constexpr HRESULT kDiskNotReady = static_cast<HRESULT>(0x800A0047);
inline constexpr HRESULT kRenameAcrossDrives = static_cast<HRESULT>(0x800A004A);

// What a path was expected to name; a missing file and a missing folder report differently.
enum class ItemKind { kFile, kFolder };

// The description that goes with one of the service's codes.
std::u16string_view describe(HRESULT code);

[[noreturn]] void fail(HRESULT code);
// Maps an errno from a call on an item to the service's code and throws it.
[[noreturn]] void fail_errno(int err, ItemKind kind);
HRESULT code_for_errno(int err, ItemKind kind);

}  // namespace ostrel::scripting
