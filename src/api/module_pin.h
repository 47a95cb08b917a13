// Pinning of Quenfel.dll: once a scanner has been opened, the module stays mapped until the process
// ends, whatever the host's FreeLibrary calls. The platform's streaming thread runs the library's
// frame callback for as long as a graph runs, and a graph of a scanner the host never closed may
// run on after the host's last FreeLibrary; a pinned module also never sees a detach notification
// before process exit, so the engine is never torn down under the loader lock. Host thread, under
// the scanner lock; ModulePinned also from the detach notification.
#pragma once

namespace quenfel {

void PinModule();  // once is enough; later calls do nothing
bool ModulePinned();

}  // namespace quenfel
