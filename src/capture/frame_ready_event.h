// FrameReadyEvent: the auto-reset event the frame callback signals and GrabFrame waits on. Created
// by Open, closed by Close; while it does not exist every wait fails at once.
#pragma once

#include <cstdint>

namespace quenfel {

void CreateFrameReadyEvent();   // unnamed, auto-reset, not signalled; replaces none (caller closes first)
void CloseFrameReadyEvent();    // no-op when there is none
bool FrameReadyEventExists();
void SignalFrameReady();        // no-op when there is none
void WaitFrameReady(uint32_t timeoutMs);  // returns at once when there is none
void ResetFrameReady();         // drops a pending signal

}  // namespace quenfel
