// OpenScanner and CloseScanner: the export layer's way into the engine's Open and Close.
// Host thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quenfel {

int32_t OpenScanner(HWND window);  // 1 when opened (normal profile applied), 0 when not
int32_t CloseScanner();            // always 1

}  // namespace quenfel
