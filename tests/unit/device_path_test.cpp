// The device forms of a Windows path, told without opening anything: pipes, the device namespace
// and the reserved device names are devices; drive, UNC and long-form file paths are not.
#include "files/device_path.h"

#include <gtest/gtest.h>

namespace quenfel {
namespace {

TEST(DevicePath, DeviceFormsAreToldFromThePathAlone) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"\\\\.\\pipe\\scanner-images", true},
      {"//./pipe/scanner-images", true},
      {"\\\\.\\COM3", true},
      {"\\\\?\\GLOBALROOT\\Device\\Null", true},
      {"\\\\?\\C:\\images\\a.bmp", false},
      {"\\\\?\\UNC\\server\\share\\a.bmp", false},
      {"\\\\server\\share\\a.bmp", false},
      {"NUL", true},
      {"nul", true},
      {"C:\\images\\con.bmp", true},
      {"images/LPT1 .txt", true},
      {"COM9", true},
      {"CONOUT$", true},
      {"C:NUL", true},
      {"COM0", false},
      {"COM10", false},
      {"console.bmp", false},
      {"C:\\nul\\a.bmp", false},  // a folder of that name: the file in it is a file
      {"a.bmp", false},
      {"", false},
      {"\\\\?\\", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesDevice(c.path), c.device) << c.path;
  EXPECT_FALSE(NamesDevice(nullptr));
}

}  // namespace
}  // namespace quenfel
