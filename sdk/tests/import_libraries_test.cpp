// Links every function that quenfel.h and vek_algorithm.h declare through the SDK's import libraries of
// Quenfel.dll and VEK_DLL_DORVE.dll and calls four of them. Windows loads the program only when every import
// names an export of Quenfel.dll, so running it checks the import library against the DLL. Built twice: by
// MinGW against libQuenfel.dll.a, and by clang in MSVC mode (no C runtime) against Quenfel.lib, where the
// decorated FP functions link through the header's own declarations (so the test also shows that the header's
// symbol names are MSVC's decoration for the architecture built). Exit status 0 when everything answered.
// Main thread.
#include "quenfel.h"
#include "vek_algorithm.h"

#ifndef _MSC_VER
// MinGW's C++ names are not MSVC's: a MinGW host names the decorated imports by their symbols (the
// header's, which follow the architecture).
bool WINAPI FPInit(HWND window) __asm__("\"" FPInitSymbol "\"");
void WINAPI FPRelease() __asm__("\"" FPReleaseSymbol "\"");
bool WINAPI FPGetImage(unsigned char* image) __asm__("\"" FPGetImageSymbol "\"");
bool WINAPI FPGetImagetoFile(unsigned char* path) __asm__("\"" FPGetImagetoFileSymbol "\"");
bool WINAPI FPGetFeatrue(unsigned char* featureTemplate,
                         const char* name) __asm__("\"" FPGetFeatrueSymbol "\"");
int WINAPI FPExtract(unsigned char* image, unsigned char* featureTemplate) __asm__("\"" FPExtractSymbol "\"");
int WINAPI FPMatch(unsigned char* templateA, unsigned char* templateB) __asm__("\"" FPMatchSymbol "\"");
#endif

namespace {

const void* const kEveryImport[] = {
    reinterpret_cast<const void*>(&QFInitDev),
    reinterpret_cast<const void*>(&QFInitDevEx),
    reinterpret_cast<const void*>(&QFReleaseDev),
    reinterpret_cast<const void*>(&QFReadFingerFromSensor),
    reinterpret_cast<const void*>(&QFDetectFinger),
    reinterpret_cast<const void*>(&QFSaveFingerToFile),
    reinterpret_cast<const void*>(&QFLoadFingerFromFile),
    reinterpret_cast<const void*>(&QFSaveFeatureToFile),
    reinterpret_cast<const void*>(&QFLoadFeatureFromFile),
    reinterpret_cast<const void*>(&QFExtract),
    reinterpret_cast<const void*>(&QFIdentify),
    reinterpret_cast<const void*>(&QFQuickSearch),
    reinterpret_cast<const void*>(&QFCutRudimental),
    reinterpret_cast<const void*>(&QFCutRudimentalNoUpdate),
    reinterpret_cast<const void*>(&QFVersion),
    reinterpret_cast<const void*>(&FPIsFingerOn),
    reinterpret_cast<const void*>(&FPSetVideoProperty),
    reinterpret_cast<const void*>(&FPInit),
    reinterpret_cast<const void*>(&FPRelease),
    reinterpret_cast<const void*>(&FPGetImage),
    reinterpret_cast<const void*>(&FPGetImagetoFile),
    reinterpret_cast<const void*>(&FPGetFeatrue),
    reinterpret_cast<const void*>(&FPExtract),
    reinterpret_cast<const void*>(&FPMatch),
    reinterpret_cast<const void*>(&IsValidFinger),
    reinterpret_cast<const void*>(&FingerImageType),
    reinterpret_cast<const void*>(&GenChar),
    reinterpret_cast<const void*>(&Match2Fp),
    reinterpret_cast<const void*>(&QuickSort),
    reinterpret_cast<const void*>(&SetSearchSettings),
    reinterpret_cast<const void*>(&Match2FpPairs),
    reinterpret_cast<const void*>(&TemplateToIsoRecord),
    reinterpret_cast<const void*>(&TemplateToAnsiRecord),
    reinterpret_cast<const void*>(&IsoRecordToTemplate),
    reinterpret_cast<const void*>(&AnsiRecordToTemplate),
    reinterpret_cast<const void*>(&MergeTemplates),
    reinterpret_cast<const void*>(&CutRudimental),
    reinterpret_cast<const void*>(&CutRudimental_NoUpdataFile),
};

int Check() {
  int missing = 0;
  for (const void* function : kEveryImport) missing += function == nullptr;
  if (missing != 0) return 10 + missing;
  // Static buffers: zero without a call to memset, which the MSVC build has no runtime for.
  static char text[QUENFEL_VERSION_BYTES];
  if (QFVersion(text) != 1 || text[0] != 'Z' || text[25] != '0' || text[26] != '\0') return 2;
  // QFIdentify and FPMatch are one function: the same answer for the same two templates.
  static unsigned char a[QUENFEL_TEMPLATE_BYTES], b[QUENFEL_TEMPLATE_BYTES];
  a[0] = 1;
  b[0] = 2;
  if (QFIdentify(a, b) != FPMatch(a, b)) return 3;
  // The algorithm library called directly gives the driver's answer (two invalid templates).
  if (Match2Fp(a, b) != QFIdentify(a, b)) return 5;
  FPRelease();  // valid without an open scanner
  return QFReleaseDev() == 1 ? 0 : 4;
}

}  // namespace

#ifdef _MSC_VER
extern "C" int mainCRTStartup() { return Check(); }
#else
int main() { return Check(); }
#endif
