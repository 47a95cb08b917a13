// Whether a Windows path names a device rather than a file, told from its form alone, without
// opening it: opening a pipe's name connects to the pipe as a client (and takes a single-instance
// pipe away from its real writer), opening a serial port claims it. Portable, so that the native
// build tests it too. Caller's thread; no state.
#pragma once

namespace quenfel {

// True for the device namespace (\\.\name, //./name, \\?\ followed by anything but a drive or UNC),
// and for a last component that is a reserved device name (NUL, CON, PRN, AUX, COM1-9, LPT1-9,
// CONIN$, CONOUT$, CLOCK$; any case, with or without an extension): such names are devices in
// every folder on older Windows versions. A device is written directly, never replaced.
bool NamesDevice(const char* path);

}  // namespace quenfel
