// Assembly and teardown of the capture graph: scanner ("Cap") -> sample grabber ("Grabber", 24-bit
// RGB only) -> default video renderer, or a null renderer when the device has a video-port pin;
// the capture format (and NativeQvgaMode, which it decides), the preview window and the run. Host
// thread, in the apartment Open initialised.
#include <dshow.h>
#include <dvdmedia.h>

#include <memory>
#include <new>

#include "capture/capture_engine.h"
#include "capture/capture_messages.h"
#include "capture/com_holders.h"
#include "capture/directshow_ids.h"
#include "capture/frame_grabber_callback.h"
#include "config/config_file.h"

namespace quenfel {

int32_t NativeQvgaMode = 0;

namespace {

using Microsoft::WRL::ComPtr;
namespace msg = capture_messages;

constexpr int kFormatCapabilityIndex = 9;  // the tenth capability of the capture pin
constexpr LONG kQvgaWidth = 320;
constexpr LONG kQvgaHeight = 240;
constexpr LONG kHiddenPreviewSize = 100;
constexpr LONG kChildPreviewStyle = WS_CHILD | WS_CLIPSIBLINGS;  // 0x44000000
constexpr LONG kCallBufferCB = 1;

// The bitmap header inside a capability's format block, read through the header that its format
// type names: VIDEOINFOHEADER or VIDEOINFOHEADER2 (whose bitmap header lies further in, behind its
// interlace, copy-protection and aspect-ratio fields). Null for any other format type and for a
// block too short for its header: such a format is applied as the device gave it.
BITMAPINFOHEADER* CapabilityBitmapHeader(AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return nullptr;
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  return nullptr;
}

// Gives the bitmap header the 320 x 240 size, with the image size that goes with it for an
// uncompressed format (rows padded to four bytes); a compressed one keeps its image size.
void SetQvgaSize(BITMAPINFOHEADER& header) {
  header.biWidth = kQvgaWidth;
  header.biHeight = kQvgaHeight;
  if ((header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS) && header.biBitCount > 0) {
    const DWORD rowBytes = ((static_cast<DWORD>(kQvgaWidth) * header.biBitCount + 31) / 32) * 4;
    header.biSizeImage = rowBytes * static_cast<DWORD>(kQvgaHeight);
  }
}

// Reports the failure point with the status that failed there (S_OK: none) and fails the build.
HRESULT Fail(const char* message, HRESULT status = S_OK) {
  ReportCaptureError(message, status);
  return E_FAIL;
}

// The grabber accepts any 24-bit RGB video: no format type, no format block.
void DescribeRgb24Video(AM_MEDIA_TYPE& type) {
  type = AM_MEDIA_TYPE{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  type.formattype = GUID_NULL;
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
}

// Connects source -> grabber -> sink with the first category and type pair that the builder accepts.
// The status of the last try: not negative once one was accepted.
HRESULT RenderThroughGrabber(ICaptureGraphBuilder2* builder, IBaseFilter* source, IBaseFilter* grabber,
                             IBaseFilter* sink) {
  struct Route {
    const GUID* category;
    const GUID* type;
  };
  const Route routes[] = {{&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved},
                          {&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video},
                          {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video}};
  HRESULT status = E_FAIL;
  for (const Route& route : routes) {
    status = builder->RenderStream(route.category, route.type, source, grabber, sink);
    if (SUCCEEDED(status)) break;
  }
  return status;
}

// The preview as a child filling the host window from its top-left corner (outer size, frame
// included), or, without a host window, owned by a window of the library's that stays hidden. False
// only when there is no memory for the hidden window's owner; the window is then destroyed again.
bool PlacePreview(IVideoWindow* video, HWND hostWindow, CaptureEngine& engine) {
  if (hostWindow != nullptr) {
    RECT outer{};
    GetWindowRect(hostWindow, &outer);
    video->put_Owner(reinterpret_cast<OAHWND>(hostWindow));
    video->put_Left(0);
    video->put_Top(0);
    video->put_Width(outer.right - outer.left);
    video->put_Height(outer.bottom - outer.top);
    video->put_WindowStyle(kChildPreviewStyle);
    video->put_Visible(OATRUE);
    return true;
  }
  // A window made for this open before the build (already hidden) is adopted; otherwise one is made
  // here. The class is the host's to register; without it there is no window and the preview is
  // hidden.
  if (!engine.HiddenWindow && !MakeHiddenWindow(engine.HiddenWindow)) return false;
  engine.HiddenWindowHandle = engine.HiddenWindow ? engine.HiddenWindow->Handle() : nullptr;
  if (engine.HiddenWindowHandle != nullptr) {
    video->put_Owner(reinterpret_cast<OAHWND>(engine.HiddenWindowHandle));
    video->put_Left(0);
    video->put_Top(0);
    video->put_Width(kHiddenPreviewSize);
    video->put_Height(kHiddenPreviewSize);
    return true;
  }
  video->put_Owner(0);
  video->put_Visible(OAFALSE);
  video->put_AutoShow(OAFALSE);
  video->put_WindowState(SW_HIDE);
  return true;
}

}  // namespace

HRESULT CaptureEngine::BuildCaptureGraph(HWND window) {
  // Values of this build only. Declared in the reverse of their release order, so that every return
  // releases the media control, null renderer, video-port pin, graph builder, requested media type
  // and the grabber's filter, in that order.
  ComPtr<IBaseFilter> grabberFilter;
  MediaTypeValue requestedType;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IPin> videoPortPin;
  ComPtr<IBaseFilter> nullRenderer;
  ComPtr<IMediaControl> mediaControl;

  HRESULT status =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_PPV_ARGS(Graph.ReleaseAndGetAddressOf()));
  if (!Graph) return Fail(msg::kNoFilterGraph, status);

