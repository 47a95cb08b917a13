// The minutia value type shared by extraction, the template codec and the matcher. Pure data.
#pragma once

#include <cstdint>

namespace vek {

inline constexpr int kMaxReliability = 63;  // a minutia's reliability, 0 (unclear) to this

enum class MinutiaType : uint8_t { kEnding = 0, kBifurcation = 1 };

struct Minutia {
  int16_t x = 0;          // px, 0..255
  int16_t y = 0;          // px, 0..303
  uint8_t direction = 0;  // full-turn byte; an ending points out of its ridge, a fork towards its stem
  MinutiaType type = MinutiaType::kEnding;
  uint8_t reliability = 0;  // 0..kMaxReliability

  friend bool operator==(const Minutia&, const Minutia&) = default;
};

}  // namespace vek
