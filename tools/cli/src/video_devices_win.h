// The video-input devices as DirectShow's system device enumerator lists them, and which of them the
// driver would take for a scanner: a friendly name that contains "Talvora" (case-sensitive, in the
// process's ANSI code page), numbered from 1 among the scanners only, as QFInitDevEx counts them.
// Main thread; the caller has initialised COM on it.
#pragma once

#include <string>
#include <vector>

namespace quenfel::cli {

struct VideoDevice {
  std::string name;      // UTF-8, for printing
  int scannerIndex = 0;  // 1, 2, ... for scanners; 0 for other devices
};

// False (with `error`) when the enumerator itself fails; an empty list is a success.
bool ListVideoDevices(std::vector<VideoDevice>& devices, std::string& error);

// Why QFInitDevEx(device) may have failed, from the device list: no scanner, too few, or a scanner
// whose graph could not be built.
std::string ExplainOpenFailure(int device);

}  // namespace quenfel::cli