  DeviceSearch search;
  FindCaptureDevice(&CaptureFilter, &search);
  if (CaptureFilter == nullptr) {
    ReportCaptureError(msg::kNoCaptureDevice);  // the text hosts know, then the reason of its own
    ReportDeviceSearch(search, DeviceIndex, FriendlyNamePattern.c_str());
    return E_FAIL;
  }

  status = CaptureFilter->QueryInterface(IID_PPV_ARGS(ProcAmp.ReleaseAndGetAddressOf()));
  if (FAILED(status)) ReportCaptureError(msg::kNoProcAmp, status);
  status = CaptureFilter->QueryInterface(IID_PPV_ARGS(CameraControl.ReleaseAndGetAddressOf()));
  if (FAILED(status)) ReportCaptureError(msg::kNoCameraControl, status);
  status = Graph->AddFilter(CaptureFilter, L"Cap");
  if (FAILED(status)) return Fail(msg::kAddCaptureFilter, status);

  status = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL,
                            IID_PPV_ARGS(Grabber.ReleaseAndGetAddressOf()));
  if (!Grabber) return Fail(msg::kNoSampleGrabber, status);

  Grabber.As(&grabberFilter);
  DescribeRgb24Video(*requestedType);
  status = Grabber->SetMediaType(requestedType.get());
  if (FAILED(status)) return Fail(msg::kSetGrabberMediaType, status);
  status = Graph->AddFilter(grabberFilter.Get(), L"Grabber");
  if (FAILED(status)) return Fail(msg::kAddSampleGrabber, status);

  status = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_PPV_ARGS(&builder));
  if (FAILED(status) || !builder) return Fail(msg::kNoGraphBuilder, status);
  status = builder->SetFiltergraph(Graph.Get());
  if (FAILED(status)) return Fail(msg::kSetFilterGraph, status);

  FindStreamConfig(CaptureFilter, builder.Get());
  if (StreamConfig) ConfigureCaptureFormat();

  if (builder->FindPin(CaptureFilter, PINDIR_OUTPUT, &PIN_CATEGORY_VIDEOPORT, nullptr, FALSE, 0,
                       &videoPortPin) == S_OK) {
    status = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&nullRenderer));
    if (status != S_OK || !nullRenderer) return Fail(msg::kNoNullRenderer, status);
    status = Graph->AddFilter(nullRenderer.Get(), L"NULL renderer");
    if (FAILED(status)) return Fail(msg::kAddNullRenderer, status);
  }

  status = RenderThroughGrabber(builder.Get(), CaptureFilter, grabberFilter.Get(), nullRenderer.Get());
  if (FAILED(status)) return Fail(msg::kRenderStream, status);

  {
    MediaTypeValue connected;  // only read to prove the connection; nothing of it is kept
    status = Grabber->GetConnectedMediaType(connected.get());
    if (FAILED(status)) return Fail(msg::kConnectedMediaType, status);
  }

  Grabber->SetBufferSamples(FALSE);
  Grabber->SetOneShot(FALSE);
  Grabber->SetCallback(FrameGrabberCallbackInstance(), kCallBufferCB);

  {
    ComPtr<IVideoWindow> video;
    status = Graph.As(&video);
    if (!video) return Fail(msg::kNoVideoWindow, status);
    if (!PlacePreview(video.Get(), window, *this)) return Fail(msg::kKeepHiddenWindow, E_OUTOFMEMORY);
  }

  // A graph without IMediaControl cannot run: that counts as a failed run.
  status = Graph.As(&mediaControl);
  if (!mediaControl) return Fail(msg::kRunGraph, status);
  status = mediaControl->Run();
  if (FAILED(status)) return Fail(msg::kRunGraph, status);
  return 1;
}

