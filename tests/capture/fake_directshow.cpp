// Behaviour of the DirectShow fakes. Test thread only.
#include "fake_directshow.h"

#include <cstring>

namespace quenfel::fakes {

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

namespace {

const char* TypeName(const GUID* type) {
  if (type == nullptr) return "none";
  if (*type == MEDIATYPE_Interleaved) return "Interleaved";
  if (*type == MEDIATYPE_Video) return "Video";
  return "other";
}

const char* CategoryName(const GUID* category) {
  if (category == nullptr) return "none";
  if (*category == PIN_CATEGORY_CAPTURE) return "Capture";
  if (*category == PIN_CATEGORY_PREVIEW) return "Preview";
  if (*category == PIN_CATEGORY_VIDEOPORT) return "VideoPort";
  return "other";
}

template <typename T>
T* CoTaskCopy(const T& value, size_t bytes = sizeof(T)) {
  void* block = CoTaskMemAlloc(bytes);
  std::memset(block, 0, bytes);
  std::memcpy(block, &value, sizeof(T) < bytes ? sizeof(T) : bytes);
  return static_cast<T*>(block);
}

}  // namespace

HRESULT FakeMediaControl::Run() {
  Record("Run");
  return runStatus;
}

HRESULT FakeMediaControl::Stop() {
  Record("Stop");
  return S_OK;
}

HRESULT FakeVideoWindow::put_Owner(OAHWND owner) {
  Record("Video put_Owner " + std::to_string(static_cast<long long>(owner)));
  return S_OK;
}

HRESULT FakeGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  Record("AddFilter " + Narrow(name));
  const auto configured = addFilterStatus.find(name == nullptr ? L"" : name);
  const HRESULT status = configured == addFilterStatus.end() ? S_OK : configured->second;
  if (FAILED(status)) return status;
  if (filter == nullptr) return E_POINTER;
  filter->AddRef();
  filters_.push_back(filter);
  filterNames.emplace_back(name == nullptr ? L"" : name);
  return status;
}

void FakeGraph::OnLastRelease() {
  std::vector<IBaseFilter*> held;
  held.swap(filters_);
  filterNames.clear();
  for (IBaseFilter* filter : held) filter->Release();
}

HRESULT FakeGrabber::SetOneShot(WINBOOL oneShot) {
  Record("Grabber SetOneShot " + std::to_string(oneShot));
  return S_OK;
}

HRESULT FakeGrabber::SetMediaType(const AM_MEDIA_TYPE* type) {
  Record("Grabber SetMediaType");
  if (type != nullptr) requested = *type;
  return setMediaTypeStatus;
}

HRESULT FakeGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  Record("Grabber GetConnectedMediaType");
  if (FAILED(connectedTypeStatus)) return connectedTypeStatus;
  VIDEOINFOHEADER format{};
  format.bmiHeader.biWidth = 320;
  format.bmiHeader.biHeight = 240;
  *type = AM_MEDIA_TYPE{};
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB24;
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof format;
  type->pbFormat = reinterpret_cast<BYTE*>(CoTaskCopy(format));
  connectedHeld.AddRef();
  type->pUnk = connectedHeld.Interface();
  return connectedTypeStatus;
}

HRESULT FakeGrabber::SetBufferSamples(WINBOOL bufferThem) {
  Record("Grabber SetBufferSamples " + std::to_string(bufferThem));
  return S_OK;
}

HRESULT FakeGrabber::SetCallback(ISampleGrabberCB* newCallback, LONG method) {
  Record("Grabber SetCallback " + std::to_string(method));
  callback = newCallback;
  return S_OK;
}

