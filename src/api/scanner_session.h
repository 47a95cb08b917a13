// OpenScanner and CloseScanner: the export layer's way into the engine's Open and Close. Each holds
// the scanner lock for its whole call. Host thread, any thread of the host.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace quenfel {

// 1 when opened (normal profile applied, module pinned), 0 when not; the scanner is then closed.
// `deviceIndex`, when given, becomes DeviceIndex under the lock, just before the open.
int32_t OpenScanner(HWND window, std::optional<int32_t> deviceIndex = std::nullopt);
int32_t CloseScanner();  // always 1; a second close, or one racing it, finds nothing to close

}  // namespace quenfel
