// COM fakes of the DirectShow pieces the capture engine uses: filter graph (with media control and
// video window), sample grabber, capture graph builder, stream configuration, camera controls,
// property pages, and the system device enumerator with its monikers and property bags. A FakeWorld
// wires them into a graph that builds, and registers itself in place of the platform's classes.
// Test thread only.
#pragma once

#include <dshow.h>
#include <dvdmedia.h>
#include <qedit.h>
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/directshow_ids.h"
#include "fake_com.h"

namespace quenfel::fakes {

std::string Narrow(const wchar_t* text);

#define QF_FAKE_DISPATCH_STUBS                                        \
  QF_FAKE_STUB(GetTypeInfoCount, UINT*)                               \
  QF_FAKE_STUB(GetTypeInfo, UINT, LCID, ITypeInfo**)                  \
  QF_FAKE_STUB(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*) \
  QF_FAKE_STUB(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)

// An object held by a media type (pUnk): whoever frees the media type releases it.
class FakeHeldObject : public Fake<IUnknown> {
 public:
  using Fake::Fake;
};

class FakeFilter : public Fake<IBaseFilter> {
 public:
  using Fake::Fake;
  QF_FAKE_STUB(GetClassID, CLSID*)
  QF_FAKE_STUB(Stop)
  QF_FAKE_STUB(Pause)
  QF_FAKE_STUB(Run, REFERENCE_TIME)
  QF_FAKE_STUB(GetState, DWORD, FILTER_STATE*)
  QF_FAKE_STUB(SetSyncSource, IReferenceClock*)
  QF_FAKE_STUB(GetSyncSource, IReferenceClock**)
  QF_FAKE_STUB(EnumPins, IEnumPins**)
  QF_FAKE_STUB(FindPin, LPCWSTR, IPin**)
  QF_FAKE_STUB(QueryFilterInfo, FILTER_INFO*)
  QF_FAKE_STUB(JoinFilterGraph, IFilterGraph*, LPCWSTR)
  QF_FAKE_STUB(QueryVendorInfo, LPWSTR*)
};

class FakePin : public Fake<IPin> {
 public:
  using Fake::Fake;
  QF_FAKE_STUB(Connect, IPin*, const AM_MEDIA_TYPE*)
  QF_FAKE_STUB(ReceiveConnection, IPin*, const AM_MEDIA_TYPE*)
  QF_FAKE_STUB(Disconnect)
  QF_FAKE_STUB(ConnectedTo, IPin**)
  QF_FAKE_STUB(ConnectionMediaType, AM_MEDIA_TYPE*)
  QF_FAKE_STUB(QueryPinInfo, PIN_INFO*)
  QF_FAKE_STUB(QueryDirection, PIN_DIRECTION*)
  QF_FAKE_STUB(QueryId, LPWSTR*)
  QF_FAKE_STUB(QueryAccept, const AM_MEDIA_TYPE*)
  QF_FAKE_STUB(EnumMediaTypes, IEnumMediaTypes**)
  QF_FAKE_STUB(QueryInternalConnections, IPin**, ULONG*)
  QF_FAKE_STUB(EndOfStream)
  QF_FAKE_STUB(BeginFlush)
  QF_FAKE_STUB(EndFlush)
  QF_FAKE_STUB(NewSegment, REFERENCE_TIME, REFERENCE_TIME, double)
};

class FakeMediaControl : public Fake<IMediaControl> {
 public:
  using Fake::Fake;
  HRESULT runStatus = S_FALSE;  // what Wine's graph answers while it is still pausing
  HRESULT STDMETHODCALLTYPE Run() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  QF_FAKE_DISPATCH_STUBS
  QF_FAKE_STUB(Pause)
  QF_FAKE_STUB(GetState, LONG, OAFilterState*)
  QF_FAKE_STUB(RenderFile, BSTR)
  QF_FAKE_STUB(AddSourceFilter, BSTR, IDispatch**)
  QF_FAKE_STUB(get_FilterCollection, IDispatch**)
  QF_FAKE_STUB(get_RegFilterCollection, IDispatch**)
  QF_FAKE_STUB(StopWhenReady)
};

// Records every put_ the engine makes as "Video put_<name> <value>". `onPut`, when set, runs after
// each put_ of a number with the entry: a test makes it do what the platform's video window does
// there, such as sending a message to a window of another thread.
class FakeVideoWindow : public Fake<IVideoWindow> {
 public:
  using Fake::Fake;
  std::function<void(const std::string& entry)> onPut;
  QF_FAKE_DISPATCH_STUBS
#define QF_FAKE_VIDEO_LONG(name)                                              \
  HRESULT STDMETHODCALLTYPE put_##name(__LONG32 value) override {             \
    const std::string entry = "Video put_" #name " " + std::to_string(value); \
    Record(entry);                                                            \
    if (onPut) onPut(entry);                                                  \
    return S_OK;                                                              \
  }                                                                           \
  QF_FAKE_STUB(get_##name, __LONG32*)
  QF_FAKE_VIDEO_LONG(WindowStyle)
  QF_FAKE_VIDEO_LONG(WindowStyleEx)
  QF_FAKE_VIDEO_LONG(AutoShow)
  QF_FAKE_VIDEO_LONG(WindowState)
  QF_FAKE_VIDEO_LONG(BackgroundPalette)
  QF_FAKE_VIDEO_LONG(Visible)
  QF_FAKE_VIDEO_LONG(Left)
  QF_FAKE_VIDEO_LONG(Width)
  QF_FAKE_VIDEO_LONG(Top)
  QF_FAKE_VIDEO_LONG(Height)
  QF_FAKE_VIDEO_LONG(BorderColor)
  QF_FAKE_VIDEO_LONG(FullScreenMode)
#undef QF_FAKE_VIDEO_LONG
  HRESULT STDMETHODCALLTYPE put_Owner(OAHWND owner) override;
  QF_FAKE_STUB(get_Owner, OAHWND*)
  QF_FAKE_STUB(put_Caption, BSTR)
  QF_FAKE_STUB(get_Caption, BSTR*)
  QF_FAKE_STUB(put_MessageDrain, OAHWND)
  QF_FAKE_STUB(get_MessageDrain, OAHWND*)
  QF_FAKE_STUB(SetWindowForeground, __LONG32)
  QF_FAKE_STUB(NotifyOwnerMessage, OAHWND, __LONG32, LONG_PTR, LONG_PTR)
  QF_FAKE_STUB(SetWindowPosition, __LONG32, __LONG32, __LONG32, __LONG32)
  QF_FAKE_STUB(GetWindowPosition, __LONG32*, __LONG32*, __LONG32*, __LONG32*)
  QF_FAKE_STUB(GetMinIdealImageSize, __LONG32*, __LONG32*)
  QF_FAKE_STUB(GetMaxIdealImageSize, __LONG32*, __LONG32*)
  QF_FAKE_STUB(GetRestorePosition, __LONG32*, __LONG32*, __LONG32*, __LONG32*)
  QF_FAKE_STUB(HideCursor, __LONG32)
  QF_FAKE_STUB(IsCursorHidden, __LONG32*)
};

// The filter graph. Like the platform's, it keeps a reference to every filter added and lets them
// go with its last reference, so a leaked graph shows as leaked filters too.
class FakeGraph : public Fake<IGraphBuilder> {
 public:
  using Fake::Fake;
  std::map<std::wstring, HRESULT> addFilterStatus;  // by filter name; S_OK when absent
  std::vector<std::wstring> filterNames;            // of the filters currently held

  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  QF_FAKE_STUB(RemoveFilter, IBaseFilter*)
  QF_FAKE_STUB(EnumFilters, IEnumFilters**)
  QF_FAKE_STUB(FindFilterByName, LPCWSTR, IBaseFilter**)
  QF_FAKE_STUB(ConnectDirect, IPin*, IPin*, const AM_MEDIA_TYPE*)
  QF_FAKE_STUB(Reconnect, IPin*)
  QF_FAKE_STUB(Disconnect, IPin*)
  QF_FAKE_STUB(SetDefaultSyncSource)
  QF_FAKE_STUB(Connect, IPin*, IPin*)
  QF_FAKE_STUB(Render, IPin*)
  QF_FAKE_STUB(RenderFile, LPCWSTR, LPCWSTR)
  QF_FAKE_STUB(AddSourceFilter, LPCWSTR, LPCWSTR, IBaseFilter**)
  QF_FAKE_STUB(SetLogFile, DWORD_PTR)
  QF_FAKE_STUB(Abort)
  QF_FAKE_STUB(ShouldOperationContinue)

