// Composition of the image path of a named template acquisition.
#include "files/feature_image_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quenfel {
namespace {

struct PathCase {
  const char* what;
  std::string directory, name, expected;  // expected empty: refused
};

TEST(FeatureImagePath, ComposesDirectoryBackslashNameAndSuffix) {
  const std::string dir250(250, 'd');
  const PathCase cases[] = {
      {"plain name gets the suffix", "C:\\work", "finger", "C:\\work\\finger.bmp"},
      {"name ending in .bmp is kept", "C:\\work", "finger.bmp", "C:\\work\\finger.bmp"},
      {"suffix is case-sensitive", "C:\\work", "finger.BMP", "C:\\work\\finger.BMP.bmp"},
      {".bmp not at the end", "C:\\work", "finger.bmp.old", "C:\\work\\finger.bmp.old.bmp"},
      {".bmp inside and at the end", "C:\\img.bmp", "x.bmp", "C:\\img.bmp\\x.bmp"},
      {".bmp only in the directory", "C:\\img.bmp", "x", "C:\\img.bmp\\x.bmp"},
      {"empty name", "C:\\work", "", "C:\\work\\.bmp"},
      {"drive root doubles the backslash", "C:\\", "finger", "C:\\\\finger.bmp"},
      {"absolute name goes behind the directory", "C:\\work", "D:\\x", "C:\\work\\D:\\x.bmp"},
      {"259 characters fit", dir250, "abcd.bmp", dir250 + "\\abcd.bmp"},
      {"260 characters do not", dir250, "abcde.bmp", ""},
      {"the suffix counts", dir250, "abcd", dir250 + "\\abcd.bmp"},
      {"the suffix pushes it over", dir250, "abcde", ""},
      {"a directory of 259 characters leaves no room", std::string(259, 'd'), "", ""},
      {"a huge name", "C:\\", std::string(5000, 'n'), ""},
  };
  for (const auto& c : cases) {
    char path[kPathBufferBytes];
    std::memset(path, 'x', sizeof path);
    const bool ok = ComposeFeatureImagePath(c.directory.c_str(), c.name.c_str(), path);
    EXPECT_EQ(ok, !c.expected.empty()) << c.what;
    EXPECT_EQ(std::string(path), c.expected) << c.what;
  }
}

TEST(FeatureImagePath, NullInputIsRefused) {
  char path[kPathBufferBytes];
  EXPECT_FALSE(ComposeFeatureImagePath(nullptr, "x", path));
  EXPECT_FALSE(ComposeFeatureImagePath("C:\\", nullptr, path));
  EXPECT_STREQ(path, "");
}

}  // namespace
}  // namespace quenfel
