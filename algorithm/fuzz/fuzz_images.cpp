// libFuzzer target: every image function on arbitrary pixels. An input of a full image is used as
// it is; a shorter one starting with "SYN" makes a synthetic print from the next bytes (centre,
// period, seed), so that the whole extraction pipeline is reached from tiny seeds; any other is
// tiled over the image. Single-threaded.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "synthetic_images.h"
#include "template_codec.h"
#include "vek_algorithm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> source;
  if (size >= VEK_IMAGE_SIZE) {
    source.assign(data, data + VEK_IMAGE_SIZE);
  } else if (size >= 9 && std::memcmp(data, "SYN", 3) == 0) {
    const int cx = data[3], cy = data[4] + data[5], period16 = 64 + data[6];
    const uint32_t seed = static_cast<uint32_t>(data[7]) << 8 | data[8];
    source = vek::synthetic::Print(cx, cy, period16, seed);
    for (size_t i = 9; i < size; ++i) source[(i * 7919) % source.size()] = data[i];  // a few stray pixels
  } else {
    source.resize(VEK_IMAGE_SIZE);
    for (size_t i = 0; i < source.size(); ++i) source[i] = data[i % size];
  }
  // Exactly one image on the heap, so that any read beyond it is caught.
  std::unique_ptr<uint8_t[]> image(new uint8_t[VEK_IMAGE_SIZE]);
  std::memcpy(image.get(), source.data(), VEK_IMAGE_SIZE);

  const int32_t type = FingerImageType(image.get());
  if (type < 0 || type > 2 || std::memcmp(image.get(), source.data(), VEK_IMAGE_SIZE) != 0) __builtin_trap();
  IsValidFinger(image.get());
  std::memcpy(image.get(), source.data(), VEK_IMAGE_SIZE);
  uint8_t t[VEK_TEMPLATE_SIZE];
  std::memset(t, 0xA5, sizeof t);
  if (GenChar(image.get(), t) != 0) {
    vek::FingerprintTemplate decoded;
    if (!vek::DecodeTemplate(t, decoded)) __builtin_trap();  // a written template is valid
    const int32_t self = Match2Fp(t, t);
    if (self < 0 || self > 1000) __builtin_trap();
  } else {
    for (uint8_t b : t) {
      if (b != 0xA5) __builtin_trap();  // nothing written on failure
    }
  }
  const int32_t area = CutRudimental_NoUpdataFile(image.get());
  if (area < 0 || area > VEK_IMAGE_SIZE) __builtin_trap();
  return 0;
}
