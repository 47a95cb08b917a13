// Stage: the pose votes of a search's first screen. Every pair of root edges of the same shape, one
// in the probe and one in the candidate, proposes a pose: the turn and shift that lay the probe's
// minutia onto the candidate's. A mate's proposals agree on one pose however few edges each
// minutia pair shares; chance proposals scatter. The vote counts the largest bundle of agreeing
// proposals (two grids of pose cells, offset by half a cell, so a bundle on a cell border is not
// split) and weighs it against the smaller minutia count. From the same proposals it also sums the
// support of the three best-supported minutia pairs, which ranks the mates whose pose bundle a
// strong distortion spreads. Integer arithmetic: deterministic. Pure, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "edge_table.h"
#include "minutia.h"
#include "parameters.h"

namespace vek {

// A candidate as the vote reads it: its minutiae, and its edges grouped by start minutia (edges of
// minutia m: first[m] .. first[m + 1]), each as five bytes: length, start angle, end angle, end
// minutia, length tolerance (the prepared gallery's packed edge form).
struct PoseCandidate {
  const Minutia* minutiae = nullptr;
  int count = 0;
  const uint16_t* first = nullptr;  // count + 1 entries
  const uint8_t* edges = nullptr;
};

// Reusable memory of the vote: the two grids of pose cells and the cells a vote touched.
struct PoseScratch {
  std::vector<uint8_t> cells;     // both grids of pose cells, 0 between votes
  std::vector<uint32_t> touched;  // cells to clear after the vote
  std::vector<uint64_t> met;      // the shape groups the root edges met, and their places that pair
  std::vector<uint16_t> pairs;    // the proposals: probe minutia << 8 | candidate minutia
  std::vector<uint8_t> support;   // per probe minutia x candidate minutia, 0 between votes
};

// What the vote found of one candidate.
struct PoseEvidence {
  uint32_t pose = 0;     // the largest bundle of agreeing poses, x 65536, over the smaller minutia count
  uint32_t support = 0;  // the three best-supported minutia pairs' support, summed (the comparison's
                         // root support: same-shape root edges, turned no more than a root may be)
};

// The vote of `candidate` for the probe whose root edges `shapes` holds and whose minutiae are
// `probe`. All 0 when either has no minutiae.
PoseEvidence PoseVote(const RootShapeTable& shapes, const std::vector<Minutia>& probe,
                      const PoseCandidate& candidate, PoseScratch& scratch, const Parameters& p);

}  // namespace vek
