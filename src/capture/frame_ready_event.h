// FrameReadyEvent: the auto-reset event the frame callback signals (streaming thread) and
// RequestFrame waits on (host thread). Created by Open, closed by Close while no graph runs; while
// it does not exist every wait returns at once.
#pragma once

#include <cstdint>

namespace quenfel {

void CreateFrameReadyEvent();  // unnamed, auto-reset, not signalled; replaces none (caller closes first)
void CloseFrameReadyEvent();   // no-op when there is none
bool FrameReadyEventExists();
void SignalFrameReady();                  // no-op when there is none
bool WaitFrameReady(uint32_t timeoutMs);  // true when it consumed a signal; false at once when there is none
void ResetFrameReady();                   // drops a pending signal

// Native stand-in only, for tests of the hand-over: the next SignalFrameReady sleeps this long
// before it signals, holding the callback at work after its conversion.
void DelayNextFrameReadySignal(uint32_t milliseconds);

}  // namespace quenfel
