// IEnumPins and IEnumMediaTypes over snapshots taken when the enumerator is made; any thread.
#pragma once

#include <wrl/client.h>

#include <vector>

#include "com_support_win.h"

namespace vscan {

HRESULT CreatePinEnumerator(std::vector<Microsoft::WRL::ComPtr<IPin>> pins, IEnumPins** out);
HRESULT CreateMediaTypeEnumerator(std::vector<MediaType> types, IEnumMediaTypes** out);

}  // namespace vscan
