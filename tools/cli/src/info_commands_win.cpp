// The commands `version` and `devices`. Main thread, COM initialised by main.
#include <cstdio>

#include "commands.h"
#include "quenfel.h"
#include "report.h"
#include "video_devices_win.h"

#ifndef QUENFEL_CLI_VERSION
#define QUENFEL_CLI_VERSION "unknown"
#endif

namespace quenfel::cli {

int RunVersion(const Arguments&) {
  char text[QUENFEL_VERSION_BYTES + 1] = {};
  QFVersion(text);
  std::printf("quenfel.exe %s\nQuenfel.dll: %s\n", QUENFEL_CLI_VERSION, text);
  return kSuccess;
}

int RunDevices(const Arguments&) {
  std::vector<VideoDevice> devices;
  std::string error;
  if (!ListVideoDevices(devices, error, true)) return Report(kError, "devices", error);
  if (devices.empty()) {
    std::printf("no video-input devices\n");
    return kNegative;
  }
  int scanners = 0;
  std::printf("%-10s%s\n", "--device", "video-input device");
  for (const VideoDevice& device : devices) {
    if (device.scannerIndex > 0) {
      ++scanners;
      std::printf("%-10d%s", device.scannerIndex, device.name.c_str());
      // The driver opens the next scanner that binds in place of one that does not: say which.
      if (!device.bindable) {
        const VideoDevice* opened = ScannerOpenedBy(devices, device.scannerIndex);
        if (opened != nullptr)
          std::printf("  (cannot be bound: --device %d opens scanner %d)", device.scannerIndex,
                      opened->scannerIndex);
        else
          std::printf("  (cannot be bound: --device %d opens no scanner)", device.scannerIndex);
      }
      std::printf("\n");
    } else {
      std::printf("%-10s%s  (not a scanner)\n", "-", device.name.c_str());
    }
  }
  std::printf(scanners == 1 ? "%d of %zu devices is a \"Talvora\" scanner\n"
                            : "%d of %zu devices are \"Talvora\" scanners\n",
              scanners, devices.size());
  return scanners > 0 ? kSuccess : kNegative;
}

}  // namespace quenfel::cli
