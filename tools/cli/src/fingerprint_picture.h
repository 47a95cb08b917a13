// Pictures of what the algorithm library sees in a print, drawn from the image and its template alone
// (the template layout is the library's public format): the grey print at an integer scale with its
// minutiae (endings and bifurcations in two colours, each with a tick in its direction), the outline
// of the template's foreground cells, optionally the template's ridge-orientation field (one segment
// per 32 x 32 px cell), and a caption; and two prints side by side with their paired minutiae joined.
// Every mark has a colour that is not grey, so any grey pixel of a print is the print's own. Portable;
// main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quenfel::cli {

inline constexpr int kPrintWidth = 256, kPrintHeight = 304;  // px, the scanner's image
inline constexpr int kForegroundCell = 16;                   // px, the template's coarse foreground
inline constexpr int kOrientationCell = 32;                  // px, the template's orientation field
inline constexpr int kMinScale = 1, kMaxScale = 4, kDefaultScale = 2;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// The colours of the marks (none of them grey).
inline constexpr Rgb kEndingColour{255, 48, 48};
inline constexpr Rgb kBifurcationColour{32, 128, 255};
inline constexpr Rgb kForegroundColour{255, 200, 0};
inline constexpr Rgb kOrientationColour{0, 190, 110};
inline constexpr Rgb kPairColour{255, 0, 220};

// One minutia as the template stores it: position in image px, direction in 256 steps over the full
// turn (0 towards +x, 64 towards +y, down the image).
struct MinutiaMark {
  int x = 0, y = 0;
  int direction = 0;
  bool bifurcation = false;
};

// What the pictures draw of a template.
struct TemplateMarks {
  std::vector<MinutiaMark> minutiae;  // in slot order: index k is the template's minutia k
  std::array<bool, (kPrintWidth / kForegroundCell) * (kPrintHeight / kForegroundCell)> foreground{};
  // 0 no reliable orientation, 1..16 = 1 + the ridge orientation in steps of 11.25 degrees (half turn).
  std::array<uint8_t, 8 * 10> orientation{};
  bool hasOrientation = false;  // format 1 templates have no orientation field
  int quality = 0;              // 0..100
};

// Reads the 512 bytes of a template of the algorithm library's format (version 1 or 2); false when
// the header is not that format.
bool ReadTemplateMarks(const uint8_t* featureTemplate, TemplateMarks& marks);

// An RGB picture, 3 bytes a pixel, top row first. Drawing outside it is clipped.
class Canvas {
 public:
  Canvas(int width, int height, Rgb fill);
  int Width() const { return width_; }
  int Height() const { return height_; }
  const uint8_t* Pixels() const { return rgb_.data(); }

  // `alpha` of 256 covers the pixel; less lets the picture below show through.
  void Blend(int x, int y, Rgb colour, int alpha);
  void FillRect(int x, int y, int width, int height, Rgb colour, int alpha = 256);
  // A line of square `brush` px, end points included.
  void Line(int x0, int y0, int x1, int y1, int brush, Rgb colour, int alpha = 256);
  // stb_easy_font's letters at `fontScale` times their size, top-left at (x, y); returns the width.
  int Text(int x, int y, const std::string& text, int fontScale, Rgb colour);

 private:
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

// The caption band under the prints: four lines of text at the picture's scale.
inline constexpr int kCaptionLines = 4;
inline constexpr int CaptionHeight(int scale) { return (kCaptionLines * 12 + 6) * scale; }
// Where the second print of a pair picture starts: after the first and a gap of 16 px (scaled).
inline constexpr int SecondPrintLeft(int scale) { return (kPrintWidth + 16) * scale; }
// The centre of the mark of a minutia at image px (x, y) of a print drawn from `left`.
inline constexpr int MarkCentre(int imagePx, int scale, int left = 0) {
  return left + imagePx * scale + scale / 2;
}

struct PrintView {
  const uint8_t* image = nullptr;  // 256 x 304 grey, top row first
  TemplateMarks marks;
  std::string name;  // shown in the caption
};

struct PictureOptions {
  int scale = kDefaultScale;
  bool orientation = false;  // draw the orientation field
};

// One print with its marks and a caption (name, minutiae count, quality, legend).
Canvas DrawPrintPicture(const PrintView& print, const PictureOptions& options);

// Index of a minutia in the first print and of its partner in the second.
struct PairedMinutiae {
  int a = 0, b = 0;
};

// Two prints side by side, their minutiae faint except the paired ones, each pair joined by a line; the
// caption gives the score and the decision at `threshold`.
Canvas DrawPairPicture(const PrintView& a, const PrintView& b, const std::vector<PairedMinutiae>& pairs,
                       int score, int threshold, const PictureOptions& options);

}  // namespace quenfel::cli
