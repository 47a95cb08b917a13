// The whole extraction pipeline, one stage per step, from a grey image to a template. Pure, any thread.
#pragma once

#include <optional>

#include "fingerprint_template.h"
#include "grid.h"
#include "image_analysis.h"
#include "parameters.h"

namespace vek {

struct ExtractionResult {
  ImageAnalysis analysis;
  FingerprintTemplate features;
  bool usable = false;  // a print was found: the template is worth storing
};

ExtractionResult ExtractFeatures(const GreyImage& image, const Parameters& p);

}  // namespace vek
