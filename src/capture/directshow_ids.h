// Identifiers that the mingw-w64 headers lack: the class identifiers of two DirectShow filters and
// the __uuidof of IVideoWindow. Host thread.
#pragma once

#include <dshow.h>
#include <windows.h>

__CRT_UUID_DECL(IVideoWindow, 0x56a868b4, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70)

namespace quenfel {

// qedit.dll's sample grabber and null renderer.
inline constexpr CLSID CLSID_SampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID CLSID_NullRenderer = {
    0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

}  // namespace quenfel
