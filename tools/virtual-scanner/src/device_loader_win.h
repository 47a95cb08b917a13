// Reads a device's values from the property bag of its device key and opens what they name (the
// picture files); binding thread (IPersistPropertyBag::Load).
#pragma once

#include <memory>
#include <string>

#include "com_support_win.h"
#include "device_settings.h"
#include "picture_source.h"

namespace vscan {

// Absent values keep their defaults. FrameRate and FramesPerImage of 0 mean the default; a frame
// rate above kMaxFrameRate is lowered to it.
DeviceSettings ReadDeviceSettings(IPropertyBag* bag);

// The source the settings ask for. Fails, with `problem` set, when a FrameFile or FingerFile
// cannot be read or is not a picture of the kind the value needs.
HRESULT OpenPictureSource(const DeviceSettings& settings, std::unique_ptr<PictureSource>* source,
                          std::wstring* problem);

}  // namespace vscan