HRESULT FakeStreamConfig::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  Record("GetStreamCaps " + std::to_string(index));
  *type = nullptr;
  if (index >= capabilities) return S_FALSE;  // what a device answers for an index too high
  BITMAPINFOHEADER bitmap{};
  bitmap.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.biWidth = 640;
  bitmap.biHeight = 480;
  bitmap.biBitCount = 24;
  bitmap.biSizeImage = 640 * 480 * 3;
  AM_MEDIA_TYPE described{};
  described.majortype = MEDIATYPE_Video;
  described.subtype = MEDIASUBTYPE_RGB24;
  described.formattype = formatType;
  described.cbFormat = formatBlockBytes;
  if (formatType == FORMAT_VideoInfo2) {
    VIDEOINFOHEADER2 format{};
    format.AvgTimePerFrame = 333'333;
    format.dwInterlaceFlags = 0x5;
    format.dwCopyProtectFlags = 0x1;
    format.dwPictAspectRatioX = 4;
    format.dwPictAspectRatioY = 3;
    format.dwControlFlags = 0x80;
    format.bmiHeader = bitmap;
    described.pbFormat = reinterpret_cast<BYTE*>(CoTaskCopy(format, formatBlockBytes));
  } else {
    VIDEOINFOHEADER format{};
    format.AvgTimePerFrame = 333'333;
    format.bmiHeader = bitmap;
    described.pbFormat = reinterpret_cast<BYTE*>(CoTaskCopy(format, formatBlockBytes));
  }
  described_.assign(described.pbFormat, described.pbFormat + formatBlockBytes);
  capabilityHeld.AddRef();
  described.pUnk = capabilityHeld.Interface();
  *type = CoTaskCopy(described);
  std::memset(caps, 0xA5, sizeof(VIDEO_STREAM_CONFIG_CAPS));  // the whole 128-byte block is the device's
  return S_OK;
}

HRESULT FakeStreamConfig::SetFormat(AM_MEDIA_TYPE* type) {
  std::string entry = "SetFormat";
  const auto sizes = [](const BITMAPINFOHEADER& bitmap, REFERENCE_TIME frame) {
    return " " + std::to_string(bitmap.biWidth) + "x" + std::to_string(bitmap.biHeight) + " image " +
           std::to_string(bitmap.biSizeImage) + " frame " + std::to_string(frame);
  };
  if (type != nullptr && type->pbFormat != nullptr) {
    if (type->formattype == FORMAT_VideoInfo) {
      if (type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* format = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        entry += sizes(format->bmiHeader, format->AvgTimePerFrame);
      }
    } else if (type->formattype == FORMAT_VideoInfo2) {
      if (type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* format = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
        entry +=
            sizes(format->bmiHeader, format->AvgTimePerFrame) + " aspect " +
            std::to_string(format->dwPictAspectRatioX) + ":" + std::to_string(format->dwPictAspectRatioY) +
            " interlace " + std::to_string(format->dwInterlaceFlags) + " copy " +
            std::to_string(format->dwCopyProtectFlags) + " control " + std::to_string(format->dwControlFlags);
      }
    } else {
      const bool same = type->cbFormat == described_.size() &&
                        std::memcmp(type->pbFormat, described_.data(), described_.size()) == 0;
      entry += same ? " other unchanged" : " other changed";
    }
  }
  Record(entry);
  return setFormatStatus;
}

std::string FakeBuilder::NameOf(const void* object) const {
  if (object == nullptr) return "null";
  const auto known = names.find(object);
  return known == names.end() ? "unknown" : known->second;
}

HRESULT FakeBuilder::SetFiltergraph(IGraphBuilder* graph) {
  Record("SetFiltergraph " + NameOf(graph));
  if (FAILED(setGraphStatus)) return setGraphStatus;
  if (graph_ != nullptr) graph_->Release();
  graph_ = graph;
  if (graph_ != nullptr) graph_->AddRef();
  return setGraphStatus;
}

void FakeBuilder::OnLastRelease() {
  IGraphBuilder* graph = graph_;
  graph_ = nullptr;
  renderCalls_ = 0;
  if (graph != nullptr) graph->Release();
}

