// Every tuning constant of the extraction and matching pipeline, with its unit and the reason for its
// value. Images are 500 dpi, where one ridge period is 8 to 11 pixels. Read-only, any thread.
#pragma once

#include <array>
#include <cstdint>

#include "vek_algorithm.h"

namespace vek {

inline constexpr int kMaxPeriods = 5;

// The evidence a pairing gives, one term each in the score's logistic model (see matcher.cpp).
enum ScoreTerm : int {
  kTermBias,
  kTermPairedLog,
  kTermEdgesLog,
  kTermFraction,
  kTermOverlapLog,
  kTermEdgeLengthMismatch,
  kTermSpread,
  kTermReliability,
  kTermPairMismatch,
  kTermRootsAgreeing,
  kTermRotation,
  kTermRotationSpread,
  kTermFieldAgreement,
  kTermPeriodDifference,
  kTermConsistentShare,
  kTermBendingEnergy,
  kTermReliableFraction,
  kScoreTerms
};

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
  // % of the 90th-percentile block band-pass response: a block at the print's edge answering less
  // holds texture or smudge without a ridge pattern (a sensor's background stripes, a fading edge)
  // and leaves the mask, so no minutiae are taken from it. 10 to 14 measure alike; under 8 lets
  // stripes through.
  int minRidgeEnergyPercent = 12;
  int paddingWhiteLevel = 250;  // grey; edge rows/columns entirely this light are padding, not plate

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
  int orientationSmoothRadius = 3;  // blocks (56 px): the grey-level field only steers the draft
                                    // pass, so it is averaged widely to ride over scars, creases
                                    // and wet blotches; the refined field restores the detail
  // The grey-level field counts every block's orientation as one vote, its energy capped at this
  // share of the print's median block energy: a crease's bright line, whose edges are the strongest
  // in the print, otherwise turns the field of the ridges it crosses towards itself, and the
  // smoothing then runs along the crease instead of bridging it. Held out, 200 and 300 measured a
  // little worse (pooled EER 2.79 and 2.71% against 2.58%); coherence alone, without the energy,
  // lost on the synthetic and the clean optical sets.
  int orientationEnergyCapPercent = 250;
  int refinedOrientationRadius = 1;  // blocks (24 px): the field measured again on the enhanced
                                     // ridges needs little averaging, so it keeps the turn of
                                     // ridges near cores and deltas
  // Where the refined field is incoherent (creases, dry breaks, wet blotches), it is blended with the
  // same moments averaged over regularWideRadius blocks: fully local from regularFullCoherence
  // permille up, fully wide at regularWideCoherence and below.
  int regularWideRadius = 2;       // blocks (40 px): spans a crease or a blotch with sound ridges around
  int regularFullCoherence = 500;  // permille
  int regularWideCoherence = 200;  // permille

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
  // blocks; each block's chosen period is replaced by the median over the foreground blocks within
  // this radius (5 x 5 blocks, 40 px, four ridges each way): the period changes slowly across a
  // finger, and single blocks of wet blotches, pores or broken dry ridges answer best at a wrong
  // period. 2 measured better than 1 (too few blocks to outvote a patch) and 3 (flattens the real
  // change from the core to the flanks).
  int periodMedianRadius = 2;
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
  // px; the ridge period at which the spur, short-piece, bridge, broken-ridge and border lengths
  // below hold: each scales with the period of its minutia's block, since wider ridges leave
  // longer artefacts (a pore loop in a wet ridge, a stub of a merged one, the gap in a dry one grow
  // with the ridge width) and the band of unreliable ridges at the print's edge spans a number of
  // ridges, not of pixels. 10 px, the
  // middle of the bank's upper periods, measured better than 8.6 px (which lengthened them
  // everywhere) and 11 px; 9.3 px measured alike.
  float filterReferencePeriod = 10.0f;
  int traceLength = 10;          // px along the skeleton to measure a minutia's direction
  int traceWeight = 2;           // sixteenths of the trace's deviation from the ridge orientation a
                                 // direction keeps: more follows the trace's noise, none (the
                                 // orientation alone) loses the bend near cores and deltas
  int maxFlowOffset = 32;        // direction steps (45 degrees): a traced direction further off the
                                 // ridge orientation crosses the flow; 28 to 48 all measure better
                                 // than keeping such minutiae, 32 best under both score models tried
  int spurLength = 10;           // px, about one ridge period; an ending meeting a bifurcation this
                                 // soon is a spur (longer branches are more often real endings:
                                 // 8 to 11 all measure better than 12)
  int shortRidgeLength = 11;     // px, about one ridge period; a ridge piece with two endings this
                                 // short is noise. Longer pieces are often real dots and short
                                 // islands, the features that survive pressure and dryness: held
                                 // out, 9 to 12 all measure better than 13 to 16 (11: pooled EER
                                 // 2.43 -> 2.30%, FMR1000 6.38 -> 6.03%, FVC2000_DB3 5.07 -> 4.47%)
  int bridgeLength = 10;         // px; two bifurcations joined this closely form a bridge or a lake
  int brokenRidgeGap = 14;       // px; two facing endings this close are one broken ridge
  int brokenRidgeAngle = 36;     // direction steps (51 degrees) off exactly facing: with directions
                                 // along the ridge orientation, wider takes in real endings of
                                 // neighbouring ridges
  int borderDistance = 14;       // px at the reference period; minutiae nearer the foreground edge
                                 // are where the print ends (the mask already stops short of weak
                                 // ridges; 14 and 15 measure better than 16)
  int imageCutReach = 20;        // px; endings this near the image's edge pointing at it are cut ridges
  int imageCutAngle = 32;        // direction steps (45 degrees) off pointing straight at the edge
  int imageEdgeDistance = 8;     // px; the image's edge cuts ridges cleanly: only the ending made by
                                 // the cut (within one ridge period) is false
  int reliabilityRadius = 8;     // px: one ridge period around a minutia, the ridges on both sides
  int minReliability = 0;        // 0..63 (ridge strength x coherence); off: every threshold tried
                                 // lost more true minutiae than it removed false ones (even the
                                 // lowest-rated still find a mate in the other impression 37% of
                                 // the time)
  int clusterRadius = 10;        // px
  int clusterMaxNeighbours = 2;  // more neighbours than this within clusterRadius is noise
  int maxMinutiae = 62;          // room in the template

