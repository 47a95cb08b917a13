// The property page that shows a virtual scanner device's values (IPropertyPage), created by the
// platform's property frame from its class identifier. Runs on the thread that shows the frame.
#pragma once

#include "com_support_win.h"

namespace vscan {

HRESULT CreatePropertyPage(REFIID riid, void** out);

}  // namespace vscan
