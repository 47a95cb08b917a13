// Stage: enrolment from several impressions of one finger into one template. The impressions are
// aligned onto the one that agrees best with the others, by the rigid motion that best lays the
// minutia pairs of their comparison on top of each other; minutiae that land together are one
// minutia, kept when the impressions that show its skin agree on it, and the merged template covers
// the union of the impressions' skin in a frame larger than the plate's. Pure, any thread.
#pragma once

#include <vector>

#include "fingerprint_template.h"
#include "parameters.h"

namespace vek {

enum class MergeStatus {
  kOk,
  kBadCount,  // fewer than 2 or more than kMaxMergedImpressions impressions
  kNoMatch,   // an impression does not match the reference well enough to be aligned, or fewer than
              // Parameters::minMinutiae minutiae are agreed on
};

// A rotation and shift carrying one impression's coordinates onto the reference's:
//   reference = R(cos, sin) * (point - from) + to.
struct MergeMotion {
  float cos = 1, sin = 0;
  float fromX = 0, fromY = 0;
  float toX = 0, toY = 0;
  uint8_t rotation = 0;  // the same turn as a direction step (full turn in 256)
  // The skin stretches between pressings: where the rigid motion puts each paired minutia and how
  // far its partner lies from there (px, in the reference's frame). Minutiae are moved by these
  // residuals, weighed by nearness, so that a distorted impression's minutiae still land on the
  // reference's.
  struct Anchor {
    float x = 0, y = 0, dx = 0, dy = 0;
  };
  std::vector<Anchor> anchors;
};

struct MergeResult {
  MergeStatus status = MergeStatus::kBadCount;
  FingerprintTemplate merged;        // valid when status is kOk
  int reference = -1;                // the impression the others were aligned onto
  int refused = -1;                  // with kNoMatch: the impression that did not match (-1: too few
                                     // minutiae agreed on)
  std::vector<MergeMotion> motions;  // per impression, onto the reference (identity for itself)
};

// Merges 2..kMaxMergedImpressions decoded templates (any format) into one wide-frame template.
MergeResult MergeImpressions(const std::vector<FingerprintTemplate>& impressions, const Parameters& p);

}  // namespace vek
