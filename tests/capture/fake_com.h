// Building blocks of the COM fakes: reference counting that notices leaks and double releases, a
// shared call log, tear-off interfaces, and class objects registered with CoRegisterClassObject in
// place of the platform's classes. Test thread only.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace quenfel::fakes {

// Every interesting call of every fake, in the order they happened.
std::vector<std::string>& CallLog();
void Record(std::string entry);
// The entries of the log that start with `prefix`, in order.
std::vector<std::string> Calls(const std::string& prefix);

// Body of an interface method that the production code never calls.
#define QF_FAKE_STUB(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// Reference count of one fake. Fakes belong to the test and are never deleted by Release; a Release
// that would take the count below zero is counted as a double release instead.
class FakeObject {
 public:
  explicit FakeObject(std::string name) : name_(std::move(name)) {}
  virtual ~FakeObject() = default;
  FakeObject(const FakeObject&) = delete;
  FakeObject& operator=(const FakeObject&) = delete;

  const std::string& Name() const { return name_; }
  LONG References() const { return references_; }
  int DoubleReleases() const { return doubleReleases_; }
  // QueryInterface for `iid` answers E_NOINTERFACE from now on.
  void Refuse(REFIID iid) { refused_.push_back(iid); }
  // Another fake that answers QueryInterface for `iid` on this one's behalf.
  void AddTearOff(REFIID iid, IUnknown* other) { tearOffs_.emplace_back(iid, other); }

 protected:
  ULONG DoAddRef() { return static_cast<ULONG>(++references_); }
  ULONG DoRelease();
  bool Refuses(REFIID iid) const;
  IUnknown* TearOff(REFIID iid) const;
  // Runs when the last reference goes: a fake that holds others lets them go here.
  virtual void OnLastRelease() {}

 private:
  std::string name_;
  LONG references_ = 0;
  int doubleReleases_ = 0;
  std::vector<GUID> refused_;
  std::vector<std::pair<GUID, IUnknown*>> tearOffs_;
};

// A fake implementing the interfaces `Is...` (the first one answers for IUnknown).
template <typename First, typename... Rest>
class Fake : public FakeObject, public First, public Rest... {
 public:
  using FakeObject::FakeObject;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (Refuses(iid)) return E_NOINTERFACE;
    if (iid == IID_IUnknown || iid == __uuidof(First)) {
      *out = static_cast<First*>(this);
    } else {
      ((*out == nullptr && iid == __uuidof(Rest) ? (*out = static_cast<Rest*>(this)) : nullptr), ...);
    }
    if (*out != nullptr) {
      DoAddRef();
      return S_OK;
    }
    if (IUnknown* other = TearOff(iid)) return other->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }

  First* Interface() { return static_cast<First*>(this); }
};

// A class object that hands out `product` (or fails with `status`), registered for one class for
// as long as it lives.
class FakeClass : public IClassFactory {
 public:
  FakeClass(REFCLSID clsid, IUnknown* product);
  ~FakeClass();
  FakeClass(const FakeClass&) = delete;
  FakeClass& operator=(const FakeClass&) = delete;

  HRESULT status = S_OK;  // a failure is returned by CreateInstance, with no object
  int created = 0;        // successful CreateInstance calls

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  IUnknown* product_;
  DWORD cookie_ = 0;
};

}  // namespace quenfel::fakes
