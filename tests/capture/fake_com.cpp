// Reference counting, call log and registered class objects of the COM fakes. Test thread only.
#include "fake_com.h"

namespace quenfel::fakes {

std::vector<std::string>& CallLog() {
  static std::vector<std::string> log;
  return log;
}

void Record(std::string entry) { CallLog().push_back(std::move(entry)); }

std::vector<std::string> Calls(const std::string& prefix) {
  std::vector<std::string> matching;
  for (const std::string& entry : CallLog()) {
    if (entry.compare(0, prefix.size(), prefix) == 0) matching.push_back(entry);
  }
  return matching;
}

ULONG FakeObject::DoRelease() {
  Record("Release " + name_);
  if (references_ == 0) {
    ++doubleReleases_;
    return 0;
  }
  if (--references_ == 0) OnLastRelease();
  return static_cast<ULONG>(references_);
}

bool FakeObject::Refuses(REFIID iid) const {
  for (const GUID& refused : refused_) {
    if (refused == iid) return true;
  }
  return false;
}

IUnknown* FakeObject::TearOff(REFIID iid) const {
  for (const auto& [tornIid, other] : tearOffs_) {
    if (tornIid == iid) return other;
  }
  return nullptr;
}

FakeClass::FakeClass(REFCLSID clsid, IUnknown* product) : product_(product) {
  CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

FakeClass::~FakeClass() {
  if (cookie_ != 0) CoRevokeClassObject(cookie_);
}

HRESULT FakeClass::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeClass::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (FAILED(status) || product_ == nullptr) return FAILED(status) ? status : E_OUTOFMEMORY;
  const HRESULT queried = product_->QueryInterface(iid, out);
  if (SUCCEEDED(queried)) ++created;
  return SUCCEEDED(queried) ? status : queried;
}

}  // namespace quenfel::fakes
