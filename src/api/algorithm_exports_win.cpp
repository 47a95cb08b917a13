// Exports that pass straight to the algorithm library: QFIdentify (also exported as FPMatch) and
// QFQuickSearch. Results come back unchanged. Need no open scanner. Host thread.
#include "algo/vek_dll_dorve.h"
#include "api/exports.h"
#include "api/floating_point_modes.h"

extern "C" int32_t WINAPI QFIdentify(uint8_t* templateA, uint8_t* templateB) {
  const quenfel::DefinedFloatingPointModes modes;
  if (templateA == nullptr || templateB == nullptr) return 0;
  return Match2Fp(templateA, templateB);
}

// An empty gallery may be null; a non-empty one may not.
extern "C" int32_t WINAPI QFQuickSearch(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                                        int32_t* bestIndex) {
  const quenfel::DefinedFloatingPointModes modes;
  if (probe == nullptr || bestIndex == nullptr || (gallery == nullptr && count > 0)) return 0;
  return QuickSort(probe, gallery, count, threshold, bestIndex);
}
