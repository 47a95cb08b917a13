// Stage: an orientation field in which every block casts one vote. Summed raw, gradient moments
// weigh each block by its gradient energy, so a few blocks of very strong edges (the bright line of
// a crease or a scar, the rim of a wet blotch) turn the field of a whole neighbourhood towards their
// own line. Here each block votes with its own orientation, weighted by its coherence and by its
// energy capped at a multiple of the print's median block energy: faint blocks still count less,
// but no block counts for more than a few ordinary ones. Pure functions, any thread.
#pragma once

#include "grid.h"
#include "orientation_field.h"
#include "parameters.h"

namespace vek {

// Orientation and coherence of each block from the votes of the blocks of `mask` within `radius`
// blocks (centre weighted as ComputeBlockOrientation weighs them); the cap is
// Parameters::orientationEnergyCapPercent of the median energy of the blocks of `mask`.
Grid<BlockOrientation> VotedOrientation(const Grid<GradientMoments>& moments, int radius,
                                        const Grid<uint8_t>& mask, const Parameters& p);

}  // namespace vek
