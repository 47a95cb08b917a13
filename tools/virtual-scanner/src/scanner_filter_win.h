// The virtual scanner's capture source filter: IBaseFilter with its pins, IPersistPropertyBag
// (the device's values, read when the device is bound), IAMVideoProcAmp and IAMCameraControl
// (values kept, logged, and applied to rendered fingerprint pictures), ISpecifyPropertyPages and
// the private IScannerInfo for the property page. Methods run on any thread under the filter's
// lock; the capture pin's streaming thread never takes that lock.
#pragma once

#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "camera_values.h"
#include "capture_pin_win.h"
#include "com_support_win.h"
#include "device_settings.h"
#include "picture_source.h"
#include "scanner_info_win.h"

namespace vscan {

class ScannerFilter final : public IBaseFilter,
                            public IPersistPropertyBag,
                            public IAMVideoProcAmp,
                            public ISpecifyPropertyPages,
                            public IAMFilterMiscFlags,
                            public IScannerInfo {
 public:
  static HRESULT Create(REFIID riid, void** out);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  // IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE InitNew() override;
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;

  // IAMVideoProcAmp. IAMCameraControl declares the same three methods, so a separate part of the
  // filter (CameraControlPart) implements it.
  HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* default_value,
                                     LONG* caps_flags) override;
  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override;
  HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) override;

  // ISpecifyPropertyPages
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;
  // IAMFilterMiscFlags
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;
  // IScannerInfo
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR* text) override;

  // For the pins.
  std::recursive_mutex& lock() { return lock_; }
  FILTER_STATE state() const { return state_; }
  IFilterGraph* graph() const { return graph_; }
  const DeviceSettings& settings() const { return settings_; }
  PictureSource& source();  // made on first use when no device values were loaded
  void LogLine(const std::string& line);

 private:
  ScannerFilter();
  ~ScannerFilter();

  friend struct CameraControlPart;
  struct CameraControlPart;
  HRESULT CameraGetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* default_value,
                         LONG* caps_flags);
  HRESULT CameraSet(LONG property, LONG value, LONG flags);
  HRESULT CameraGet(LONG property, LONG* value, LONG* flags);
  void UpdateTone();

  std::atomic<ULONG> refs_{1};
  std::recursive_mutex lock_;
  FILTER_STATE state_ = State_Stopped;
  Microsoft::WRL::ComPtr<IReferenceClock> clock_;
  IFilterGraph* graph_ = nullptr;  // not owned: the graph holds the filter, not the reverse
  std::wstring name_;

  DeviceSettings settings_;
  std::unique_ptr<PictureSource> source_;
  CameraValues camera_ = CameraValues::Defaults();

  std::unique_ptr<CapturePin> capture_pin_;
  std::unique_ptr<VideoPortPin> video_port_pin_;  // only when the device asks for one
  std::unique_ptr<CameraControlPart> camera_part_;
};

}  // namespace vscan
