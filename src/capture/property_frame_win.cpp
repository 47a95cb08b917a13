// The property-page dialog through OleCreatePropertyFrame. Host thread; blocks until it is closed.
#include <olectl.h>

#include "capture/property_frame.h"

namespace quenfel {

void ShowPropertyFrame(HWND owner, IUnknown* object, const CAUUID& pages) {
  constexpr UINT kDialogLeft = 30;
  constexpr UINT kDialogTop = 30;
  IUnknown* objects[] = {object};
  OleCreatePropertyFrame(owner, kDialogLeft, kDialogTop, nullptr, 1, objects, pages.cElems, pages.pElems, 0,
                         0,
                         nullptr);  // the outcome is the user's: not examined
}

}  // namespace quenfel