HRESULT FakeBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                   void** out) {
  Record(std::string("FindInterface ") + CategoryName(category) + " " + TypeName(type) + " " +
         NameOf(filter));
  *out = nullptr;
  const bool interleaved = type != nullptr && *type == MEDIATYPE_Interleaved;
  const HRESULT status = interleaved ? findInterleavedStatus : findVideoStatus;
  if (SUCCEEDED(status) && iid == IID_IAMStreamConfig && streamConfig != nullptr) {
    streamConfig->AddRef();
    *out = streamConfig;
  }
  return status;
}

HRESULT FakeBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                  IBaseFilter* intermediate, IBaseFilter* sink) {
  Record(std::string("RenderStream ") + CategoryName(category) + " " + TypeName(type) + " " + NameOf(source) +
         " -> " + NameOf(intermediate) + " -> " + NameOf(sink));
  const size_t call = renderCalls_++;
  return renderStatus[call < renderStatus.size() ? call : renderStatus.size() - 1];
}

HRESULT FakeBuilder::FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                             const GUID* type, WINBOOL unconnected, int index, IPin** pin) {
  Record(std::string("FindPin ") + NameOf(source) + (direction == PINDIR_OUTPUT ? " output " : " input ") +
         CategoryName(category) + " " + TypeName(type) + " unconnected " + std::to_string(unconnected) +
         " index " + std::to_string(index));
  *pin = nullptr;
  if (videoPortStatus == S_OK && videoPortPin != nullptr) {
    videoPortPin->AddRef();
    *pin = videoPortPin;
  }
  return videoPortStatus;
}

HRESULT FakeProcAmp::Set(LONG property, LONG value, LONG flags) {
  Record("ProcAmp Set " + std::to_string(property) + " " + std::to_string(value) + " " +
         std::to_string(flags));
  for (LONG refused : refusedProperties) {
    if (refused == property) return E_PROP_ID_UNSUPPORTED;
  }
  return S_OK;
}

HRESULT FakeCameraControl::Set(LONG property, LONG value, LONG flags) {
  Record("Camera Set " + std::to_string(property) + " " + std::to_string(value) + " " +
         std::to_string(flags));
  return S_OK;
}

HRESULT FakePropertyPages::GetPages(CAUUID* out) {
  Record("GetPages");
  if (FAILED(status)) {
    out->cElems = 7;
    out->pElems = reinterpret_cast<GUID*>(static_cast<uintptr_t>(0xDEADBEE0));
    return status;
  }
  out->cElems = static_cast<ULONG>(pages.size());
  out->pElems = nullptr;
  if (!pages.empty()) {
    out->pElems = static_cast<GUID*>(CoTaskMemAlloc(pages.size() * sizeof(GUID)));
    std::memcpy(out->pElems, pages.data(), pages.size() * sizeof(GUID));
  }
  return status;
}

HRESULT FakePropertyBag::Read(LPCOLESTR property, VARIANT* value, IErrorLog* log) {
  Record("Read " + Narrow(property) + (log == nullptr ? "" : " with error log") +
         (V_VT(value) == VT_BSTR ? " as BSTR" : " as other"));
  if (V_VT(value) == VT_BSTR && V_BSTR(value) != nullptr) handedAString = true;
  if (std::wstring(property) != L"FriendlyName") return E_INVALIDARG;
  if (readStatus != S_OK && !writesOnFailure) return readStatus;
  V_VT(value) = VT_BSTR;
  V_BSTR(value) = SysAllocString(friendlyName.c_str());
  return readStatus;
}

HRESULT FakeMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) {
  Record("BindToObject " + Name() + (context || left ? " with context" : ""));
  *out = nullptr;
  if (!bindable || filter == nullptr) return bindStatus;
  return filter->QueryInterface(iid, out);
}

HRESULT FakeMoniker::BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) {
  Record("BindToStorage " + Name() + (context || left ? " with context" : ""));
  *out = nullptr;
  if (FAILED(storageStatus) || bag == nullptr) return FAILED(storageStatus) ? storageStatus : E_FAIL;
  const HRESULT queried = bag->QueryInterface(iid, out);
  return FAILED(queried) ? queried : storageStatus;
}

