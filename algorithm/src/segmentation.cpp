// Stage: foreground mask from block contrast and coherence. Pure, any thread.
#include "segmentation.h"

#include <algorithm>
#include <vector>

namespace vek {
namespace {

// Labels 4-connected components of cells equal to `value`; returns the label grid and the sizes.
int LabelComponents(const BlockMask& mask, uint8_t value, Grid<int>& labels, std::vector<int>& sizes,
                    std::vector<uint8_t>& touchesBorder) {
  labels = Grid<int>(mask.width, mask.height, -1);
  sizes.clear();
  touchesBorder.clear();
  std::vector<int> stack;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      if (mask.at(x, y) != value || labels.at(x, y) >= 0) continue;
      const int label = static_cast<int>(sizes.size());
      sizes.push_back(0);
      touchesBorder.push_back(0);
      labels.at(x, y) = label;
      stack.assign(1, y * mask.width + x);
      while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        const int cx = c % mask.width, cy = c / mask.width;
        ++sizes[label];
        if (cx == 0 || cy == 0 || cx == mask.width - 1 || cy == mask.height - 1) touchesBorder[label] = 1;
        const int nx[4] = {cx - 1, cx + 1, cx, cx};
        const int ny[4] = {cy, cy, cy - 1, cy + 1};
        for (int k = 0; k < 4; ++k) {
          if (mask.contains(nx[k], ny[k]) && mask.at(nx[k], ny[k]) == value && labels.at(nx[k], ny[k]) < 0) {
            labels.at(nx[k], ny[k]) = label;
            stack.push_back(ny[k] * mask.width + nx[k]);
          }
        }
      }
    }
  }
  return static_cast<int>(sizes.size());
}

BlockMask MajorityVote(const BlockMask& in, int radius) {
  BlockMask out(in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int on = 0, total = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          if (!in.contains(x + dx, y + dy)) continue;
          ++total;
          on += in.at(x + dx, y + dy);
        }
      }
      out.at(x, y) = 2 * on > total ? 1 : 0;
    }
  }
  return out;
}

}  // namespace

int CountForeground(const BlockMask& mask) {
  int n = 0;
  for (uint8_t c : mask.cells) n += c;
  return n;
}

BlockMask SegmentForeground(const Grid<BlockStatistic>& stats, const Grid<BlockOrientation>& orientation,
                            const Parameters& p) {
  std::vector<int> contrasts;
  contrasts.reserve(stats.cells.size());
  for (const BlockStatistic& s : stats.cells) contrasts.push_back(s.contrast);
  const size_t k = contrasts.size() * 9 / 10;
  std::nth_element(contrasts.begin(), contrasts.begin() + k, contrasts.end());
  const int threshold = std::max(p.minBlockContrast, contrasts[k] * p.relativeContrastPercent / 100);

  BlockMask mask(stats.width, stats.height);
  for (size_t i = 0; i < mask.cells.size(); ++i) {
    const BlockStatistic& s = stats.cells[i];
    mask.cells[i] = s.contrast >= threshold && s.mean <= p.maxForegroundMean &&
                            orientation.cells[i].coherence >= p.minCoherencePermille
                        ? 1
                        : 0;
  }
  for (int r = 0; r < p.maskVoteRounds; ++r) mask = MajorityVote(mask, p.maskVoteRadius);

  Grid<int> labels;
  std::vector<int> sizes;
  std::vector<uint8_t> border;
  LabelComponents(mask, 1, labels, sizes, border);
  for (size_t i = 0; i < mask.cells.size(); ++i) {
    if (mask.cells[i] && sizes[labels.cells[i]] < p.minComponentBlocks) mask.cells[i] = 0;
  }
  // Background enclosed by finger is a smudge or a scar inside the print: fill it.
  LabelComponents(mask, 0, labels, sizes, border);
  for (size_t i = 0; i < mask.cells.size(); ++i) {
    if (!mask.cells[i] && !border[labels.cells[i]]) mask.cells[i] = 1;
  }
  return mask;
}

}  // namespace vek
