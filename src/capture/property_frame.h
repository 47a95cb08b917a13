// ShowPropertyFrame: the platform's modal property-page dialog for one object. It returns when the
// user closes the dialog. Kept in a file of its own, so that a test program can link a stand-in
// that records the call instead of opening a dialog. Host thread.
#pragma once

#include <ocidl.h>
#include <windows.h>

namespace quenfel {

void ShowPropertyFrame(HWND owner, IUnknown* object, const CAUUID& pages);

}  // namespace quenfel
