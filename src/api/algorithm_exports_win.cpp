// Exports that pass straight to the algorithm library: QFIdentify (also exported as FPMatch) and
// QFQuickSearch (which passes quenfel.ini's search settings on first). Results come back unchanged. Need no
// open scanner. Host thread.
#include "algo/vek_dll_dorve.h"
#include "api/exports.h"
#include "api/floating_point_modes.h"
#include "config/config_file.h"

extern "C" int32_t WINAPI QFIdentify(uint8_t* templateA, uint8_t* templateB) {
  const quenfel::DefinedFloatingPointModes modes;
  if (templateA == nullptr || templateB == nullptr) return 0;
  return Match2Fp(templateA, templateB);
}

// An empty gallery may be null; a non-empty one may not. Before each search the algorithm library
// gets quenfel.ini's [Search] settings (its cache memory and thread count; a missing key reads 0,
// the library's default), so that an edit counts from the next search; never at load, under the
// loader lock.
extern "C" int32_t WINAPI QFQuickSearch(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                                        int32_t* bestIndex) {
  const quenfel::DefinedFloatingPointModes modes;
  if (probe == nullptr || bestIndex == nullptr || (gallery == nullptr && count > 0)) return 0;
  SetSearchSettings(quenfel::ReadConfigInt("Search", "CacheMegabytes"),
                    quenfel::ReadConfigInt("Search", "Threads"));
  return QuickSort(probe, gallery, count, threshold, bestIndex);
}