void CaptureEngine::FindStreamConfig(IBaseFilter* captureFilter, ICaptureGraphBuilder2* builder) {
  const HRESULT interleaved = builder->FindInterface(
      &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, captureFilter, IID_IAMStreamConfig,
      reinterpret_cast<void**>(StreamConfig.ReleaseAndGetAddressOf()));
  if (interleaved == S_OK) return;
  const HRESULT video =
      builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, captureFilter, IID_IAMStreamConfig,
                             reinterpret_cast<void**>(StreamConfig.ReleaseAndGetAddressOf()));
  if (FAILED(video)) ReportCaptureError(msg::kNoStreamConfig, video);
}

void CaptureEngine::ConfigureCaptureFormat() {
  if (!StreamConfig) return;
  MediaTypeBlock format;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  const HRESULT got =
      StreamConfig->GetStreamCaps(kFormatCapabilityIndex, format.receive(), reinterpret_cast<BYTE*>(&caps));
  if (FAILED(got) || format.get() == nullptr) {
    ReportCaptureError(msg::kGetStreamCaps, got);
    return;  // NativeQvgaMode keeps its value
  }
  NativeQvgaMode = 0;
  if (ReadConfigInt("ImgDPI", "ImgDPI") == 0) {
    // Only the bitmap header's size changes; the rest stays as the device described it. The frames
    // are read as 320 x 240 only when that size was really asked for.
    if (BITMAPINFOHEADER* header = CapabilityBitmapHeader(*format.get())) {
      SetQvgaSize(*header);
      NativeQvgaMode = 1;
    }
  }
  const HRESULT set = StreamConfig->SetFormat(format.get());
  if (FAILED(set)) ReportCaptureError(msg::kSetStreamFormat, set);
}

void CaptureEngine::StopAndDetachGraph(DetachedGraph& into) {
  if (Graph) {
    Graph.As(&into.MediaControl);
    if (into.MediaControl) into.MediaControl->Stop();  // from here on no callback runs
  }
  // Without a graph nothing else should be held; whatever is, goes all the same, so that no member
  // keeps a reference after a teardown.
  // Swapped into the empty holders (mingw's ComPtr move assignment copies).
  into.CaptureFilter = CaptureFilter;
  CaptureFilter = nullptr;
  into.Graph.Swap(Graph);
  into.Grabber.Swap(Grabber);
  into.ProcAmp.Swap(ProcAmp);
  into.CameraControl.Swap(CameraControl);
  into.StreamConfig.Swap(StreamConfig);
}

void CaptureEngine::TearDownCaptureGraph() {
  DetachedGraph stopped;
  StopAndDetachGraph(stopped);
  stopped.ReleaseInterfaces();
}

void DetachedGraph::Abandon() {
  MediaControl.Detach();
  Graph.Detach();
  CaptureFilter = nullptr;
  Grabber.Detach();
  ProcAmp.Detach();
  CameraControl.Detach();
  StreamConfig.Detach();
}

void DetachedGraph::ReleaseInterfaces() {
  ComPtr<IVideoWindow> video;
  if (Graph) {
    Graph.As(&video);
    if (video) {
      video->put_Visible(OAFALSE);
      video->put_Owner(0);
    }
  }
  if (CaptureFilter != nullptr) {
    CaptureFilter->Release();
    CaptureFilter = nullptr;
  }
  Graph.Reset();
  Grabber.Reset();
  ProcAmp.Reset();
  CameraControl.Reset();
  StreamConfig.Reset();
  video.Reset();
  MediaControl.Reset();
}

}  // namespace quenfel
