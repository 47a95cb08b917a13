// Exports that open and close the scanner and show its property dialog: QFInitDev, QFInitDevEx,
// QFReleaseDev, FPInit, FPRelease, FPSetVideoProperty. Host thread.
#include "api/exports.h"
#include "api/scanner_session.h"
#include "capture/capture_engine.h"

extern "C" int32_t WINAPI QFInitDev(HWND window) {
  quenfel::DeviceIndex = 1;
  return quenfel::OpenScanner(window);
}

// The index is stored as given; device selection treats values below 1 as 1.
extern "C" int32_t WINAPI QFInitDevEx(HWND window, int32_t index) {
  quenfel::DeviceIndex = index;
  return quenfel::OpenScanner(window);
}

extern "C" int32_t WINAPI QFReleaseDev() {
  quenfel::CloseScanner();
  return 1;
}

// Opens the device that the last QFInitDev or QFInitDevEx chose.
extern "C" bool WINAPI FPInit(HWND window) { return quenfel::OpenScanner(window) != 0; }

extern "C" void WINAPI FPRelease() { quenfel::CloseScanner(); }

extern "C" bool WINAPI FPSetVideoProperty(HWND owner) {
  return quenfel::Engine().ShowDeviceProperties(owner) != 0;
}
