// Stage: comparison of two templates. Edges of equal shape propose minutia pairs (roots); the most
// supported roots each give a rigid alignment under which all minutiae are paired greedily, with a
// tolerance that grows away from the root to absorb skin distortion. The score weighs the paired
// minutiae against the minutiae each print shows inside the other's area. Pure, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "edge_table.h"
#include "fingerprint_template.h"
#include "parameters.h"

namespace vek {

// A decoded template with everything the comparison derives from it.
struct PreparedTemplate {
  FingerprintTemplate features;
  EdgeTable edges;
  EdgeIndex index;  // filled only for the side whose edges are looked up (the probe)
  bool indexed = false;
};

bool PrepareTemplate(const uint8_t* bytes, bool withIndex, PreparedTemplate& out, const Parameters& p);
void PrepareFeatures(FingerprintTemplate features, bool withIndex, PreparedTemplate& out, const Parameters& p);

// Reusable scratch memory, so a search does not allocate per candidate.
struct MatchScratch {
  std::vector<uint8_t> support;
  std::vector<uint32_t> roots;
  std::vector<uint32_t> pairs;
  std::vector<int16_t> candidateOf, probeOf;
  std::vector<int16_t> tx, ty;
  std::vector<uint8_t> tdir;
};

// Similarity 0..1000; `probe` must be indexed. Symmetric up to the choice of roots.
int CompareTemplates(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& scratch,
                     const Parameters& p);

}  // namespace vek
