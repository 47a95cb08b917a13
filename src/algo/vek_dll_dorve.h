// The fingerprint algorithm library VEK_DLL_DORVE.dll as the driver sees it: the eight functions it
// imports by name, bound when Quenfel.dll loads (no run-time lookup, no fallback). Every argument is
// one 32-bit value and every result a signed 32-bit integer, __stdcall. What the driver relies on:
//   IsValidFinger       0 or 37: a finger lies on the plate; anything else: none. May change the image.
//   FingerImageType     0 dry, 1 normal, 2 wet (other values count as normal); leaves the image alone.
//   GenChar             non-zero when the 512-byte template was written.
//   Match2Fp, QuickSort results go back to the host unchanged.
//   SetSearchSettings   takes quenfel.ini's [Search] values before every QuickSort; its result is unused.
//   CutRudimental, CutRudimental_NoUpdataFile are reached only through export forwarders.
// tests/algorithm_interface_check.cpp holds these declarations and codes against the library's own
// header at build time.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define VEK_API __stdcall
#else
#define VEK_API
#endif

extern "C" {
int32_t VEK_API IsValidFinger(uint8_t* image);
int32_t VEK_API FingerImageType(uint8_t* image);
int32_t VEK_API GenChar(uint8_t* image, uint8_t* featureTemplate);
int32_t VEK_API Match2Fp(uint8_t* templateA, uint8_t* templateB);
int32_t VEK_API QuickSort(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                          int32_t* bestIndex);
int32_t VEK_API SetSearchSettings(int32_t cacheMegabytes, int32_t threads);
int32_t VEK_API CutRudimental(const char* path);
int32_t VEK_API CutRudimental_NoUpdataFile(uint8_t* image);
}

namespace quenfel {

// The IsValidFinger codes that mean a finger lies on the plate: a usable print, and a poor one.
constexpr int32_t kFingerUsable = 0;
constexpr int32_t kFingerLowQuality = 37;

// FingerType, as FingerImageType returns it.
constexpr int32_t kDryFinger = 0;
constexpr int32_t kNormalFinger = 1;
constexpr int32_t kWetFinger = 2;

}  // namespace quenfel