 protected:
  void OnLastRelease() override;

 private:
  std::vector<IBaseFilter*> filters_;
};

class FakeGrabber : public Fake<ISampleGrabber> {
 public:
  using Fake::Fake;
  HRESULT setMediaTypeStatus = S_OK;
  HRESULT connectedTypeStatus = S_OK;
  AM_MEDIA_TYPE requested{};  // the type passed to SetMediaType
  FakeHeldObject connectedHeld{"connected type object"};
  ISampleGrabberCB* callback = nullptr;  // as passed to SetCallback

  HRESULT STDMETHODCALLTYPE SetOneShot(WINBOOL oneShot) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE SetBufferSamples(WINBOOL bufferThem) override;
  QF_FAKE_STUB(GetCurrentBuffer, LONG*, LONG*)
  QF_FAKE_STUB(GetCurrentSample, IMediaSample**)
  HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB* callback, LONG method) override;
};

// The capture pin's format control with `capabilities` entries, each 640 x 480 RGB24, described
// with a VIDEOINFOHEADER, a VIDEOINFOHEADER2 (interlace 0x5, copy protection 0x1, aspect 4:3,
// control flags 0x80) or, for any other format type, a block that holds a VIDEOINFOHEADER's bytes.
class FakeStreamConfig : public Fake<IAMStreamConfig> {
 public:
  using Fake::Fake;
  int capabilities = 12;
  GUID formatType = FORMAT_VideoInfo;
  DWORD formatBlockBytes = sizeof(VIDEOINFOHEADER);  // for FORMAT_VideoInfo2: sizeof(VIDEOINFOHEADER2)
  HRESULT setFormatStatus = S_OK;
  FakeHeldObject capabilityHeld{"capability type object"};

