/* Quenfel.dll: driver library of the Talvora USB optical fingerprint scanner, for 32-bit and 64-bit
 * Windows hosts (one DLL per architecture, the same names and ordinals).
 *
 * Two families of functions over one scanner; there is no handle. All are __stdcall (WINAPI), run on the
 * caller's thread and block until done. Several host threads may call at once: the functions that open,
 * close, capture or adjust the camera take turns (one process-wide lock), the others need none (see
 * docs/api-reference.md, "Several threads"). Functions marked "open scanner" need a successful
 * QFInitDev, QFInitDevEx or FPInit first (until QFReleaseDev or FPRelease); called while the scanner is
 * closed their capture ends at once as a timeout. All others work at any time. A null pointer argument gives
 * the function's failure result (0 or false) and touches nothing.
 *
 * Buffers belong to the caller and must have the sizes below. Images are 256 x 304 grey bytes, top row
 * first. Templates are opaque, made and compared by the algorithm library VEK_DLL_DORVE.dll, which must
 * lie beside Quenfel.dll. Image files are 8-bit grey BMPs of 78,902 bytes; template files hold the 512
 * template bytes. Configuration: quenfel.ini beside the host executable (sections Adjust, ImgDPI,
 * DryFinger, NormalFinger, WetFinger), read when a value is needed, never written.
 */
#ifndef QUENFEL_H
#define QUENFEL_H

#include <stdint.h>
#include <windows.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#define QUENFEL_IMAGE_WIDTH 256
#define QUENFEL_IMAGE_HEIGHT 304
#define QUENFEL_IMAGE_BYTES 77824      /* one fingerprint image */
#define QUENFEL_TEMPLATE_BYTES 512     /* one feature template */
#define QUENFEL_VERSION_BYTES 27       /* QFVersion's text and terminator */
#define QUENFEL_IMAGE_FILE_BYTES 78902 /* an image file as written */
#define QUENFEL_MAX_PATH 259           /* longest path of FPGetImagetoFile and FPGetFeatrue's composed path */

/* Returned by QFReadFingerFromSensor and FPIsFingerOn when no frame arrived within 10 seconds. Being
 * non-zero, it counts as success wherever a result is only tested for non-zero (FPGetImage). */
#define ScanTimeoutCode 21845

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The QF family: plain names, 32-bit integer results. ---- */

/* Opens the first scanner ("Talvora" in its device name), preview in `window` or hidden when null:
 * 1 opened (normal camera profile applied), 0 failed. */
int32_t WINAPI QFInitDev(HWND window);
/* Opens the `index`-th matching scanner (values below 1 mean the first): 1 opened, 0 failed. */
int32_t WINAPI QFInitDevEx(HWND window, int32_t index);
/* Closes the scanner; valid in every state: always 1. */
int32_t WINAPI QFReleaseDev(void);
/* Open scanner. Captures one image into `image` (QUENFEL_IMAGE_BYTES), re-capturing under the dry or wet
 * camera profile when [Adjust] Adjust is non-zero: 1, or ScanTimeoutCode when no frame arrived. */
int32_t WINAPI QFReadFingerFromSensor(uint8_t* image);
/* Whether a finger lies on the plate in `image`, which comes back unchanged: 1 finger, 0 none. */
int32_t WINAPI QFDetectFinger(uint8_t* image);
/* Writes `image` to the BMP file at `path`: 1 written, 0 not. */
int32_t WINAPI QFSaveFingerToFile(const uint8_t* image, const char* path);
/* Reads the image that ends the file at `path` into `image`: 1 read, 0 file not opened (image untouched). */
int32_t WINAPI QFLoadFingerFromFile(const char* path, uint8_t* image);
/* Writes the 512 template bytes to the file at `path`: 1 written, 0 not. */
int32_t WINAPI QFSaveFeatureToFile(const uint8_t* featureTemplate, const char* path);
/* Reads up to 512 leading bytes of the file at `path` into `featureTemplate`: 1 read, 0 not opened. */
int32_t WINAPI QFLoadFeatureFromFile(const char* path, uint8_t* featureTemplate);
/* Extracts a template from `image` into `featureTemplate`: the algorithm's result, non-zero when made. */
int32_t WINAPI QFExtract(uint8_t* image, uint8_t* featureTemplate);
/* Compares two templates: the algorithm's score, unchanged. The same function as FPMatch.
 * The order counts (the score of A, B may differ from that of B, A): pass the enrolled template as
 * templateA and the new impression as templateB, the order in which the thresholds below were
 * measured. VEK_DLL_DORVE scores 0..1000 (0 when either template is invalid); on the FVC2000/2002/2004
 * sample sets a score of 410 or more is reached by 1% of different-finger pairs, 461 by 0.1%, 496 by
 * 0.01%. */
int32_t WINAPI QFIdentify(uint8_t* templateA, uint8_t* templateB);
/* Searches `count` templates stored one after another in `gallery` for `probe`: returns the best score
 * and writes to `bestIndex` the index of the best template reaching `threshold`, or -1.
 * VEK_DLL_DORVE ranks every stored template by a compact signature and compares the best tenth (at
 * least 64) in full, on the QFIdentify scale; invalid stored templates are skipped; a count of 0 or
 * less, or an invalid probe, gives 0 and -1. */
