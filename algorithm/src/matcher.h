// Stage: comparison of two templates. Edges of equal shape propose minutia pairs (roots); from each
// of the most supported roots a pairing grows along edges that have the same shape in both prints,
// closest shapes first, so that every new pair is confirmed by its neighbours and local skin
// distortion does not break the match. The best pairings are then corrected for the skin's
// distortion by a smooth map fitted to their pairs (distortion.h), under which missed minutiae pair
// and the pairs' consistency is judged. The score weighs the paired minutiae against the minutiae
// each print shows inside the other's area. Pure, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "distortion.h"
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
  // The second template's root edges by shape cell, for a template compared with many (a search's
  // probe): the first template then needs no index, and each comparison looks up the first's root
  // edges in this table instead. The comparison's result is the same either way.
  RootShapeTable shapes;
  bool shaped = false;
};

// Builds `prepared`'s shape table (see PreparedTemplate::shapes).
void AddShapeTable(PreparedTemplate& prepared, const Parameters& p);

bool PrepareTemplate(const uint8_t* bytes, bool withIndex, PreparedTemplate& out, const Parameters& p);
void PrepareFeatures(FingerprintTemplate features, bool withIndex, PreparedTemplate& out,
                     const Parameters& p);

// A minutia pair proposed as the root of an alignment, ranked by how many root edges of the same
// shape support it (most first), ties by probe minutia, then candidate minutia. Packed into one
// integer so that the ranking is a plain integer sort.
struct RootKey {
  uint32_t bits = 0;
  static RootKey Of(int support, int probe, int candidate) {
    return {static_cast<uint32_t>(255 - support) << 16 | static_cast<uint32_t>(probe) << 8 |
            static_cast<uint32_t>(candidate)};
  }
  int probe() const { return (bits >> 8) & 0xFF; }
  int candidate() const { return bits & 0xFF; }
  friend bool operator<(RootKey a, RootKey b) { return a.bits < b.bits; }
};

// A pair the pairing may add next, proposed by an edge of the same shape in both prints: the
// closest shape (smallest mismatch) first, ties by probe minutia, then candidate minutia.
struct PairProposal {
  uint32_t bits = 0;
  static PairProposal Of(uint32_t mismatch, int probe, int candidate) {
    return {mismatch << 16 | static_cast<uint32_t>(probe) << 8 | static_cast<uint32_t>(candidate)};
  }
  int mismatch() const { return static_cast<int>(bits >> 16); }
  int probe() const { return (bits >> 8) & 0xFF; }
  int candidate() const { return bits & 0xFF; }
  friend bool operator>(PairProposal a, PairProposal b) { return a.bits > b.bits; }
};

// Reusable scratch memory, so a search does not allocate per candidate.
struct MatchScratch {
  std::vector<uint8_t> support;     // root-edge support of each probe x candidate minutia pair
  std::vector<uint32_t> supported;  // the pairs (probe * n2 + candidate) with any support
  std::vector<uint32_t> pairCells;  // the same-shape pairs found, before they are counted
  std::vector<RootKey> roots;       // the plausible ones, ranked
  std::vector<uint8_t> pairedBefore;
  std::vector<PairProposal> pairs;  // the growing pairing's heap, smallest first
  std::vector<int16_t> candidateOf, probeOf;
  std::vector<PointPair> warpPairs;   // the pairs the distortion correction is fitted to
  std::vector<double> warpWorkspace;  // its linear system
};

// What the best alignment found, for diagnostics, tests and the score model's fit.
struct MatchDetails {
  int paired = 0;                      // minutiae paired under the best alignment
  int edges = 0;                       // edges confirming pairs beyond those that made them
  int probeInside = 0;                 // probe minutiae inside the candidate's area, aligned
  int candidateInside = 0;             // candidate minutiae inside the probe's area
  int probeInsideReliability = 0;      // the reliability summed over those probe minutiae ...
  int candidateInsideReliability = 0;  // ... and over those candidate minutiae
  int roots = 0;                       // alignments tried
  int edgeLengthMismatch = 0;          // px, summed over the confirming edges
  int reliability = 0;                 // of both minutiae, summed over the pairs
  int probeReliability = 0;            // of the probe's minutiae alone, summed over the pairs
  int pairMismatch = 0;                // shape mismatch of the edges that made the pairs, summed
  int rootsAgreeing = 0;               // of the roots tried, how many this pairing holds
  int32_t sumX = 0, sumY = 0;          // paired probe minutiae: coordinate sums ...
  int32_t sumSquares = 0;              // ... and the sum of x^2 + y^2, for their spread
  int rotation = 0;                    // direction steps the candidate is turned against the probe (root)
  int rotationOffset = 0;              // the pairs' own turns less the root's, summed ...
  int rotationOffsetSquares = 0;       // ... and their squares
  int32_t candidateSumX = 0, candidateSumY = 0;  // paired candidate minutiae: coordinate sums ...
  int32_t candidateSumSquares = 0;               // ... sum of x^2 + y^2 ...
  int32_t sumDot = 0, sumCross = 0;              // ... and of the dot and cross products with the probe's
  int consistent = 0;        // pairs where the distortion correction (else the best rigid motion) puts them
  int fieldCells = 0;        // orientation cells both prints cover under the pairing's alignment
  int fieldAgreement = 0;    // their mean agreement, -1000..1000 (1000: the same ridge flow)
  int periodDifference = 0;  // mean ridge-period level difference over those cells, x 1000
  int warpPaired = 0;        // pairs added under the distortion correction (in `paired` too)
  float bendingEnergy = 0;   // of the correction fitted to the pairs the edges made (scaled units)
};

// One pair of the best alignment: a probe minutia and the candidate minutia it was paired with
// (indices into each template's minutiae).
struct MinutiaPair {
  uint8_t probe = 0, candidate = 0;
};

// The terms of the score model for one pairing (see ScoreTerm), and their weighted sum.
using ScoreEvidence = std::array<float, kScoreTerms>;
ScoreEvidence EvidenceOf(const MatchDetails& d, const Parameters& p);
float LogOddsOf(const ScoreEvidence& e, const std::array<float, kScoreTerms>& weights);
// Log-odds onto the 0..1000 score scale.
int ScaledScore(float logOdds, const Parameters& p);

// Every alignment a comparison evaluated, with its evidence: what the score model is fitted on. The
// comparison ranks the alignments by their evidence before the correction of the distortion
// (`rigid`), corrects the best Parameters::correctedAlignments of them and scores the best of those
// by their `evidence`.
struct RootEvidence {
  ScoreEvidence evidence;
  ScoreEvidence rigid;
};

// Similarity 0..1000; `probe` must be indexed, or `candidate` have its shape table. Symmetric up to the
// choice of roots. With `everyRoot`, the overlap of every alignment is counted and its evidence appended
// there. With `pairs`, the pairs of the alignment the score comes from, in probe order (none when the score
// is 0).
int CompareTemplates(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& scratch,
                     const Parameters& p, MatchDetails* details = nullptr,
                     std::vector<RootEvidence>* everyRoot = nullptr,
                     std::vector<MinutiaPair>* pairs = nullptr);

// The same score where it is above `floor` (floor < 0: always); where it is not, some score no
// higher than `floor`, found sooner: the alignments that cannot score above it are not finished. A
// search asks for the scores that can still enter its best ones.
int CompareTemplatesAbove(const PreparedTemplate& probe, const PreparedTemplate& candidate,
                          MatchScratch& scratch, const Parameters& p, int floor);

}  // namespace vek