  QF_FAKE_STUB(GetFormat, AM_MEDIA_TYPE**)
  QF_FAKE_STUB(GetNumberOfCapabilities, int*, int*)
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
  // "SetFormat <w>x<h> image <bytes> frame <time>", with " aspect <x>:<y> interlace <i> copy <c>
  // control <f>" for a VIDEOINFOHEADER2; "SetFormat other unchanged" (or "changed") for another
  // format type, "SetFormat" for a block too short for its header.
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;

 private:
  std::vector<BYTE> described_;  // the last format block handed out
};

class FakeBuilder : public Fake<ICaptureGraphBuilder2> {
 public:
  using Fake::Fake;
  HRESULT setGraphStatus = S_OK;
  HRESULT findInterleavedStatus = E_NOINTERFACE;  // FindInterface for MEDIATYPE_Interleaved
  HRESULT findVideoStatus = S_OK;                 // FindInterface for MEDIATYPE_Video
  HRESULT videoPortStatus = E_FAIL;               // FindPin for PIN_CATEGORY_VIDEOPORT
  std::vector<HRESULT> renderStatus{S_OK};        // per RenderStream call; the last one repeats
  IAMStreamConfig* streamConfig = nullptr;        // handed out by a FindInterface that succeeds
  IPin* videoPortPin = nullptr;
  std::map<const void*, std::string> names;  // how the log names the filters it is given

  HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* graph) override;
  QF_FAKE_STUB(GetFiltergraph, IGraphBuilder**)
  QF_FAKE_STUB(SetOutputFileName, const GUID*, LPCOLESTR, IBaseFilter**, IFileSinkFilter**)
  HRESULT STDMETHODCALLTYPE FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                                          REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                         IBaseFilter* intermediate, IBaseFilter* sink) override;
  QF_FAKE_STUB(ControlStream, const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
               WORD)
  QF_FAKE_STUB(AllocCapFile, LPCOLESTR, DWORDLONG)
  QF_FAKE_STUB(CopyCaptureFile, LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*)
  HRESULT STDMETHODCALLTYPE FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                    const GUID* type, WINBOOL unconnected, int index, IPin** pin) override;

 protected:
  void OnLastRelease() override;

 private:
  std::string NameOf(const void* object) const;
  IGraphBuilder* graph_ = nullptr;
  size_t renderCalls_ = 0;
};

// Camera controls: "ProcAmp Set <property> <value> <flags>" and "Camera Set ...".
class FakeProcAmp : public Fake<IAMVideoProcAmp> {
 public:
  using Fake::Fake;
  std::vector<LONG> refusedProperties;
  QF_FAKE_STUB(GetRange, LONG, LONG*, LONG*, LONG*, LONG*, LONG*)
  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override;
  QF_FAKE_STUB(Get, LONG, LONG*, LONG*)
};

class FakeCameraControl : public Fake<IAMCameraControl> {
 public:
  using Fake::Fake;
  QF_FAKE_STUB(GetRange, LONG, LONG*, LONG*, LONG*, LONG*, LONG*)
  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override;
  QF_FAKE_STUB(Get, LONG, LONG*, LONG*)
};

class FakePropertyPages : public Fake<ISpecifyPropertyPages> {
 public:
  using Fake::Fake;
  HRESULT status = S_OK;
  std::vector<GUID> pages;
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* out) override;  // a failure leaves junk in *out
};

class FakePropertyBag : public Fake<IPropertyBag> {
 public:
  using Fake::Fake;
  std::wstring friendlyName;
  HRESULT readStatus = S_OK;    // the name is written even when this is not S_OK ...
  bool writesOnFailure = true;  // ... unless this is false: then a failed Read leaves the VARIANT alone
  bool handedAString = false;   // a Read was given a VARIANT that already held a string
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR property, VARIANT* value, IErrorLog* log) override;
  QF_FAKE_STUB(Write, LPCOLESTR, VARIANT*)
};

class FakeMoniker : public Fake<IMoniker> {
 public:
  using Fake::Fake;
  HRESULT storageStatus = S_OK;  // BindToStorage; the bag is handed out even when this is not S_OK
  bool bindable = true;          // BindToObject yields the filter
  HRESULT bindStatus = E_FAIL;   // what BindToObject answers when not bindable
  IPropertyBag* bag = nullptr;
  IBaseFilter* filter = nullptr;

  HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
  QF_FAKE_STUB(GetClassID, CLSID*)
  QF_FAKE_STUB(IsDirty)
  QF_FAKE_STUB(Load, IStream*)
  QF_FAKE_STUB(Save, IStream*, WINBOOL)
  QF_FAKE_STUB(GetSizeMax, ULARGE_INTEGER*)
  QF_FAKE_STUB(Reduce, IBindCtx*, DWORD, IMoniker**, IMoniker**)
  QF_FAKE_STUB(ComposeWith, IMoniker*, WINBOOL, IMoniker**)
  QF_FAKE_STUB(Enum, WINBOOL, IEnumMoniker**)
  QF_FAKE_STUB(IsEqual, IMoniker*)
  QF_FAKE_STUB(Hash, DWORD*)
  QF_FAKE_STUB(IsRunning, IBindCtx*, IMoniker*, IMoniker*)
  QF_FAKE_STUB(GetTimeOfLastChange, IBindCtx*, IMoniker*, FILETIME*)
  QF_FAKE_STUB(Inverse, IMoniker**)
  QF_FAKE_STUB(CommonPrefixWith, IMoniker*, IMoniker**)
  QF_FAKE_STUB(RelativePathTo, IMoniker*, IMoniker**)
  QF_FAKE_STUB(GetDisplayName, IBindCtx*, IMoniker*, LPOLESTR*)
  QF_FAKE_STUB(ParseDisplayName, IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**)
  QF_FAKE_STUB(IsSystemMoniker, DWORD*)
};

