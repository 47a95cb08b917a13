// Lists the video-input devices through DirectShow's system device enumerator (see
// video_devices_win.h). Main thread, COM initialised by the caller.
#include "video_devices_win.h"

#include <dshow.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>

namespace quenfel::cli {
namespace {

using Microsoft::WRL::ComPtr;

constexpr const char* kScannerPattern = "Talvora";

std::string Narrow(const wchar_t* text, UINT codePage) {
  const int bytes = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes - 1));
  return out;
}

// The friendly name of one device, or false when it has none (the driver skips such devices).
bool ReadFriendlyName(IMoniker* moniker, std::wstring& name) {
  ComPtr<IPropertyBag> bag;
  if (moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)) != S_OK) return false;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  const bool read =
      bag->Read(L"FriendlyName", &value, nullptr) == S_OK && value.vt == VT_BSTR && value.bstrVal;
  if (read) name = value.bstrVal;
  VariantClear(&value);
  return read;
}

// Whether the device's filter can be made, as the driver makes it; the filter is released at once.
bool CanBind(IMoniker* moniker) {
  ComPtr<IBaseFilter> filter;
  return SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter))) && filter;
}

}  // namespace

const VideoDevice* ScannerOpenedBy(const std::vector<VideoDevice>& devices, int device) {
  for (const VideoDevice& d : devices)
    if (d.scannerIndex >= device && d.bindable) return &d;
  return nullptr;
}

bool ListVideoDevices(std::vector<VideoDevice>& devices, std::string& error, bool bind) {
  devices.clear();
  ComPtr<ICreateDevEnum> enumerator;
  HRESULT hr =
      CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator));
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    error = std::string("DirectShow's system device enumerator is not available (error ") + code + ")";
    return false;
  }
  ComPtr<IEnumMoniker> category;
  hr = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &category, 0);
  if (hr == S_FALSE || !category) return true;  // no video-input device at all
  if (FAILED(hr)) {
    error = "the video-input devices cannot be listed";
    return false;
  }
  int scanners = 0;
  ComPtr<IMoniker> moniker;
  while (category->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    std::wstring name;
    if (!ReadFriendlyName(moniker.Get(), name)) continue;
    VideoDevice device;
    device.name = Narrow(name.c_str(), CP_UTF8);
    if (std::strstr(Narrow(name.c_str(), CP_ACP).c_str(), kScannerPattern) != nullptr) {
      device.scannerIndex = ++scanners;
      if (bind) device.bindable = CanBind(moniker.Get());
    }
    devices.push_back(std::move(device));
  }
  return true;
}

std::string NoDevicesCause() {
#if defined(_WIN64)
  return "; likely cause: the scanner is registered for 32-bit programs only, which this 64-bit tool does "
         "not see (use bin\\x86\\quenfel.exe, or register the scanner for 64-bit programs)";
#else
  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
    return "; likely cause: this 32-bit tool runs on 64-bit Windows (or in a 64-bit Wine prefix) and sees "
           "only devices registered for 32-bit programs, so a scanner registered for 64-bit programs is "
           "not listed (use bin\\x64\\quenfel.exe, or register bin\\x86's virtual scanner too)";
  }
  return {};
#endif
}

std::string ExplainOpenFailure(int device) {
  std::vector<VideoDevice> devices;
  std::string error;
  if (!ListVideoDevices(devices, error, true)) return "the scanner could not be opened: " + error;
  int scanners = 0;
  const VideoDevice* chosen = nullptr;
  for (const VideoDevice& d : devices) {
    if (d.scannerIndex == 0) continue;
    ++scanners;
    if (d.scannerIndex == device) chosen = &d;
  }
  if (devices.empty())
    return "no scanner attached: there are no video-input devices" + NoDevicesCause() +
           " (see `quenfel devices`)";
  if (scanners == 0) {
    return "no scanner attached: none of the " + std::to_string(devices.size()) +
           " video-input devices has \"Talvora\" in its name (see `quenfel devices`)";
  }
  if (chosen == nullptr) {
    return "there is no scanner " + std::to_string(device) + ": " + std::to_string(scanners) +
           (scanners == 1 ? " scanner is" : " scanners are") + " attached (see `quenfel devices`)";
  }
  if (ScannerOpenedBy(devices, device) == nullptr) {
    return "scanner " + std::to_string(device) + " (\"" + chosen->name + "\") cannot be bound" +
           (chosen->scannerIndex < scanners ? ", nor can any scanner after it" : "") +
           " (its filter cannot be made: see `quenfel devices`)";
  }
  return "scanner " + std::to_string(device) + " (\"" + chosen->name +
         "\") is attached but its capture graph could not be built (in use elsewhere? under Wine the video "
         "renderer needs a display: run under xvfb-run)";
}

}  // namespace quenfel::cli