HRESULT FakeMonikerList::Next(ULONG count, IMoniker** out, ULONG* fetched) {
  Record("Next " + std::to_string(count));
  if (fetched != nullptr) *fetched = 0;
  if (count != 1) return E_INVALIDARG;
  if (next_ >= monikers.size()) return S_FALSE;
  out[0] = monikers[next_++];
  out[0]->AddRef();
  if (fetched != nullptr) *fetched = 1;
  return S_OK;
}

HRESULT FakeMonikerList::Reset() {
  Record("Reset");
  next_ = 0;
  return S_OK;
}

HRESULT FakeDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) {
  Record(std::string("CreateClassEnumerator ") +
         (category == CLSID_VideoInputDeviceCategory ? "video input" : "other") + " flags " +
         std::to_string(flags));
  *out = nullptr;
  if (status == S_OK && list != nullptr) {
    list->AddRef();
    *out = list;
  }
  return status;
}

FakeDevice::FakeDevice(const std::wstring& friendlyName, const std::string& name)
    : moniker(name + " moniker"),
      bag(name + " bag"),
      filter(name),
      procAmp(name + " ProcAmp"),
      camera(name + " CameraControl"),
      pages(name + " PropertyPages") {
  bag.friendlyName = friendlyName;
  moniker.bag = bag.Interface();
  moniker.filter = filter.Interface();
  filter.AddTearOff(__uuidof(IAMVideoProcAmp), procAmp.Interface());
  filter.AddTearOff(__uuidof(IAMCameraControl), camera.Interface());
  filter.AddTearOff(__uuidof(ISpecifyPropertyPages), pages.Interface());
}

std::vector<FakeObject*> FakeDevice::Objects() {
  return {&moniker, &bag, &filter, &procAmp, &camera, &pages};
}

FakeWorld::FakeWorld() {
  CallLog().clear();
  graph.AddTearOff(__uuidof(IMediaControl), mediaControl.Interface());
  graph.AddTearOff(__uuidof(IVideoWindow), videoWindow.Interface());
  grabber.AddTearOff(IID_IBaseFilter, grabberFilter.Interface());
  builder.streamConfig = streamConfig.Interface();
  builder.videoPortPin = videoPortPin.Interface();
  builder.names = {{graph.Interface(), "Graph"},
                   {static_cast<IUnknown*>(grabberFilter.Interface()), "GrabberFilter"},
                   {static_cast<IUnknown*>(nullRenderer.Interface()), "NullRenderer"}};
  deviceEnum.list = monikers.Interface();
  AddDevice(L"Talvora Fingerprint Scanner");
}

FakeDevice& FakeWorld::AddDevice(const std::wstring& friendlyName) {
  devices_.push_back(
      std::make_unique<FakeDevice>(friendlyName, "Device" + std::to_string(devices_.size() + 1)));
  FakeDevice& device = *devices_.back();
  monikers.monikers.push_back(device.moniker.Interface());
  builder.names[static_cast<IUnknown*>(device.filter.Interface())] = device.filter.Name();
  return device;
}

void FakeWorld::RemoveDevices() {
  monikers.monikers.clear();
  devices_.clear();
}

std::vector<std::string> FakeWorld::Leaks() {
  std::vector<FakeObject*> all = {&graph,        &mediaControl,  &videoWindow,
                                  &grabber,      &grabberFilter, &grabber.connectedHeld,
                                  &builder,      &streamConfig,  &streamConfig.capabilityHeld,
                                  &videoPortPin, &nullRenderer,  &deviceEnum,
                                  &monikers};
  for (auto& device : devices_) {
    for (FakeObject* object : device->Objects()) all.push_back(object);
  }
  std::vector<std::string> leaks;
  for (FakeObject* object : all) {
    if (object->References() != 0) {
      leaks.push_back(object->Name() + " still holds " + std::to_string(object->References()));
    }
    if (object->DoubleReleases() != 0) {
      leaks.push_back(object->Name() + " released " + std::to_string(object->DoubleReleases()) +
                      " times too often");
    }
  }
  return leaks;
}

}  // namespace quenfel::fakes
