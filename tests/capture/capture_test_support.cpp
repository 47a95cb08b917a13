// The recording stand-ins for ReportCaptureError and ShowPropertyFrame (linked in place of the
// library's own, which discard the message and open a modal dialog), and the test helpers.
// Test thread only.
#include "capture_test_support.h"

#include <cstdio>
#include <fstream>

#include "capture/property_frame.h"
#include "config/config_file.h"
#include "fake_com.h"

namespace quenfel {

void ReportCaptureError(const char* message) { fakes::Record(std::string("Report ") + message); }

void ShowPropertyFrame(HWND owner, IUnknown* object, const CAUUID& pages) {
  fakes::Record("PropertyFrame " + std::to_string(pages.cElems) + " pages");
  fakes::PropertyFrameCall& call = fakes::LastPropertyFrame();
  ++call.calls;
  call.owner = owner;
  call.object = object;
  call.pages.assign(pages.pElems, pages.pElems + pages.cElems);
}

namespace fakes {

PropertyFrameCall& LastPropertyFrame() {
  static PropertyFrameCall call;
  return call;
}

std::vector<std::string> Reports() {
  std::vector<std::string> messages;
  for (const std::string& entry : Calls("Report ")) messages.push_back(entry.substr(7));
  return messages;
}

ConfigFile::ConfigFile(const char* text) : path_(ConfigFilePath()) { Rewrite(text); }

ConfigFile::~ConfigFile() { std::remove(path_.c_str()); }

void ConfigFile::Rewrite(const char* text) {
  std::remove(path_.c_str());
  if (text == nullptr) return;
  std::ofstream(path_, std::ios::binary) << text;
}

unsigned HeldMembers(const CaptureEngine& engine) {
  return (engine.Graph ? kGraph : 0u) | (engine.CaptureFilter != nullptr ? kCaptureFilter : 0u) |
         (engine.ProcAmp ? kProcAmp : 0u) | (engine.CameraControl ? kCameraControl : 0u) |
         (engine.Grabber ? kGrabber : 0u) | (engine.StreamConfig ? kStreamConfig : 0u);
}

}  // namespace fakes
}  // namespace quenfel
