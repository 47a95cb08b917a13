// Stage: comparison of two templates. Edges of equal shape propose minutia pairs (roots); from each
// of the most supported roots a pairing grows along edges that have the same shape in both prints,
// closest shapes first, so that every new pair is confirmed by its neighbours and local skin
// distortion does not break the match. The score weighs the paired minutiae against the minutiae
// each print shows inside the other's area. Pure, any thread.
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
void PrepareFeatures(FingerprintTemplate features, bool withIndex, PreparedTemplate& out,
                     const Parameters& p);

// Reusable scratch memory, so a search does not allocate per candidate.
struct MatchScratch {
  std::vector<uint8_t> support;
  std::vector<uint8_t> pairedBefore;
  std::vector<uint32_t> roots;
  std::vector<uint32_t> pairs;
  std::vector<int16_t> candidateOf, probeOf;
  std::vector<int16_t> tx, ty;
  std::vector<uint8_t> tdir;
};

// What the best alignment found, for diagnostics and tests.
struct MatchDetails {
  int paired = 0;           // minutiae paired under the best alignment
  int supported = 0;        // of them, pairs whose neighbourhoods agree in more than one edge
  int edges = 0;            // edges confirming pairs beyond those that made them
  int probeInside = 0;      // probe minutiae inside the candidate's area, aligned
  int candidateInside = 0;  // candidate minutiae inside the probe's area
  int roots = 0;            // alignments tried
  int fieldCells = 0;       // orientation cells both prints cover under the alignment
  int fieldAgreement = 0;   // their mean agreement, -1000..1000 (1000: the same ridge flow)
  int periodDifference = 0;  // mean ridge-period level difference over those cells, x 1000
};

// Similarity 0..1000; `probe` must be indexed. Symmetric up to the choice of roots.
int CompareTemplates(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& scratch,
                     const Parameters& p, MatchDetails* details = nullptr);

}  // namespace vek
