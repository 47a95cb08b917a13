// The stress benchmark's models of hard skin and pressure: grade 0 changes nothing, the distortion
// keeps its contact core rigid and moves the outer zone as one piece, dry skin breaks ridges into
// pieces, wet skin merges neighbouring ridges, creases are bright lines across the ridges, stronger
// grades do more, and a seed repeats its image. Test thread.
#include "stress_models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::stress {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Straight ridges along the rows (dark centres at y = 4, 13, 22, ...; period 9 px) inside an oval,
// light outside it, as a live-scan print of dark ridges on a light plate.
Image RowRidges() {
  Image image(kWidth * kHeight, 235);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double ex = (x - 128) / 110.0, ey = (y - 152) / 140.0;
      if (ex * ex + ey * ey > 1) continue;
      image[y * kWidth + x] = static_cast<uint8_t>(std::lround(130 - 95 * std::cos(2 * kPi * (y - 4) / 9.0)));
    }
  }
  return image;
}

// A smooth slope of grey (no edges), where interpolated grey is close to exact.
Image Slope() {
  Image image(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) image[y * kWidth + x] = static_cast<uint8_t>(20 + (x + y) / 3);
  }
  return image;
}

bool Dark(const Image& image, int x, int y) { return image[y * kWidth + x] < 130; }

// Dark runs along the row y from x0 to x1 (pieces of a ridge), and along the column x from y0 to y1
// (ridges crossed).
int RunsAlongRow(const Image& image, int y, int x0, int x1) {
  int runs = 0;
  for (int x = x0; x <= x1; ++x) runs += Dark(image, x, y) && (x == x0 || !Dark(image, x - 1, y));
  return runs;
}
int RunsAlongColumn(const Image& image, int x, int y0, int y1) {
  int runs = 0;
  for (int y = y0; y <= y1; ++y) runs += Dark(image, x, y) && (y == y0 || !Dark(image, x, y - 1));
  return runs;
}

TEST(StressModels, GradeZeroIsTheIdentityAndASeedRepeatsItsImage) {
  const Image print = RowRidges();
  for (const Model model : kModels) {
    EXPECT_EQ(Apply(model, print, 0, 7), print) << NameOf(model);
    EXPECT_EQ(Apply(model, print, 2, 7), Apply(model, print, 2, 7)) << NameOf(model);
    EXPECT_NE(Apply(model, print, 2, 7), print) << NameOf(model) << ": grade 2 changes nothing";
  }
  EXPECT_NE(Apply(Model::kDryness, print, 2, 7), Apply(Model::kDryness, print, 2, 8)) << "seed ignored";
  EXPECT_NE(Apply(Model::kCreases, print, 2, 7), Apply(Model::kCreases, print, 2, 8)) << "seed ignored";
}

TEST(StressModels, DistortionKeepsTheCoreRigidAndMovesTheOuterZoneAsOnePiece) {
  const Image print = RowRidges();
  for (int grade = 1; grade <= kStrongest; ++grade) {
    const Distortion d = DistortionFor(print, grade, 11);
    EXPECT_NEAR(d.centre.x, 128, 8) << "the centre of the oval print";
    EXPECT_NEAR(d.centre.y, 152, 8);
    // The core does not move; in the image every pixel of it keeps its grey exactly.
    const Image distorted = Distort(print, d);
    int corePixels = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (std::hypot(x - d.centre.x, y - d.centre.y) > d.coreRadius) continue;
        ++corePixels;
        ASSERT_EQ(distorted[y * kWidth + x], print[y * kWidth + x])
            << "grade " << grade << " at " << x << "," << y;
      }
    }
    EXPECT_GT(corePixels, 4000);
    // Beyond the ring every point takes the same rotation and shift.
    const double c = std::cos(d.rotation), s = std::sin(d.rotation);
    for (const Point p : {Point{d.centre.x + 115, d.centre.y}, Point{d.centre.x, d.centre.y - 130},
                          Point{d.centre.x - 90, d.centre.y + 90}}) {
      const double vx = p.x - d.centre.x, vy = p.y - d.centre.y;
      const Point moved = Displaced(d, p);
      EXPECT_NEAR(moved.x, d.centre.x + c * vx - s * vy + d.shift.x, 1e-9);
      EXPECT_NEAR(moved.y, d.centre.y + s * vx + c * vy + d.shift.y, 1e-9);
    }
  }
  // Stronger grades move the outer zone further.
  double previous = 0;
  for (int grade = 1; grade <= kStrongest; ++grade) {
    const Distortion d = DistortionFor(print, grade, 11);
    const Point p{d.centre.x + 120, d.centre.y + 20};
    const Point moved = Displaced(d, p);
    const double distance = std::hypot(moved.x - p.x, moved.y - p.y);
    EXPECT_GT(distance, previous) << "grade " << grade;
    previous = distance;
  }
}