class FakeMonikerList : public Fake<IEnumMoniker> {
 public:
  using Fake::Fake;
  std::vector<IMoniker*> monikers;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** out, ULONG* fetched) override;
  QF_FAKE_STUB(Skip, ULONG)
  HRESULT STDMETHODCALLTYPE Reset() override;
  QF_FAKE_STUB(Clone, IEnumMoniker**)

 private:
  size_t next_ = 0;
};

// The system device enumerator: S_OK with the list, S_FALSE with none (empty category), or a failure.
class FakeDeviceEnum : public Fake<ICreateDevEnum> {
 public:
  using Fake::Fake;
  HRESULT status = S_OK;
  IEnumMoniker* list = nullptr;
  HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** out,
                                                  DWORD flags) override;
};

// One video-input device: its moniker, property bag and capture filter with camera controls and
// property pages as tear-offs.
struct FakeDevice {
  explicit FakeDevice(const std::wstring& friendlyName, const std::string& name);
  FakeMoniker moniker;
  FakePropertyBag bag;
  FakeFilter filter;
  FakeProcAmp procAmp;
  FakeCameraControl camera;
  FakePropertyPages pages;
  std::vector<FakeObject*> Objects();
};

// Every fake of a graph that builds and runs, registered for CLSID_FilterGraph, CLSID_SampleGrabber,
// CLSID_CaptureGraphBuilder2, CLSID_SystemDeviceEnum and CLSID_NullRenderer while it lives.
class FakeWorld {
  // Class objects can only be registered in an initialised apartment (never un-initialised, like
  // the library's own).
  struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  } apartment_;

 public:
  FakeWorld();  // with one device, "Talvora Fingerprint Scanner"; clears the call log
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  FakeDevice& AddDevice(const std::wstring& friendlyName);
  void RemoveDevices();
  FakeDevice& Device(size_t index = 0) { return *devices_[index]; }

  // Objects still referenced, and double releases, named for the failure message; empty when clean.
  std::vector<std::string> Leaks();

  FakeGraph graph{"Graph"};
  FakeMediaControl mediaControl{"MediaControl"};
  FakeVideoWindow videoWindow{"VideoWindow"};
  FakeGrabber grabber{"Grabber"};
  FakeFilter grabberFilter{"GrabberFilter"};
  FakeBuilder builder{"Builder"};
  FakeStreamConfig streamConfig{"StreamConfig"};
  FakePin videoPortPin{"VideoPortPin"};
  FakeFilter nullRenderer{"NullRenderer"};
  FakeDeviceEnum deviceEnum{"DeviceEnum"};
  FakeMonikerList monikers{"Monikers"};

  FakeClass graphClass{CLSID_FilterGraph, graph.Interface()};
  FakeClass grabberClass{CLSID_SampleGrabber, grabber.Interface()};
  FakeClass builderClass{CLSID_CaptureGraphBuilder2, builder.Interface()};
  FakeClass deviceEnumClass{CLSID_SystemDeviceEnum, deviceEnum.Interface()};
  FakeClass nullRendererClass{CLSID_NullRenderer, nullRenderer.Interface()};

 private:
  std::vector<std::unique_ptr<FakeDevice>> devices_;
};

}  // namespace quenfel::fakes
