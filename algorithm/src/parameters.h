// Every tuning constant of the extraction and matching pipeline, with its unit and the reason for its
// value. Images are 500 dpi, where one ridge period is 8 to 11 pixels. Read-only, any thread.
#pragma once

#include <array>
#include <cstdint>

namespace vek {

inline constexpr int kMaxPeriods = 5;

struct Parameters {
  // ---- blocks -------------------------------------------------------------------------------------
  int blockSize = 8;  // px; about one ridge period: fine enough for the mask, big enough for statistics

  // ---- segmentation -------------------------------------------------------------------------------
  int minBlockContrast = 5;          // grey std-dev; below it a block is flat (empty plate, gradient)
  int relativeContrastPercent = 18;  // % of the 90th-percentile block contrast a block must reach
  int minCoherencePermille = 150;    // orientation coherence (0..1000); noise stays below it
  int maxForegroundMean = 248;       // grey; brighter blocks are the white padding around a print
  int maskVoteRadius = 2;            // blocks; majority vote that smooths the mask edge
  int maskVoteRounds = 2;
  int minComponentBlocks = 24;  // blocks; smaller islands are dirt, not finger

  // ---- finger presence ---------------------------------------------------------------------------
  int minFingerBlocks = 120;  // blocks (7,680 px, a tenth of the plate): less is not a usable print
  int minMinutiae = 8;        // fewer cannot be matched with any confidence
  int lowQuality = 25;        // image quality below it: a finger, but a poor one (code 37)
  int darkPlateMean = 70;     // grey; a plate this dark with no ridges is covered or smudged

  // ---- skin condition -----------------------------------------------------------------------------
  int skinWindowMargin = 4;  // px around each block: a 16 x 16 window spans two ridge periods
  // Dryness = weighted ridge darkness (255 - ridge level), contrast, lightest level, thin-block
  // share; wetness = weighted ridge share, ridge darkness, contrast, darkest level, thin-block and
  // thick-block shares. Each bound leaves about 94% of the sample prints on its normal side.
  int dryWeights[4] = {1, 10, -2, -1};
  int dryBelow = -245;
  int wetWeights[6] = {-3, 3, -8, -2, 2, 4};
  int wetAbove = 411;

  // ---- orientation --------------------------------------------------------------------------------
  int orientationSmoothRadius = 2;   // blocks; averaging window of the doubled-angle field (40 px)
  int refinedOrientationRadius = 1;  // blocks (24 px): the field measured again on the enhanced
                                     // ridges needs little averaging, so it keeps the turn of
                                     // ridges near cores and deltas

  // ---- enhancement (oriented filtering) -----------------------------------------------------------
  int ridgeSmoothRadius = 12;     // px along the ridge: bridges pores and the gaps of dry ridges
  float ridgeSmoothSigma = 6.0f;  // px, Gaussian weight along the ridge
  // The draft pass whose response the orientation is measured again on: half the smoothing is
  // enough there, since the field is averaged over whole blocks anyway.
  int draftSmoothRadius = 6;      // px
  float draftSmoothSigma = 3.0f;  // px
  // px between the pixels (each way) at which the bank's responses are compared to choose a block's
  // period; 3 x 3 blocks are pooled, so every fourth pixel still gives 36 samples.
  int periodSampleStep = 4;
  // Ridge periods (px) the band-pass is tuned to, per block the strongest: 500 dpi prints run from
  // about 6 px (fine, young or pressed skin) to 11 px.
  std::array<float, kMaxPeriods> ridgePeriods = {6.5f, 7.5f, 8.6f, 10.0f, 11.6f};
  float crossRadiusPerPeriod = 0.75f;  // kernel half-width in periods
  int ridgeThresholdPercent = 50;      // of the block's mean |response|: weaker counts as valley
  float crossSigmaPerPeriod = 0.35f;   // Gaussian envelope in periods: about one and a half cycles

  // ---- ridge map clean-up ------------------------------------------------------------------------
  int minHolePixels = 40;    // px; a valley piece this small inside a ridge is a pore or a drop
  int minIslandPixels = 16;  // px; a ridge piece this small is a speck, not skin

  // ---- minutiae -----------------------------------------------------------------------------------
  int traceLength = 10;          // px along the skeleton to measure a minutia's direction
  int directionSnap = 32;        // direction steps (45 degrees): a trace this close to the ridge
                                 // orientation takes the orientation's angle
  int spurLength = 12;           // px; an ending meeting a bifurcation this soon is a spur
  int shortRidgeLength = 16;     // px; a ridge piece with two endings this short is noise
  int bridgeLength = 10;         // px; two bifurcations joined this closely form a bridge or a lake
  int brokenRidgeGap = 14;       // px; two facing endings this close are one broken ridge
  int brokenRidgeAngle = 40;     // direction steps (56 degrees) off exactly facing
  int borderDistance = 16;       // px; minutiae nearer the foreground edge are where the print ends
  int minReliability = 0;        // 0..63 (local orientation coherence); off: every threshold tried
                                 // lost more true minutiae than it removed false ones
  int clusterRadius = 10;        // px
  int clusterMaxNeighbours = 2;  // more neighbours than this within clusterRadius is noise
  int maxMinutiae = 82;          // room in the template

  // ---- matching -----------------------------------------------------------------------------------
  int edgeNeighbours = 13;      // nearest neighbours per minutia in the edge table
  int rootEdges = 6;            // shortest edges per minutia used to find alignments
  int edgeMinLength = 8;        // px; shorter edges have unstable angles
  int edgeMaxLength = 140;      // px
  int edgeLengthTolerance = 6;  // px, plus edgeLengthTolerancePercent of the length
  int edgeLengthTolerancePercent = 8;
  int edgeAngleTolerance = 10;  // direction steps (14 degrees)
  int maxRoots = 10;            // alignments tried per comparison
  int pairAngle = 10;           // direction steps (14 degrees): edge angle tolerance while pairing
  int minOverlapMinutiae = 12;  // normalisation floor: a few minutiae in common prove little
  // Logistic model of a genuine pairing (natural logarithms), fitted over the pooled sample sets.
  float scoreBias = -0.675f;
  float scorePairedLog = 2.051f;      // log(1 + paired minutiae)
  float scoreEdgesLog = 4.08f;        // log(1 + confirming edges)
  float scoreFraction = 0.921f;       // paired^2 / (minutiae in the common area of each print)
  float scoreOverlapLog = -0.624f;    // log(product of the common-area minutiae counts)
  float scoreMinutiaeLog = -1.226f;   // log(1 + product of both prints' minutiae counts)
  float scoreLogOddsAtZero = -10.0f;  // the score scale: 0 at this log-odds ...
  float scorePerLogOdds = 40.0f;      // ... and this many points per unit (1000 at +15)

  // ---- search -------------------------------------------------------------------------------------
  int searchMinFullComparisons = 64;     // candidates always compared in full after the prefilter
  int searchFullComparisonPercent = 10;  // of the gallery, compared in full: holds the mate for
                                         // most probes at a tenth of the exhaustive cost
};

inline constexpr Parameters kParameters{};

}  // namespace vek
