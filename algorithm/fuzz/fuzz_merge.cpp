// libFuzzer target: merging templates on arbitrary bytes. The first byte picks how many templates
// (1..6, so that the refused counts are reached too); the rest is cut into 512-byte templates (the
// last padded with zeros), each given a valid checksum so that the checks behind it are reached.
// A merged template must be valid: it is compared with every input, searched for, and written as a
// record. Single-threaded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "template_codec.h"
#include "vek_algorithm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t count = 1 + data[0] % 6;
  // Exactly count * 512 bytes on the heap: a read beyond the last template is caught.
  std::vector<uint8_t> t(static_cast<size_t>(count) * VEK_TEMPLATE_SIZE, 0);
  std::memcpy(t.data(), data + 1, std::min(size - 1, t.size()));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* b = &t[static_cast<size_t>(i) * VEK_TEMPLATE_SIZE];
    const uint32_t crc = vek::Crc32(b + 8, VEK_TEMPLATE_SIZE - 8);
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(crc >> (8 * k));
  }
  std::vector<uint8_t> merged(VEK_TEMPLATE_SIZE, 0xA5);
  int32_t refused = 99;
  const int32_t n = MergeTemplates(t.data(), count, merged.data(), &refused);
  if (refused < -1 || refused >= count) __builtin_trap();
  if (n < 0) {
    if (n < VEK_MERGE_NO_MEMORY) __builtin_trap();
    for (uint8_t v : merged)
      if (v != 0xA5) __builtin_trap();  // nothing written on a refusal
    return 0;
  }
  vek::FingerprintTemplate decoded;
  if (n < 8 || n > 62 || !vek::DecodeTemplate(merged.data(), decoded) || merged[3] != n) __builtin_trap();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t s = Match2Fp(&t[static_cast<size_t>(i) * VEK_TEMPLATE_SIZE], merged.data());
    if (s < 0 || s > 1000) __builtin_trap();
  }
  int32_t best = 0;
  const int32_t s = QuickSort(merged.data(), t.data(), count, 0, &best);
  if (s < 0 || s > 1000 || best < -1 || best >= count) __builtin_trap();
  uint8_t record[VEK_RECORD_MAX_SIZE];
  const int32_t length = TemplateToIsoRecord(merged.data(), record, sizeof record);
  if (length <= 0) __builtin_trap();
  std::vector<uint8_t> back(VEK_TEMPLATE_SIZE);
  if (IsoRecordToTemplate(record, length, 0, back.data()) != n) __builtin_trap();
  return 0;
}
