// FindCaptureDevice: the DeviceIndex-th video-input device whose friendly name contains the
// engine's FriendlyNamePattern, counting matching devices only, bound to its IBaseFilter.
// Host thread, inside the graph build (COM initialised by Open).
#include <memory>
#include <new>
#include <string_view>

#include "capture/capture_engine.h"
#include "capture/capture_messages.h"
#include "capture/com_holders.h"

namespace quenfel {

namespace {

using Microsoft::WRL::ComPtr;

// A device's friendly name in the process's ANSI code page, in memory of its own.
class AnsiName {
 public:
  std::string_view view() const { return {text_.get(), length_}; }

  // Converts `name`; false when there is no memory for it (the device is then passed over, as one
  // whose name cannot be read). A name that cannot be converted becomes empty.
  bool Assign(const wchar_t* name) {
    text_.reset();
    length_ = 0;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return true;
    text_.reset(new (std::nothrow) char[static_cast<size_t>(bytes)]);
    if (!text_) return false;
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, text_.get(), bytes, nullptr, nullptr) != bytes) return true;
    length_ = static_cast<size_t>(bytes) - 1;  // the terminator
    return true;
  }

 private:
  std::unique_ptr<char[]> text_;
  size_t length_ = 0;
};

// Case-sensitive substring search that tries only character boundaries, so that in a multibyte
// code page the pattern never matches the trail byte of one character and the lead of the next.
bool ContainsAtCharacterBoundary(std::string_view text, std::string_view pattern) {
  for (size_t at = 0; at + pattern.size() <= text.size();) {
    if (text.compare(at, pattern.size(), pattern) == 0) return true;
    const bool lead = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(text[at])) != 0;
    at += (lead && at + 1 < text.size()) ? 2 : 1;
  }
  return false;
}

// Reads the device's friendly name; false when its property bag or the name cannot be read.
bool ReadFriendlyName(IMoniker* moniker, AnsiName& name) {
  ComPtr<IPropertyBag> bag;
  if (moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)) != S_OK || !bag) return false;
  VariantValue value;
  V_VT(value.get()) = VT_BSTR;
  if (bag->Read(L"FriendlyName", value.get(), nullptr) != S_OK) return false;
  if (V_VT(value.get()) != VT_BSTR || V_BSTR(value.get()) == nullptr) return false;
  return name.Assign(V_BSTR(value.get()));  // the VARIANT is cleared and the bag released here
}

}  // namespace

void CaptureEngine::FindCaptureDevice(IBaseFilter** filterSlot) {
  if (filterSlot == nullptr) return;
  *filterSlot = nullptr;

  ComPtr<ICreateDevEnum> deviceEnum;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&deviceEnum));
  if (!deviceEnum) return;

  ComPtr<IEnumMoniker> devices;
  const HRESULT listed = deviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &devices, 0);
  if (listed == S_FALSE) {
    ReportCaptureError(capture_messages::kEmptyVideoCategory);
    return;  // the category enumerator (if any) goes before the device enumerator
  }
  if (!devices) return;

  devices->Reset();
  int32_t matchCounter = 1;
  for (;;) {
    ComPtr<IMoniker> moniker;
    if (devices->Next(1, &moniker, nullptr) != S_OK || !moniker) break;
    AnsiName name;
    if (!ReadFriendlyName(moniker.Get(), name)) continue;
    if (!ContainsAtCharacterBoundary(name.view(), FriendlyNamePattern)) continue;
    if (matchCounter >= DeviceIndex) {
      moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filterSlot));
      if (*filterSlot != nullptr) break;
    }
    ++matchCounter;
  }
  // Locals go in reverse order of declaration: the category enumerator, then the device enumerator.
}

}  // namespace quenfel
