// The virtual scanner's private interface between its filter and its property page: a text that
// lists the device's values. Any thread.
#pragma once

#include <unknwn.h>

// {D4D8D6C4-A6B7-49E1-97FF-892FAA7646DA}
MIDL_INTERFACE("d4d8d6c4-a6b7-49e1-97ff-892faa7646da")
IScannerInfo : public IUnknown {
  // A CoTaskMem text, one "name: value" line per device value, lines separated by CR LF.
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR * text) = 0;
};
__CRT_UUID_DECL(IScannerInfo, 0xd4d8d6c4, 0xa6b7, 0x49e1, 0x97, 0xff, 0x89, 0x2f, 0xaa, 0x76, 0x46, 0xda)
