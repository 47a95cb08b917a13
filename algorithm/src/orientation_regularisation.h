// Stage: the orientation field regularised where the local estimate is unreliable. A block whose
// own field (over a few blocks) is incoherent (a crease, a dry break, a wet blotch, pores) takes
// its orientation more and more from the same moments averaged over a wider neighbourhood, where
// the undisturbed ridges around the damage outvote it; coherent blocks keep their local estimate,
// and with it the turn of the ridges near cores and deltas. Pure functions, any thread.
#pragma once

#include "grid.h"
#include "orientation_field.h"
#include "parameters.h"

namespace vek {

// Per block: `local` where its coherence reaches Parameters::regularFullCoherence, the doubled-angle
// blend of `local` and `wide` in proportion below it, `wide` at or below
// Parameters::regularWideCoherence. Blocks outside `mask` are copied from `local`.
Grid<BlockOrientation> BlendByCoherence(const Grid<BlockOrientation>& local,
                                        const Grid<BlockOrientation>& wide, const Grid<uint8_t>& mask,
                                        const Parameters& p);

// The field of `moments` over Parameters::refinedOrientationRadius blocks, regularised by the same
// moments over Parameters::regularWideRadius blocks where it is incoherent.
Grid<BlockOrientation> RegularisedOrientation(const Grid<GradientMoments>& moments, const Grid<uint8_t>& mask,
                                              const Parameters& p);

}  // namespace vek
