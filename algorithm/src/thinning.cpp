// Stage: Zhang-Suen thinning with per-subiteration lookup tables over the neighbour bits, iterating
// only over the pixels still set. Pure, any thread.
#include "thinning.h"

#include <array>
#include <vector>

namespace vek {
namespace {

struct Tables {
  std::array<uint8_t, 256> removable[2]{};
  std::array<uint8_t, 256> transitions{};
  std::array<uint8_t, 256> count{};
};

const Tables& GetTables() {
  static const Tables t = [] {
    Tables r;
    for (int bits = 0; bits < 256; ++bits) {
      int a = 0, b = 0;
      for (int k = 0; k < 8; ++k) {
        const int cur = (bits >> k) & 1, next = (bits >> ((k + 1) & 7)) & 1;
        a += (!cur && next) ? 1 : 0;
        b += cur;
      }
      r.transitions[bits] = static_cast<uint8_t>(a);
      r.count[bits] = static_cast<uint8_t>(b);
      const int n = bits & 1, e = (bits >> 2) & 1, s = (bits >> 4) & 1, wv = (bits >> 6) & 1;
      const bool base = b >= 2 && b <= 6 && a == 1;
      r.removable[0][bits] = base && !(n && e && s) && !(e && s && wv);
      r.removable[1][bits] = base && !(n && e && wv) && !(n && s && wv);
    }
    return r;
  }();
  return t;
}

}  // namespace

int Transitions(int bits) { return GetTables().transitions[bits & 255]; }
int NeighbourCount(int bits) { return GetTables().count[bits & 255]; }

BinaryImage ThinRidges(const BinaryImage& ridges) {
  const Tables& t = GetTables();
  BinaryImage img = ridges;
  const int w = img.width, h = img.height;
  for (int x = 0; x < w; ++x) img.at(x, 0) = img.at(x, h - 1) = 0;
  for (int y = 0; y < h; ++y) img.at(0, y) = img.at(w - 1, y) = 0;

  std::vector<int> live;
  for (int i = 0; i < w * h; ++i) {
    if (img.cells[i]) live.push_back(i);
  }
  std::vector<int> remove;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int sub = 0; sub < 2; ++sub) {
      remove.clear();
      for (int i : live) {
        if (t.removable[sub][NeighbourBits(img, i % w, i / w)]) remove.push_back(i);
      }
      for (int i : remove) img.cells[i] = 0;
      changed = changed || !remove.empty();
      size_t k = 0;
      for (int i : live) {
        if (img.cells[i]) live[k++] = i;
      }
      live.resize(k);
    }
  }
  // A pixel of a 2 x 2 square whose removal keeps the line connected (one transition) goes.
  for (int i : live) {
    const int x = i % w, y = i / w;
    const int bits = NeighbourBits(img, x, y);
    const bool square = ((bits & 0x07) == 0x07) || ((bits & 0x1C) == 0x1C) || ((bits & 0x70) == 0x70) ||
                        ((bits & 0xC1) == 0xC1);
    if (square && t.transitions[bits] == 1 && t.count[bits] >= 3) img.cells[i] = 0;
  }
  return img;
}

}  // namespace vek