  // Creases: two endings facing each other (directions within creaseAngle of opposite, each within
  // creaseOffset px of the other's line) up to creaseGap px apart (both at the reference period)
  // with no ridge pixel between them beyond creaseEndSkip px from each are the two sides of a crease
  // crossing one ridge, when a second such pair lies within creaseNeighbourDistance (the crease
  // crosses the next ridge too). A crease is one to three ridge periods wide: 34 px measured better
  // held out than 24 px (a reach the broken-ridge test nearly covers already).
  int creaseGap = 34;                // px at the reference period
  int creaseOffset = 4;              // px at the reference period: under half a period, the same ridge
  int creaseAngle = 32;              // direction steps (45 degrees)
  int creaseEndSkip = 2;             // px; the ridge pieces' own ends
  int creaseNeighbourDistance = 25;  // px at the reference period: the next crossed ridge's pair

  // ---- matching -----------------------------------------------------------------------------------
  int edgeNeighbours = 13;        // nearest neighbours per minutia in the edge table
  int mergedEdgeNeighbours = 16;  // the same for a template merged from several impressions (see
                                  // ComparisonNeighbours): the table's room
  int rootEdges = 6;              // shortest edges per minutia used to find alignments
  int edgeMinLength = 8;          // px; shorter edges have unstable angles
  int edgeMaxLength = 140;        // px
  int edgeLengthTolerance = 6;    // px, plus edgeLengthTolerancePercent of the length
  int edgeLengthTolerancePercent = 8;
  int edgeAngleTolerance = 10;  // direction steps (14 degrees)
  int maxRoots = 12;            // alignments tried per comparison: more find the genuine one in
                                // distorted pairs but give impostors more chances too; 12 did
                                // better than 10, 14 and 16 over all sample sets
  // Direction steps (90 degrees) two root minutiae may differ by: a finger is not laid on the plate
  // turned by more than a quarter turn, so such roots only propose chance alignments and take the
  // place of plausible ones. (45 and 67 degrees measure about as well, but leave less room for the
  // minutiae's own direction error of some 15 degrees and for unusual placements.)
  int maxRootRotation = 64;
  int pairAngle = 10;           // direction steps (14 degrees): edge angle tolerance while pairing
  int minOverlapMinutiae = 12;  // normalisation floor: a few minutiae in common prove little
  // The same floor for the reliability-weighted share: that many minutiae of middling reliability
  // (half of the highest). 20 and 45 measured alike held out.
  int reliabilityFloorPerMinutia = 32;
  // A pair is consistent with its pairing when it lies within this tolerance of where the best
  // rotation and shift of all the pairs put it. The skin stretches between pressings, more the
  // further from where the pairs agree, so the tolerance grows with the distance from the pairs'
  // centroid (18 px at 100 px): a distorted true pairing keeps its far pairs, while a chance pairing,
  // grown link by link, drifts away from any single motion. (Base 6 to 11 px and 10 to 20% measure
  // alike held out; a plain rms residual of the rigid fit measured no better and punishes every
  // distorted true pairing in proportion to its distortion.)
  int consistentBaseTolerance = 8;      // px at the centroid
  int consistentTolerancePercent = 10;  // px per 100 px from it
  // The smooth correction of the skin's distortion (distortion.h): a regularised thin-plate spline
  // fitted to a pairing's pairs. Unpaired minutiae pair under it within a tight tolerance; the pairs
  // within a tolerance of it count as consistent (instead of those of the rigid motion); its bending
  // energy per pair is evidence against chance. Held out (nine sets, leave one set out), pooled EER /
  // FMR100 / FMR1000 2.91 / 4.09 / 8.02 -> 2.58 / 3.97 / 7.10%, FVC2004_DB1_B 5.30 -> 5.02% EER.
  // The correction runs on the best few pairings by their evidence before it, not on every one tried
  // (correcting all of them costs 40% of the comparison rate and measured alike: 2.68 / 3.85 / 7.14%).
  int correctedAlignments = 2;  // 0 turns the correction off; 1 measured 2.67 / 4.05 / 7.18%
  float warpSmoothing = 1.0f;   // (100 px)^2 per unit of bending: about the minutiae's own position
                                // error; 0.3 measured alike, 3 (stiffer) 0.5 point worse at FMR1000
  // px from where the correction puts a minutia: the distortion the spline leaves at a pairing's
  // edge reaches 10 px and more (8 and 10 measured 0.8 and 0.6 point worse EER on the hard optical set
  // held out, 15 alike pooled)
  int warpPairTolerance = 12;
  int warpReach = 20;               // px more: how far the rigid alignment may put it from there
                                    // (32 measures alike)
  int warpPairAngle = 32;           // direction steps (45 degrees) its direction may differ: the skin
                                    // turns the ridges as it stretches, and further out under the
                                    // 12 px tolerance (24 and 40 measured 0.1 point worse held out)
  int warpConsistentTolerance = 6;  // px: a pair this near where the correction puts it is consistent
                                    // (5 measures alike, 4 0.4 point worse at FMR1000)
  // Logistic model of a genuine pairing (natural logarithms): weights of the terms of ScoreTerm, in
  // that order, fitted over the pooled sample sets by tools/vek_fit_score (run it again after any
  // change to extraction or pairing). The paired share carries the pair count (whose own log term
  // then corrects it); chance pairings agree less tightly in edge shape, gather in a small patch and
  // are proposed by few of the best-supported roots. A finger lies on the plate at much the same
  // angle each time: every quarter turn between the prints costs log-odds. A chance pairing grows
  // link by link and drifts: its pairs disagree more in their own rotation, and fewer of them lie
  // where one motion of the whole pairing puts them. Pairs of reliable minutiae (coherent, regular
  // ridge flow) count less: chance pairings grow best in parallel flow, while minutiae near the core
  // and deltas, where the flow turns and coherence drops, form rarer configurations. Under a true
  // alignment the ridge flow agrees and the ridge spacing (a trait of the finger) matches.
  // Every term is evidence that the two prints share ridge structure; nothing describes how the
  // sample sets were collected: the difference of the two prints' image quality fitted a strong
  // weight (impressions of one finger were taken in one sitting) but punishes a finger enrolled on a
  // good day and presented on a dry one, so it is not a term.
  // The fit's settings (its defaults) and the terms were chosen by how the model carries over to
  // sets it has not seen (vek_fit_score --cross-validate), not by the in-sample figures.
  // Tried and left out: the share of pairs supported by more than one edge (the roots' share
  // carries it; its weight changed sign from fit to fit), edge angle mismatch and minutia-type
  // agreement (weights near zero), the squared rotation and the shift between the prints (no gain;
  // the shift took an implausible sign), the margin of the best alignment over the second best (no
  // gain at any weight), differing skin types and the differences of area and of minutia count
  // between the prints (each fitted with an implausible sign: more difference, more genuine); the
  // smaller print's area, the poorer print's quality and the share of orientation cells overlapping
  // (each changed sign between the folds of the cross-validation) and the product of both prints'
  // minutiae counts (fitted positive, though more minutiae pair more easily by chance): without them
  // the held-out figures were better, not worse. Also tried, each within 0.1 point of the model held
  // out: pairs added after the tree under its alignment (with tolerances growing with the distance
  // from the nearest pair, also across a flip between ending and fork), the pair and consistent-pair
  // counts as linear terms, the summed instead of the mean edge mismatch. With the
  // reliability-weighted share in the model, also within noise held out: the share of the pairs
  // found under the distortion correction, the share of like-typed pairs (fitted negative), the
  // ridge-flow agreement divided by the root of the pair count (fitted negative), the log of the pairs
  // weighted by the lesser reliability of each, the squared reliability as the share's weight, and
  // the overlap counted under the whole pairing's alignment instead of the root's.
  std::array<float, kScoreTerms> scoreWeights = {
      -3.171f,    // bias
      0.8257f,    // log(1 + paired minutiae)
      0.5026f,    // log(1 + confirming edges)
      3.265f,     // paired^2 / (minutiae in the common area of each print)
      -0.4324f,   // log(product of the common-area minutiae counts)
      -0.1002f,   // mean length mismatch of the confirming edges, px
      1.723f,     // spread of the paired minutiae: rms distance from their centroid / 100 px
      -3.272f,    // mean reliability of the paired minutiae / 63
      -0.02948f,  // mean shape mismatch of the edges that made the pairs (4 per px, 3 per step)
      2.151f,     // share of the most supported roots that the pairing holds
      -2.431f,    // rotation between the prints, quarter turns
      -4.636f,    // rms of the pairs' own rotation about the mean, quarter turns
      2.903f,     // ridge-flow agreement (mean cosine of the doubled angle difference) x share
      -1.047f,    // mean ridge-period level difference x share
      2.055f,     // share of the pairs where the pairing's motion (corrected, else rigid) puts them
      -133.4f,    // bending energy of the distortion correction per pair
      3.171f,     // reliability-weighted paired share of the common area's minutiae, both prints
  };