int32_t WINAPI QFQuickSearch(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                             int32_t* bestIndex);
/* Enters the algorithm's CutRudimental directly (an image file's path): its result, unchanged. */
int32_t WINAPI QFCutRudimental(const char* path);
/* Enters the algorithm's CutRudimental_NoUpdataFile directly (an image in memory): its result. */
int32_t WINAPI QFCutRudimentalNoUpdate(uint8_t* image);
/* Copies "ZR Scanner DLL Version 1.0" and its terminator (QUENFEL_VERSION_BYTES) to `text`: 1. */
int32_t WINAPI QFVersion(char* text);

/* ---- The FP family, plain names. ---- */

/* Open scanner. Captures one image, no re-capture: 1 finger on the plate, 0 none, ScanTimeoutCode. */
int WINAPI FPIsFingerOn(void);
/* Open scanner. Shows the camera's property dialog owned by `owner` (or none); returns when it is
 * closed: true shown, false when the scanner is not open or the camera offers no property pages
 * interface (or cannot list its pages). */
bool WINAPI FPSetVideoProperty(HWND owner);

#ifdef __cplusplus
}
#endif

/* ---- The FP family under MSVC-decorated names. ----
 * Under MSVC C++ the declarations below link to them directly. Elsewhere (C, MinGW) look them up with
 * GetProcAddress(module, FPInitSymbol) and call through the pointer types (in C, cast the result
 * through void (*)(void)). */

/* Opens the scanner chosen by the last QFInitDev/QFInitDevEx (the first before any): true opened. */
typedef bool(WINAPI* FPInitProc)(HWND window);
/* Closes the scanner; valid in every state. */
typedef void(WINAPI* FPReleaseProc)(void);
/* Open scanner. QFReadFingerFromSensor into `image`: true also after a timeout. */
typedef bool(WINAPI* FPGetImageProc)(unsigned char* image);
/* Open scanner. Captures like FPGetImage and writes the image file at `path` (at most 259 characters),
 * also after a timeout: true written. */
typedef bool(WINAPI* FPGetImagetoFileProc)(unsigned char* path);
/* Makes a template into `featureTemplate` from the sensor (`name` null; open scanner) or from the BMP file
 * current directory + "\" + name (+ ".bmp" unless it ends so): true made. */
typedef bool(WINAPI* FPGetFeatrueProc)(unsigned char* featureTemplate, const char* name);
/* QFExtract: the algorithm's result, non-zero when a template was made. */
typedef int(WINAPI* FPExtractProc)(unsigned char* image, unsigned char* featureTemplate);
/* QFIdentify under its second name: the algorithm's score (the enrolled template first). */
typedef int(WINAPI* FPMatchProc)(unsigned char* templateA, unsigned char* templateB);

/* MSVC's decoration of the declarations below: __stdcall (YG) with 32-bit pointers on 32-bit Windows,
 * the one x64 calling convention (YA) with 64-bit pointers (PEA, PEB) on 64-bit Windows. */
#if defined(_WIN64)
#define FPInitSymbol "?FPInit@@YA_NPEAUHWND__@@@Z"
#define FPReleaseSymbol "?FPRelease@@YAXXZ"
#define FPGetImageSymbol "?FPGetImage@@YA_NPEAE@Z"
#define FPGetImagetoFileSymbol "?FPGetImagetoFile@@YA_NPEAE@Z"
#define FPGetFeatrueSymbol "?FPGetFeatrue@@YA_NPEAEPEBD@Z"
#define FPExtractSymbol "?FPExtract@@YAHPEAE0@Z"
#define FPMatchSymbol "?FPMatch@@YAHPEAE0@Z"
#else
#define FPInitSymbol "?FPInit@@YG_NPAUHWND__@@@Z"
#define FPReleaseSymbol "?FPRelease@@YGXXZ"
#define FPGetImageSymbol "?FPGetImage@@YG_NPAE@Z"
#define FPGetImagetoFileSymbol "?FPGetImagetoFile@@YG_NPAE@Z"
#define FPGetFeatrueSymbol "?FPGetFeatrue@@YG_NPAEPBD@Z"
#define FPExtractSymbol "?FPExtract@@YGHPAE0@Z"
#define FPMatchSymbol "?FPMatch@@YGHPAE0@Z"
#endif

#if defined(__cplusplus) && defined(_MSC_VER)
bool WINAPI FPInit(HWND window);
void WINAPI FPRelease();
bool WINAPI FPGetImage(unsigned char* image);
bool WINAPI FPGetImagetoFile(unsigned char* path);
bool WINAPI FPGetFeatrue(unsigned char* featureTemplate, const char* name);
int WINAPI FPExtract(unsigned char* image, unsigned char* featureTemplate);
int WINAPI FPMatch(unsigned char* templateA, unsigned char* templateB);
#endif

#endif /* QUENFEL_H */
