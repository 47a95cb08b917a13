// Composition of the image path of a named template acquisition. Caller's thread.
#include "files/feature_image_path.h"

#include <cstring>

namespace quenfel {

bool ComposeFeatureImagePath(const char* directory, const char* name, char (&path)[kPathBufferBytes]) {
  static constexpr char kSuffix[] = ".bmp";
  static constexpr size_t kSuffixLength = sizeof kSuffix - 1;
  path[0] = '\0';
  if (directory == nullptr || name == nullptr) return false;
  const size_t limit = kPathBufferBytes - 1;
  // Lengths are measured only as far as they could fit, so an unterminated or huge input costs nothing.
  const size_t directoryLength = strnlen(directory, kPathBufferBytes);
  if (directoryLength + 1 > limit) return false;
  const size_t nameLength = strnlen(name, kPathBufferBytes);
  size_t length = directoryLength + 1 + nameLength;
  if (length > limit) return false;
  std::memcpy(path, directory, directoryLength);
  path[directoryLength] = '\\';
  std::memcpy(path + directoryLength + 1, name, nameLength);
  const bool hasSuffix =
      length >= kSuffixLength && std::memcmp(path + length - kSuffixLength, kSuffix, kSuffixLength) == 0;
  if (!hasSuffix) {
    if (length + kSuffixLength > limit) {
      path[0] = '\0';
      return false;
    }
    std::memcpy(path + length, kSuffix, kSuffixLength);
    length += kSuffixLength;
  }
  path[length] = '\0';
  return true;
}

}  // namespace quenfel