TEST(StressModels, DistortedImageShowsTheSkinWhereTheMapPutsIt) {
  // On a smooth slope, the grey at Displaced(q) in the distorted image is the grey at q, in the
  // ring and beyond it.
  const Image slope = Slope();
  Distortion d;
  d.centre = {128, 152};
  d.coreRadius = 40;
  d.ringWidth = 70;
  d.rotation = 8 * kPi / 180;
  d.shift = {6, -9};
  const Image distorted = Distort(slope, d);
  for (const Point q :
       {Point{128 + 60, 152}, Point{128, 152 + 80}, Point{128 - 100, 152 - 30}, Point{128 + 40, 152 + 120}}) {
    const Point p = Displaced(d, q);
    const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
    ASSERT_TRUE(x >= 0 && y >= 0 && x < kWidth && y < kHeight);
    // The slope rises by 1/3 grey per px; rounding p to a pixel moves it by at most 0.7 px.
    EXPECT_NEAR(distorted[y * kWidth + x], slope[static_cast<int>(q.y) * kWidth + static_cast<int>(q.x)], 2)
        << "skin from " << q.x << "," << q.y;
  }
}

TEST(StressModels, DrySkinBreaksRidgesAndWetSkinMergesThem) {
  const Image print = RowRidges();
  // Pieces along ridge centres (rows 4 + 9k inside the oval) and ridges crossed along columns.
  const auto pieces = [](const Image& image) {
    int runs = 0;
    for (int y = 94; y <= 211; y += 9) runs += RunsAlongRow(image, y, 60, 196);
    return runs;
  };
  const auto ridgesCrossed = [](const Image& image) {
    int runs = 0;
    for (int x = 80; x <= 176; x += 8) runs += RunsAlongColumn(image, x, 60, 244);
    return runs;
  };
  const int cleanPieces = pieces(print), cleanRidges = ridgesCrossed(print);
  EXPECT_EQ(cleanPieces, 14) << "one piece per ridge";
  int previousPieces = cleanPieces, previousRidges = cleanRidges;
  for (int grade = 1; grade <= kStrongest; ++grade) {
    const int dryPieces = pieces(Dry(print, grade, 3));
    EXPECT_GT(dryPieces, previousPieces) << "dry grade " << grade;
    previousPieces = dryPieces;
    const int wetRidges = ridgesCrossed(Wet(print, grade, 3));
    EXPECT_LE(wetRidges, previousRidges) << "wet grade " << grade;
    previousRidges = wetRidges;
  }
  EXPECT_LT(previousRidges * 2, cleanRidges) << "strong wetness merges most ridges";
  EXPECT_GT(previousPieces, 3 * cleanPieces) << "strong dryness breaks every ridge several times";
}

TEST(StressModels, CreasesAreBrightLinesAcrossTheRidges) {
  const Image print = RowRidges();
  constexpr size_t kCount[] = {0, 2, 4, 7};
  for (int grade = 0; grade <= kStrongest; ++grade) {
    const std::vector<Crease> creases = CreasesFor(print, grade, 5);
    ASSERT_EQ(creases.size(), kCount[grade]);
    const Image creased = WithCreases(print, creases);
    for (const Crease& c : creases) {
      // The ridges run along the rows: a crease runs at 60 to 120 degrees to them.
      const double angle = std::atan2(std::abs(c.to.y - c.from.y), std::abs(c.to.x - c.from.x));
      EXPECT_GE(angle, kPi / 3 - 1e-9);
      const double length = std::hypot(c.to.x - c.from.x, c.to.y - c.from.y);
      EXPECT_GE(length, 60);
      EXPECT_LE(length, 200);
      // Along its middle the line is light wherever it is inside the image.
      for (double t = 0.3; t <= 0.7; t += 0.1) {
        const int x = static_cast<int>(std::lround(c.from.x + t * (c.to.x - c.from.x)));
        const int y = static_cast<int>(std::lround(c.from.y + t * (c.to.y - c.from.y)));
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
        EXPECT_GE(creased[y * kWidth + x], 220) << "grade " << grade << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vek::stress
