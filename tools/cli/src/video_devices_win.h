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
  bool bindable = true;  // a scanner whose filter could be made (BindToObject), when the list binds
};

// False (with `error`) when the enumerator itself fails; an empty list is a success. With `bind`, each
// scanner's filter is made and released at once, as the driver makes it, to tell which scanners it can
// open.
bool ListVideoDevices(std::vector<VideoDevice>& devices, std::string& error, bool bind = false);

// The scanner that QFInitDevEx(window, device) opens, from a list made with `bind`: the driver takes
// the first scanner numbered `device` or later whose filter can be made. Null when there is none.
const VideoDevice* ScannerOpenedBy(const std::vector<VideoDevice>& devices, int device);

// The likely cause when no video-input device is listed at all, as a fragment to follow "no
// video-input devices" (empty when there is none to suggest): each architecture's programs see the
// devices registered for it, so a 32-bit tool on 64-bit Windows (or in a 64-bit Wine prefix) misses a
// scanner registered for 64-bit programs only, and a 64-bit tool one registered for 32-bit programs.
std::string NoDevicesCause();

// Why QFInitDevEx(device) may have failed, from the device list: no scanner, too few, or a scanner
// whose graph could not be built.
std::string ExplainOpenFailure(int device);

}  // namespace quenfel::cli
