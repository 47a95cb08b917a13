// Stage: minutiae candidates on the skeleton. Line ends (one transition around the pixel) and forks
// (three) inside the foreground; every candidate's branches are traced along the skeleton, which
// gives its direction and tells the filter where each branch leads (on, into a fork, into an end);
// each gets a reliability from the ridge clarity around it. Pure, any thread.
#pragma once

#include <vector>

#include "grid.h"
#include "minutia.h"
#include "orientation_field.h"
#include "parameters.h"

namespace vek {

enum class TraceStop : uint8_t { kLength, kFork, kEnd, kLost };

struct BranchTrace {
  TraceStop stop = TraceStop::kLength;
  int steps = 0;
  int16_t endX = 0, endY = 0;      // where the trace stopped
  int16_t probeX = 0, probeY = 0;  // the point traceLength steps along (or the stop, if sooner)
};

struct MinutiaCandidate {
  Minutia minutia;
  int branchCount = 0;  // 1 for an ending, 3 for a fork
  BranchTrace branches[3];
  int flowOffset = 0;  // direction steps (0..64) between the traced direction and the ridge axis
};

// What the detector reads besides the skeleton.
struct MinutiaContext {
  const Grid<BlockOrientation>& localOrientation;  // over 3 x 3 blocks: coherence near a minutia
  const Grid<uint8_t>& pixelOrientation;           // directions are snapped to it
  const Grid<int32_t>& response;                   // band-pass response: ridge strength near a minutia
};

std::vector<MinutiaCandidate> DetectMinutiae(const BinaryImage& skeleton, const BinaryImage& foreground,
                                             const MinutiaContext& context, const Parameters& p);

}  // namespace vek
