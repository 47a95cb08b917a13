// Stage: foreground mask from block contrast and coherence, narrowed by the band-pass response.
// Pure, any thread.
#include "segmentation.h"

#include <algorithm>
#include <vector>

#include "fixed_math.h"

namespace vek {
namespace {

// Labels 4-connected components of cells equal to `value`; returns the label grid and the sizes.
int LabelComponents(const BlockMask& mask, uint8_t value, Grid<int>& labels, std::vector<int>& sizes,
                    std::vector<uint8_t>& touchesBorder) {
  // Cells that don't hold `value` keep the label -1, so a caller may index `sizes` and
  // `touchesBorder` only through cells that do.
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
      // Labelled when pushed, not when popped: a cell with several neighbours in the component
      // enters the stack once and is counted once in `sizes`.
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

// Votes over a square window clipped at the grid's edge, so `total` counts only the cells that
// exist. A tie gives background: a corner with radius 1 sees 4 cells, and 2 set ones fail 4 > 4.
// Writing to a separate grid keeps earlier votes out of later ones.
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

// Rows and columns at the image's edge where every pixel is white: padding around a smaller
// capture, not plate. Counted from each edge inwards.
struct Padding {
  int top = 0, bottom = 0, left = 0, right = 0;
};

bool WhiteRow(const GreyImage& image, int y, int level) {
  for (int x = 0; x < image.width; ++x) {
    if (image.at(x, y) < level) return false;
  }
  return true;
}

bool WhiteColumn(const GreyImage& image, int x, int level) {
  for (int y = 0; y < image.height; ++y) {
    if (image.at(x, y) < level) return false;
  }
  return true;
}

// The bottom and right counts stop where the top and left ones ended, so no line is counted twice.
// An all-white image gives top = height and bottom = 0, which leaves an empty plate rectangle
// rather than a negative one.
Padding FindPadding(const GreyImage& image, int level) {
  Padding pad;
  while (pad.top < image.height && WhiteRow(image, pad.top, level)) ++pad.top;
  while (pad.bottom < image.height - pad.top && WhiteRow(image, image.height - 1 - pad.bottom, level))
    ++pad.bottom;
  while (pad.left < image.width && WhiteColumn(image, pad.left, level)) ++pad.left;
  while (pad.right < image.width - pad.left && WhiteColumn(image, image.width - 1 - pad.right, level)) {
    ++pad.right;
  }
  return pad;
}

// Block statistics over the plate's pixels only: a block straddling the padding's edge would
// otherwise take the white step for contrast and come out as finger all along the edge.
Grid<BlockStatistic> PlateStatistics(const GreyImage& image, const Grid<BlockStatistic>& stats, int b,
                                     int whiteLevel) {
  const Padding pad = FindPadding(image, whiteLevel);
  const int x0 = pad.left, x1 = image.width - pad.right, y0 = pad.top, y1 = image.height - pad.bottom;
  Grid<BlockStatistic> out = stats;
  for (int by = 0; by < stats.height; ++by) {
    for (int bx = 0; bx < stats.width; ++bx) {
      const int ax = std::max(bx * b, x0), ay = std::max(by * b, y0);
      const int ex = std::min((bx + 1) * b, x1), ey = std::min((by + 1) * b, y1);
      // A block wholly on the plate keeps the statistic it came with; only clipped blocks are
      // measured again.
      if (ax == bx * b && ay == by * b && ex == (bx + 1) * b && ey == (by + 1) * b) continue;
      if (ax >= ex || ay >= ey) {
        // No plate pixel at all: the mean and contrast of pure white.
        out.at(bx, by) = {255, 0};
        continue;
      }
      // `sum * sum` must fit 32 bits. A 16 by 16 block of 255s sums to 65280, whose square just
      // fits; larger blocks need a wider type here.
      uint32_t sum = 0, sum2 = 0;
      for (int y = ay; y < ey; ++y) {
        for (int x = ax; x < ex; ++x) {
          const uint32_t v = image.at(x, y);
          sum += v;
          sum2 += v * v;
        }
      }
      const uint32_t n = static_cast<uint32_t>((ex - ax) * (ey - ay));
      // Mean, then standard deviation from the two sums. Pixels 10 and 20 give sum 30 and sum2
      // 500, so (500 - 450) / 2 = 25 and a contrast of 5. The rounded-down `sum * sum / n` never
      // exceeds `sum2`, so the unsigned subtraction can't wrap.
      out.at(bx, by) = {static_cast<int>(sum / n), static_cast<int>(IntegerSqrt((sum2 - sum * sum / n) / n))};
    }
  }
  return out;
}

// Removes islands too small to be finger; background enclosed by finger is a smudge or a scar
// inside the print, so it is filled.
void RemoveIslandsFillHoles(BlockMask& mask, const Parameters& p) {
  Grid<int> labels;
  std::vector<int> sizes;
  std::vector<uint8_t> border;
  // Islands go first, so that one lying inside a hole becomes part of that hole and is filled with
  // it. The erased cells change the background's components, hence the second labelling.
  LabelComponents(mask, 1, labels, sizes, border);
  for (size_t i = 0; i < mask.cells.size(); ++i) {
    if (mask.cells[i] && sizes[labels.cells[i]] < p.minComponentBlocks) mask.cells[i] = 0;
  }
  LabelComponents(mask, 0, labels, sizes, border);
  for (size_t i = 0; i < mask.cells.size(); ++i) {
    // Background that reaches the grid's edge is the outside, not a hole, and stays.
    if (!mask.cells[i] && !border[labels.cells[i]]) mask.cells[i] = 1;
  }
}

}  // namespace

int CountForeground(const BlockMask& mask) {
  int n = 0;
  for (uint8_t c : mask.cells) n += c;
  return n;
}

BlockMask SegmentForeground(const GreyImage& image, const Grid<BlockStatistic>& blockStats,
                            const Grid<BlockOrientation>& orientation, const Parameters& p) {
  const Grid<BlockStatistic> stats = PlateStatistics(image, blockStats, p.blockSize, p.paddingWhiteLevel);
  std::vector<int> contrasts;
  contrasts.reserve(stats.cells.size());
  for (const BlockStatistic& s : stats.cells) contrasts.push_back(s.contrast);
  // Index of the 90th percentile: with 100 blocks k is 90, the tenth-highest contrast. A few
  // extreme blocks therefore don't set the scale. Padding blocks count too, as zeros; if they fill
  // the list up to k, the threshold falls back to `minBlockContrast`.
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
  // Each round votes on the previous round's result. The cleanup comes last because voting can
  // itself leave small islands or enclosed gaps.
  for (int r = 0; r < p.maskVoteRounds; ++r) mask = MajorityVote(mask, p.maskVoteRadius);

  RemoveIslandsFillHoles(mask, p);
  return mask;
}

// Scores each foreground block by its mean absolute response and keeps those reaching a share of
// the print's own strong blocks. The final hole filling can bring back a weak block that strong
// ones enclose.
BlockMask RefineForeground(const BlockMask& mask, const Grid<int32_t>& response, const Parameters& p) {
  const int b = p.blockSize;
  Grid<int> energy(mask.width, mask.height);
  std::vector<int> values;
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      if (!mask.at(bx, by)) continue;
      int64_t sum = 0;
      for (int y = by * b; y < (by + 1) * b; ++y) {
        for (int x = bx * b; x < (bx + 1) * b; ++x) {
          // Ridges respond negatively and valleys positively, so a signed sum would largely cancel
          // in the very blocks to be kept.
          const int32_t r = response.at(x, y);
          sum += r < 0 ? -r : r;
        }
      }
      energy.at(bx, by) = static_cast<int>(sum / (b * b));
      values.push_back(energy.at(bx, by));
    }
  }
  // Without foreground there is no percentile to read below.
  if (values.empty()) return mask;
  const size_t k = values.size() * 9 / 10;
  // This reorders `values`, which is why the per-block figures are also held in `energy`. With a
  // percentile value of 200 and 30 percent, the threshold is 60.
  std::nth_element(values.begin(), values.begin() + k, values.end());
  const int threshold = values[k] * p.minRidgeEnergyPercent / 100;
  // Background blocks have energy 0 and would pass a threshold of 0, so the old mask is tested as
  // well.
  BlockMask out(mask.width, mask.height);
  for (size_t i = 0; i < out.cells.size(); ++i)
    out.cells[i] = mask.cells[i] && energy.cells[i] >= threshold ? 1 : 0;
  RemoveIslandsFillHoles(out, p);
  return out;
}

}  // namespace vek
