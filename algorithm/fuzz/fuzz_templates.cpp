// libFuzzer target: template decoding, comparison and search on arbitrary bytes. The input is cut
// into 512-byte templates (the last one padded with zeros); the first is compared with each of the
// others and searched for among them. Every third template is given a valid checksum so that the
// checks behind it are reached too. Single-threaded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "template_codec.h"
#include "vek_algorithm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t count = (size + VEK_TEMPLATE_SIZE - 1) / VEK_TEMPLATE_SIZE;
  if (count == 0 || count > 64) return 0;
  // Exactly count * 512 bytes on the heap: a read beyond a template's end is caught.
  std::vector<uint8_t> t(count * VEK_TEMPLATE_SIZE, 0);
  std::memcpy(t.data(), data, size);
  for (size_t i = 0; i < count; i += 3) {
    uint8_t* b = &t[i * VEK_TEMPLATE_SIZE];
    const uint32_t crc = vek::Crc32(b + 8, VEK_TEMPLATE_SIZE - 8);
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(crc >> (8 * k));
  }
  for (size_t i = 0; i < count; ++i) {
    const int32_t s = Match2Fp(t.data(), &t[i * VEK_TEMPLATE_SIZE]);
    if (s < 0 || s > 1000) __builtin_trap();
  }
  int32_t best = 0;
  const int32_t s = QuickSort(t.data(), t.data() + (count > 1 ? VEK_TEMPLATE_SIZE : 0),
                              static_cast<int32_t>(count > 1 ? count - 1 : 1), 0, &best);
  if (s < 0 || s > 1000 || best < -1 || best >= static_cast<int32_t>(count)) __builtin_trap();
  return 0;
}
