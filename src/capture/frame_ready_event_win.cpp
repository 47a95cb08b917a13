// FrameReadyEvent: an unnamed auto-reset Win32 event. Open creates it and Close closes it on the
// host's thread while no graph runs; the streaming thread only signals it.
#include <windows.h>

#include "capture/frame_ready_event.h"

namespace quenfel {
namespace {

HANDLE FrameReadyEvent = nullptr;

}  // namespace

void CreateFrameReadyEvent() { FrameReadyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr); }

void CloseFrameReadyEvent() {
  if (FrameReadyEvent == nullptr) return;
  CloseHandle(FrameReadyEvent);
  FrameReadyEvent = nullptr;
}

bool FrameReadyEventExists() { return FrameReadyEvent != nullptr; }

void SignalFrameReady() {
  if (FrameReadyEvent != nullptr) SetEvent(FrameReadyEvent);
}

bool WaitFrameReady(uint32_t timeoutMs) {
  return FrameReadyEvent != nullptr && WaitForSingleObject(FrameReadyEvent, timeoutMs) == WAIT_OBJECT_0;
}

void ResetFrameReady() {
  if (FrameReadyEvent != nullptr) ResetEvent(FrameReadyEvent);
}

}  // namespace quenfel