  // The ridge-flow terms count the orientation cells (32 x 32 px) both prints cover under the
  // pairing's alignment; below this many their weight shrinks in proportion (25: a third of the plate).
  int fieldFullCells = 25;
  float scoreLogOddsAtZero = -10.0f;  // the score scale: 0 at this log-odds ...
  float scorePerLogOdds = 44.0f;      // ... and this many points per unit (1000 at +12.7; a sample
                                      // print compared with itself lands near +12, 970)

  // ---- merging impressions into one template -------------------------------------------------------
  // Score (0..1000) each impression must reach against the reference impression (the one agreeing
  // best with the others) to be merged: the library's false-match rate 1% threshold. Impressions of
  // one finger taken in one sitting agree far above it; below it the alignment is too uncertain to
  // lay minutiae on top of each other, or the finger is another one. One that reaches it only with
  // the comparison the other way round joins when a third impression matches it too (see
  // JoinsOnlyReversed in template_merge.cpp).
  int mergeMinScore = VEK_THRESHOLD_FMR_1_PERCENT;
  int mergeMinPairs = 4;        // pairs left after the alignment's outliers are dropped
  int mergePairTolerance = 16;  // px: a pair further than this from where the fitted motion puts it
                                // is dropped and the motion fitted again (a chance pair, or strong
                                // local distortion that should not steer the whole alignment);
                                // 12, 14 and 20 lost more later impressions than 16
  int mergeWarpReach = 40;      // px: how far a pair's residual reaches into the warp (see
                                // MergeMotion); 20, 30, 60 and 80 measured worse
  int mergeRadius = 16;         // px: minutiae of two impressions this close after alignment, ...
  int mergeAngle = 24;          // ... pointing within this many direction steps (34 degrees), are
                                // one minutia: about one and a half ridge periods, what the skin
                                // still moves after the warp, and the direction error of two
                                // traced minutiae (10 and 12 px split one minutia into two and
                                // lose agreement; 18 and 20 px measured worse too; 20 to 28 steps
                                // alike)
  // A merged minutia stays only when it was seen in at least this share (%) of the impressions
  // whose skin covers its place: one seen in one impression of three that all show that skin is an
  // artefact of that impression; one where only one impression reaches is the extra coverage the
  // merge is for.
  // (Measured before the refitted matcher: later impressions of the sample sets missing the template
  // merged from three, 7 of 450; keeping every minutia, 10; only those seen by two thirds of the
  // covering impressions, 53. With the refitted matcher, 16 neighbours and before mergeCoverInset:
  // 9 at this share, 9 at 34%, 13 at 51%.)
  int mergeMinAgreementPercent = 50;
  // An impression counts as covering a merged minutia's place only where its skin reaches this far
  // (px) around it: extraction drops minutiae within borderDistance of the skin's edge (at the
  // reference period), and the coarse mask places that edge to within half a cell (8 px), so nearer
  // the edge an impression neither shows nor denies a minutia. (Later impressions of the sample sets
  // missing the merged template: 8 of 450 with the skin at the place alone; 7 with 14 or 16 px, 6
  // with 18 to 22 px, 7 with 24, 6 with 28; in-sample.)
  int mergeCoverInset = 22;
  // Orientation cells of the merged template: the doubled-angle mean of every impression's cells
  // under it keeps an orientation when its resultant is at least this share (%) of the samples
  // (30 to 90 measure alike).
  int mergeMinCoherencePercent = 50;

