// 1:N search with a signature prefilter. Pure, any thread.
#include "search.h"

#include <algorithm>
#include <vector>

#include "matcher.h"
#include "prefilter.h"
#include "template_codec.h"

namespace vek {

SearchResult SearchGallery(const uint8_t* probe, const uint8_t* gallery, int count, int threshold,
                           const Parameters& p) {
  SearchResult result;
  PreparedTemplate prepared;
  if (probe == nullptr || gallery == nullptr || count <= 0 || !PrepareTemplate(probe, true, prepared, p)) {
    return result;
  }

  // Rank: prefilter score in the high half, the complemented index below, so that one descending
  // sort gives the best first and, among equals, the lower index. Shapes are weighed by how rare
  // they are in this gallery.
  std::vector<uint64_t> ranked;
  ranked.reserve(static_cast<size_t>(count));
  std::vector<Signature> signatures;
  signatures.reserve(static_cast<size_t>(count));
  std::vector<uint32_t> valid;
  valid.reserve(static_cast<size_t>(count));
  ShapeCounter shapes;
  for (int i = 0; i < count; ++i) {
    const uint8_t* t = gallery + static_cast<size_t>(i) * kTemplateSize;
    if (!TemplateHeaderValid(t)) continue;
    signatures.push_back(ReadSignature(t));
    valid.push_back(static_cast<uint32_t>(i));
    shapes.Add(signatures.back());
  }
  const ShapeRarity rarity = shapes.Rarity();
  const WeightedProbe weighed = WeighProbe(prepared.features.signature, rarity);
  for (size_t k = 0; k < valid.size(); ++k) {
    ranked.push_back(static_cast<uint64_t>(WeightedPrefilterScore(weighed, signatures[k], rarity)) << 32 |
                     (0xFFFFFFFFu - valid[k]));
  }
  const size_t full =
      std::min(ranked.size(), std::max(static_cast<size_t>(p.searchMinFullComparisons),
                                       static_cast<size_t>(count) * p.searchFullComparisonPercent / 100));
  std::partial_sort(ranked.begin(), ranked.begin() + full, ranked.end(), std::greater<>());

  MatchScratch scratch;
  PreparedTemplate candidate;
  int bestIndex = -1;
  for (size_t k = 0; k < full; ++k) {
    const int i = static_cast<int>(0xFFFFFFFFu - static_cast<uint32_t>(ranked[k]));
    if (!PrepareTemplate(gallery + static_cast<size_t>(i) * kTemplateSize, false, candidate, p)) continue;
    const int score = CompareTemplates(prepared, candidate, scratch, p);
    if (bestIndex < 0 || score > result.score || (score == result.score && i < bestIndex)) {
      result.score = score;
      bestIndex = i;
    }
  }
  result.index = bestIndex >= 0 && result.score >= threshold ? bestIndex : -1;
  return result;
}

}  // namespace vek
