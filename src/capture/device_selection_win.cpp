// FindCaptureDevice: the DeviceIndex-th video-input device whose friendly name contains the
// engine's FriendlyNamePattern, counting matching devices only, bound to its IBaseFilter; and
// ReportDeviceSearch, the reason when none was bound. Host thread, inside the graph build (COM
// initialised by Open).
#include <cstdio>
#include <cstring>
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

// Copies `name` into `out` (kNameBytes with its terminator), cut at a character boundary when it is
// longer.
void CopyName(std::string_view name, char (&out)[DeviceSearch::kNameBytes]) {
  size_t length = 0;
  while (length < name.size()) {
    const bool lead = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(name[length])) != 0;
    const size_t next = length + ((lead && length + 1 < name.size()) ? 2 : 1);
    if (next >= sizeof out) break;
    length = next;
  }
  std::memcpy(out, name.data(), length);
  out[length] = '\0';
}

void NoteBindFailure(DeviceSearch& search, int32_t scanner, HRESULT status, std::string_view name) {
  if (search.bindFailures < DeviceSearch::kKeptBindFailures) {
    DeviceSearch::BindFailure& failure = search.failures[search.bindFailures];
    failure.scanner = scanner;
    failure.status = status;
    CopyName(name, failure.name);
  }
  ++search.bindFailures;
}

}  // namespace

void ReportDeviceSearch(const DeviceSearch& search, int32_t deviceIndex, const char* pattern) {
  namespace msg = capture_messages;
  if (FAILED(search.enumeratorStatus)) {
    ReportCaptureError(msg::kNoDeviceEnumerator, search.enumeratorStatus);
    return;
  }
  if (FAILED(search.listStatus)) {
    ReportCaptureError(msg::kNoDeviceList, search.listStatus);
    return;
  }
  char line[256];
  if (search.bindFailures == 0) {
    const int32_t asked = deviceIndex < 1 ? 1 : deviceIndex;  // 0 and below open the first scanner
    if (search.scanners == 0) {
      std::snprintf(line, sizeof line,
                    "There is no scanner %ld: no scanner is attached (no video-input device has \"%s\" in "
                    "its name)",
                    static_cast<long>(asked), pattern);
    } else {
      std::snprintf(line, sizeof line,
                    "There is no scanner %ld: %ld scanner%s attached (video-input devices with \"%s\" in "
                    "their name)",
                    static_cast<long>(asked), static_cast<long>(search.scanners),
                    search.scanners == 1 ? " is" : "s are", pattern);
    }
    ReportCaptureError(line);
    return;
  }
  const int32_t kept = search.bindFailures < DeviceSearch::kKeptBindFailures
                           ? search.bindFailures
                           : DeviceSearch::kKeptBindFailures;
  for (int32_t i = 0; i < kept; ++i) {
    const DeviceSearch::BindFailure& failure = search.failures[i];
    std::snprintf(line, sizeof line, "Scanner %ld (\"%s\") could not be bound",
                  static_cast<long>(failure.scanner), failure.name);
    ReportCaptureError(line, failure.status);
  }
  if (search.bindFailures > kept) {
    std::snprintf(line, sizeof line, "%ld more scanners after scanner %ld could not be bound",
                  static_cast<long>(search.bindFailures - kept),
                  static_cast<long>(search.failures[kept - 1].scanner));
    ReportCaptureError(line);
  }
}

void CaptureEngine::FindCaptureDevice(IBaseFilter** filterSlot, DeviceSearch* search) {
  if (filterSlot == nullptr) return;
  *filterSlot = nullptr;
  DeviceSearch unused;
  DeviceSearch& found = search != nullptr ? *search : unused;
  found = DeviceSearch{};

  ComPtr<ICreateDevEnum> deviceEnum;
  found.enumeratorStatus =
      CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&deviceEnum));
  if (!deviceEnum) {
    if (SUCCEEDED(found.enumeratorStatus)) found.enumeratorStatus = E_NOINTERFACE;
    return;
  }

  ComPtr<IEnumMoniker> devices;
  const HRESULT listed = deviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &devices, 0);
  if (listed == S_FALSE) {
    ReportCaptureError(capture_messages::kEmptyVideoCategory);
    return;  // the category enumerator (if any) goes before the device enumerator
  }
  if (!devices) {
    found.listStatus = FAILED(listed) ? listed : E_POINTER;
    return;
  }

  devices->Reset();
  int32_t matchCounter = 1;
  for (;;) {
    ComPtr<IMoniker> moniker;
    if (devices->Next(1, &moniker, nullptr) != S_OK || !moniker) break;
    AnsiName name;
    if (!ReadFriendlyName(moniker.Get(), name)) continue;
    if (!ContainsAtCharacterBoundary(name.view(), FriendlyNamePattern)) continue;
    found.scanners = matchCounter;
    if (matchCounter >= DeviceIndex) {
      const HRESULT bound =
          moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filterSlot));
      if (*filterSlot != nullptr) break;
      NoteBindFailure(found, matchCounter, bound, name.view());
    }
    ++matchCounter;
  }
  // Locals go in reverse order of declaration: the category enumerator, then the device enumerator.
}

}  // namespace quenfel
