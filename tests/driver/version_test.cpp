#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

extern "C" int32_t __stdcall QFVersion(char* buffer);

TEST(Version, WritesTheTextAndItsTerminatorOnly) {
  char buffer[40];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(QFVersion(buffer), 1);
  EXPECT_STREQ(buffer, "ZR Scanner DLL Version 1.0");
  EXPECT_EQ(buffer[27], 'x');  // 27 bytes written, not one more
}
