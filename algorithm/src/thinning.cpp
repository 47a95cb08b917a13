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
  std::array<uint8_t, 256> branches{};  // 8-connected components among the set neighbours
  std::array<uint8_t, 256> simple{};    // removal keeps the topology (Yokoi 8-connectivity number 1)
};

int CountComponents(int bits) {
  int label[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, n = 0;
  for (int k = 0; k < 8; ++k) {
    if (!(bits & (1 << k)) || label[k] >= 0) continue;
    int stack[8], top = 0;
    stack[top++] = k;
    label[k] = n;
    while (top) {
      const int c = stack[--top];
      for (int j = 0; j < 8; ++j) {
        const int dx = kNeighbourDx[c] - kNeighbourDx[j], dy = kNeighbourDy[c] - kNeighbourDy[j];
        if ((bits & (1 << j)) && label[j] < 0 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
          label[j] = n;
          stack[top++] = j;
        }
      }
    }
    ++n;
  }
  return n;
}

int YokoiNumber(int bits) {
  auto off = [&](int k) { return ((bits >> (k & 7)) & 1) ? 0 : 1; };
  int n = 0;
  for (int k = 0; k < 8; k += 2) n += off(k) - off(k) * off(k + 1) * off(k + 2);
  return n;
}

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
      r.branches[bits] = static_cast<uint8_t>(CountComponents(bits));
      r.simple[bits] = YokoiNumber(bits) == 1;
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
int Branches(int bits) { return GetTables().branches[bits & 255]; }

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
  // Zhang-Suen leaves 4-connected staircases; removing every remaining simple pixel that is not a
  // line end makes the lines 8-thin, so that each pixel's neighbours form one component per branch.
  changed = true;
  while (changed) {
    changed = false;
    for (int i : live) {
      if (!img.cells[i]) continue;
      const int bits = NeighbourBits(img, i % w, i / w);
      if (t.count[bits] >= 2 && t.simple[bits]) {
        img.cells[i] = 0;
        changed = true;
      }
    }
  }
  return img;
}

}  // namespace vek
