// CallbackPresence: whether the frame callback may be at work on a request. The callback (streaming
// thread) raises it before it claims a request and lowers it once it is completely done, signal
// included; the host (RequestFrame) waits for the lowering when it finds its request claimed. The
// host sleeps on a condition variable meanwhile instead of spinning, so a host thread of higher
// priority never keeps the streaming thread from finishing. Windows: an SRW lock and a Win32
// condition variable (no thread runtime needed); native: the standard library's.
#pragma once

namespace quenfel {

// Streaming thread: raised before the claim of FrameRequested, which publishes it (release order).
void RaiseCallbackPresence();
// Streaming thread: lowered after the callback's last touch of a request; wakes a waiting host.
void LowerCallbackPresence();
// Host thread: returns once the presence is lowered; what the callback wrote before it is visible.
void WaitCallbackAbsent();

}  // namespace quenfel
