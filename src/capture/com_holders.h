// Small owners for the COM values that ComPtr does not cover: the contents of an AM_MEDIA_TYPE, an
// AM_MEDIA_TYPE block allocated by the platform, a CoTaskMem block and a VARIANT. Host thread.
#pragma once

#include <dshow.h>
#include <oleauto.h>
#include <windows.h>

namespace quenfel {

// Frees a media type's format block and releases its held object; the structure itself stays.
inline void FreeMediaTypeContents(AM_MEDIA_TYPE& type) {
  if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  type.cbFormat = 0;
  type.pbFormat = nullptr;
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pUnk = nullptr;
}

// An AM_MEDIA_TYPE value whose format block and held object it owns; starts zeroed.
class MediaTypeValue {
 public:
  MediaTypeValue() = default;
  ~MediaTypeValue() { FreeMediaTypeContents(type_); }
  MediaTypeValue(const MediaTypeValue&) = delete;
  MediaTypeValue& operator=(const MediaTypeValue&) = delete;
  AM_MEDIA_TYPE* get() { return &type_; }
  AM_MEDIA_TYPE& operator*() { return type_; }
  AM_MEDIA_TYPE* operator->() { return &type_; }

 private:
  AM_MEDIA_TYPE type_{};
};

// An AM_MEDIA_TYPE that the platform allocated (GetStreamCaps): contents and block are freed.
class MediaTypeBlock {
 public:
  MediaTypeBlock() = default;
  ~MediaTypeBlock() { reset(); }
  MediaTypeBlock(const MediaTypeBlock&) = delete;
  MediaTypeBlock& operator=(const MediaTypeBlock&) = delete;
  void reset() {
    if (type_ == nullptr) return;
    FreeMediaTypeContents(*type_);
    CoTaskMemFree(type_);
    type_ = nullptr;
  }
  AM_MEDIA_TYPE** receive() {
    reset();
    return &type_;
  }
  AM_MEDIA_TYPE* get() const { return type_; }
  AM_MEDIA_TYPE* operator->() const { return type_; }

 private:
  AM_MEDIA_TYPE* type_ = nullptr;
};

// A block from CoTaskMemAlloc, freed with CoTaskMemFree.
template <typename T>
class CoTaskMemBlock {
 public:
  CoTaskMemBlock() = default;
  ~CoTaskMemBlock() { CoTaskMemFree(block_); }
  CoTaskMemBlock(const CoTaskMemBlock&) = delete;
  CoTaskMemBlock& operator=(const CoTaskMemBlock&) = delete;
  void adopt(T* block) {
    CoTaskMemFree(block_);
    block_ = block;
  }
  T* get() const { return block_; }

 private:
  T* block_ = nullptr;
};

// A VARIANT cleared with VariantClear when it goes. It starts all zero, not only VT_EMPTY (older
// platforms' VariantInit sets the type alone): a caller that presets the type to VT_BSTR, and a
// callee that fails without writing, then leave a null string for the clear, not stack garbage.
class VariantValue {
 public:
  VariantValue() { VariantInit(&value_); }
  ~VariantValue() { VariantClear(&value_); }
  VariantValue(const VariantValue&) = delete;
  VariantValue& operator=(const VariantValue&) = delete;
  VARIANT* get() { return &value_; }
  VARIANT& operator*() { return value_; }

 private:
  VARIANT value_{};
};

}  // namespace quenfel
