// The whole extraction pipeline, one stage per step, from a grey image to a template. Pure, any thread.
#pragma once

#include <vector>

#include "fingerprint_template.h"
#include "grid.h"
#include "image_analysis.h"
#include "minutiae_detection.h"
#include "orientation_field.h"
#include "parameters.h"
#include "ridge_enhancement.h"
#include "segmentation.h"

namespace vek {

struct ExtractionResult {
  ImageAnalysis analysis;
  FingerprintTemplate features;
  bool usable = false;  // a print was found: the template is worth storing
};

// What the stages between the image analysis and the template produced, for tests and tools that
// look at one stage's output. Left empty when the image has no foreground; the filtered minutiae
// are the template's.
struct ExtractionTrace {
  Grid<BlockOrientation> orientation;        // the field measured again on the draft's response
  Grid<uint8_t> pixelOrientation;            // that field per pixel, steering the enhancement
  RidgeResponse ridges;                      // ridge map, band-pass response and period per block
  BlockMask refinedMask;                     // the mask narrowed to where the band-pass responds
  BinaryImage foreground;                    // the refined mask per pixel
  BinaryImage cleanedRidges;                 // the ridge map without pores and specks
  BinaryImage thinned;                       // its skeleton before pruning
  BinaryImage skeleton;                      // after pruning: what minutiae are read off
  std::vector<MinutiaCandidate> detected;    // every candidate read off the skeleton
  std::vector<MinutiaCandidate> candidates;  // without the crease pairs: what the filter judges
};

// With `trace`, also keeps every stage's output there; without, nothing is copied.
ExtractionResult ExtractFeatures(const GreyImage& image, const Parameters& p,
                                 ExtractionTrace* trace = nullptr);

}  // namespace vek