  // ---- search -------------------------------------------------------------------------------------
  // A large gallery is screened twice. First every valid candidate by its pose votes
  // (pose_votes.h): each pair of root edges of the same shape proposes a turn and shift, and the
  // largest bundle of agreeing proposals over the smaller minutia count ranks it; so does, from the
  // same proposals, the summed support of its three best-supported minutia pairs. The votes cost
  // about a fifth of the comparison screen below (some 2 us against 10 us a candidate). The best 10%
  // by pose and the best 5% by support go on (about 13% of the gallery), and never fewer than the
  // minimums (a gallery too small for them skips the votes). Over vek_bench's galleries of 10,000
  // and 100,000 the pose alone ranks the template exhaustive comparison finds best within the best
  // 7% to 25% for every probe (a strongly distorted mate spreads its bundle over cells), the
  // support alone within 47%, but seldom for the same probes: together they keep it for every
  // probe but one, whose template the comparison screen ranks out as well (its answer was missed
  // before the votes too). The closest of the others lies at 6.3% by pose and 6.5% by support,
  // where 5% by either loses it.
  int searchPoseKeptPercent = 10;
  int searchPoseMinimumKept = 512;
  int searchSupportKeptPercent = 5;
  int searchSupportMinimumKept = 256;
  int searchPoseMaxTurn = 80;  // direction steps (112 degrees): the roots' limit, and an edge's error
  // Then the candidates still in are screened by the comparison limited to its best-supported roots; the
  // best-screened are compared in full, and the best full score is the answer. Two roots put the
  // template exhaustive comparison finds best within the screen's best four for every probe of the
  // 10,000 gallery of vek_bench (one root loses it for 2% of the probes: the roots' share term then
  // says nothing); the full comparisons leave a wide margin over that.
  int searchScreenRoots = 2;
  int searchMinFullComparisons = 32;      // candidates compared in full, at least ...
  int searchFullComparisonsPerMille = 1;  // ... and this share of the gallery on top
};

inline constexpr Parameters kParameters{};

}  // namespace vek
