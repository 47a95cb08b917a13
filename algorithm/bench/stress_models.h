// Graded models of hard skin and pressure, applied to a plate-sized grey fingerprint image (256 x 304,
// dark ridges on a light background, top row first) for the stress benchmark: elastic distortion,
// dry skin, wet skin and creases. Grade 0 returns the image unchanged; grades 1, 2 and 3 are mild,
// clear and strong. Every model is a pure function of the image, the grade and a seed, so a run
// repeats exactly. Any thread (no shared state).
#pragma once

#include <cstdint>
#include <vector>

namespace vek::stress {

using Image = std::vector<uint8_t>;
inline constexpr int kWidth = 256, kHeight = 304;
inline constexpr int kStrongest = 3;  // grades are 0 .. kStrongest

enum class Model { kDistortion, kDryness, kWetness, kCreases };
inline constexpr Model kModels[] = {Model::kDistortion, Model::kDryness, Model::kWetness, Model::kCreases};
const char* NameOf(Model model);

struct Point {
  double x = 0, y = 0;  // px, x to the right, y downwards
};

// The centre of the print: the mean position of the 16 x 16 px blocks whose grey values vary like
// ridges (standard deviation above 20), or the image centre when there are none.
Point PrintCentre(const Image& image);

// Plastic distortion of skin pressed and twisted on the plate, after the model of Cappelli, Maio and
// Maltoni (2001): the contact core (within `coreRadius` of `centre`) sticks to the plate and does not
// move; beyond the elastic ring (`ringWidth` wide) the skin moves as one piece, turned by `rotation`
// about the centre and shifted by `shift`; across the ring the movement grows from none to the full
// one by the brake function (1 - cos(pi d / ringWidth)) / 2 of the distance d past the core.
struct Distortion {
  Point centre;
  double coreRadius = 0, ringWidth = 1;  // px
  double rotation = 0;                   // radians, positive turns x towards y
  Point shift;                           // px
};
// Where the skin at `p` lands under `d`.
Point Displaced(const Distortion& d, Point p);
// The distortion of a grade for this print: core 40 px around its centre, ring 70 px; the outer zone
// turned by 3, 6 or 10 degrees and shifted by 5, 10 or 16 px, the sense of the turn and the
// direction of the shift drawn from `seed`. Grade 0: no movement.
Distortion DistortionFor(const Image& image, int grade, uint32_t seed);
// The image as the distorted skin shows it: every output pixel takes the grey of the skin that
// lands there (the map inverted by fixed-point steps, grey interpolated bilinearly; skin from
// outside the image is background white).
Image Distort(const Image& image, const Distortion& d);

// Dry skin: ridges broken into pieces. Small light gaps (a smooth random field, about 4 px across,
// covering 12, 24 or 36 % of the plate, kept to the print) lift the grey towards the background, the ridges
// grow thinner (a grey maximum over a 3 x 3 cross at grade 2, over the full 3 x 3 at grade 3) and the
// contrast falls by 10 % per grade, as dry fingers press only the tops of their ridges onto the
// plate.
Image Dry(const Image& image, int grade, uint32_t seed);

// Wet skin: neighbouring ridges merged. Ridges grow wider (a grey minimum over a 3 x 3 cross at grade
// 1, the full 3 x 3 at grade 2, both at grade 3: valleys of up to 4 px close) and dark smudges
// (about 6 px across, covering 8, 16 or 24 % of the plate, kept to the print) fill the valleys
// between them.
Image Wet(const Image& image, int grade, uint32_t seed);

// Creases: bright straight lines across the ridges. 2, 4 or 7 of them, 2, 3 or 4 px wide and 60 to
// 200 px long, each through a point of the print and at 60 to 120 degrees to the local ridge flow.
struct Crease {
  Point from, to;
  double width = 0;  // px
};
std::vector<Crease> CreasesFor(const Image& image, int grade, uint32_t seed);
Image WithCreases(const Image& image, const std::vector<Crease>& creases);

// The model at a grade; grade 0 (or below) is the identity.
Image Apply(Model model, const Image& image, int grade, uint32_t seed);

}  // namespace vek::stress
