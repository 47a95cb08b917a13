// The commands `version` and `devices`. Main thread, COM initialised by main.
#include <windows.h>
#include <winver.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "quenfel.h"
#include "report.h"
#include "video_devices_win.h"

#ifndef QUENFEL_CLI_VERSION
#define QUENFEL_CLI_VERSION "unknown"
#endif

namespace quenfel::cli {

namespace {

// The string values of a loaded DLL's version resource (as Windows' file properties show them), read
// from the file the process loaded.
class VersionResource {
 public:
  explicit VersionResource(const char* moduleName) {
    const HMODULE module = GetModuleHandleA(moduleName);
    char path[MAX_PATH];
    const DWORD length = module != nullptr ? GetModuleFileNameA(module, path, MAX_PATH) : 0;
    if (length == 0 || length >= MAX_PATH) return;
    path_.assign(path, length);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoA(path, 0, size, data_.data())) {
      data_.clear();
      return;
    }
    // The first language and code page the resource lists.
    struct Translation {
      WORD language, codePage;
    }* translation = nullptr;
    UINT bytes = 0;
    if (VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &bytes) &&
        bytes >= sizeof *translation) {
      char block[32];
      std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation->language,
                    translation->codePage);
      block_ = block;
    }
  }

  const std::string& Path() const { return path_; }
  // The value `name` ("FileVersion", ...), or empty when the DLL has no resource or no such value.
  std::string Value(const char* name) const {
    if (data_.empty() || block_.empty()) return {};
    char* text = nullptr;
    UINT length = 0;
    std::vector<char> copy(data_);  // VerQueryValue wants a writable block
    if (!VerQueryValueA(copy.data(), (block_ + name).c_str(), reinterpret_cast<void**>(&text), &length) ||
        text == nullptr || length == 0)
      return {};
    return std::string(text, strnlen(text, length));
  }

 private:
  std::string path_;
  std::vector<char> data_;
  std::string block_;
};

std::string VersionOf(const VersionResource& resource) {
  const std::string version = resource.Value("FileVersion");
  return version.empty() ? "(no version resource)" : version;
}

}  // namespace

int RunVersion(const Arguments&) {
  char text[QUENFEL_VERSION_BYTES + 1] = {};
  QFVersion(text);
  std::printf("quenfel.exe %s\n", QUENFEL_CLI_VERSION);
  const VersionResource driver("Quenfel.dll");
  std::printf("Quenfel.dll %s: %s\n  loaded from %s\n", VersionOf(driver).c_str(), text,
              driver.Path().c_str());
  // The template formats as the loaded algorithm library states them, not as this tool was built.
  const VersionResource algorithm("VEK_DLL_DORVE.dll");
  const std::string written = algorithm.Value("TemplateFormat"),
                    read = algorithm.Value("TemplateFormatsRead");
  std::printf("VEK_DLL_DORVE.dll %s: ", VersionOf(algorithm).c_str());
  if (written.empty())
    std::printf("template formats not stated");
  else
    std::printf("writes template format %s, reads formats %s", written.c_str(), read.c_str());
  std::printf("\n  loaded from %s\n", algorithm.Path().c_str());
  return kSuccess;
}

int RunDevices(const Arguments&) {
  std::vector<VideoDevice> devices;
  std::string error;
  if (!ListVideoDevices(devices, error, true)) return Report(kError, "devices", error);
  if (devices.empty()) {
    std::printf("no video-input devices%s\n", NoDevicesCause().c_str());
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
