// Pictures of prints, their minutiae and their pairs (see fingerprint_picture.h). Main thread.
#include "fingerprint_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "stb_easy_font.h"
#include "vek_algorithm.h"

namespace quenfel::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFull = 256;         // alpha of a mark drawn at full strength
constexpr int kFaint = 96;         // alpha of the unpaired minutiae of a pair picture
constexpr int kMarkRadius = 4;     // image px: the ring of an ending, half the square of a bifurcation
constexpr int kTickLength = 10;    // image px from the minutia
constexpr int kFieldSegment = 22;  // image px, one orientation segment (of a 32 px cell)
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};
constexpr const char* kOrientationLabel = "ridge flow, 32 px cells";  // kOrientationCell
static_assert(kOrientationCell == 32);

// Template layout (the algorithm library's public format).
constexpr int kMinutiaSlots = 184;
constexpr int kForegroundBits = 16;
constexpr int kOrientationBits = 432;
constexpr int kOrientationColumns = 8, kOrientationRows = 10;
constexpr int kForegroundColumns = kPrintWidth / kForegroundCell,
              kForegroundRows = kPrintHeight / kForegroundCell;

uint32_t Le32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Strokes: 2 px at the default scale, thin enough to leave the ridges visible around them.
int Brush(int scale) { return std::max(1, scale - scale / 3); }

// The grey print, each pixel a scale x scale block, from (left, 0).
void DrawGrey(Canvas& canvas, const uint8_t* image, int left, int scale) {
  for (int y = 0; y < kPrintHeight; ++y) {
    for (int x = 0; x < kPrintWidth; ++x) {
      const uint8_t g = image[y * kPrintWidth + x];
      canvas.FillRect(left + x * scale, y * scale, scale, scale, {g, g, g});
    }
  }
}

// The border between foreground and background cells (and the image edge where the print reaches it).
void DrawForeground(Canvas& canvas, const TemplateMarks& marks, int left, int scale) {
  const auto inside = [&](int cx, int cy) {
    return cx >= 0 && cy >= 0 && cx < kForegroundColumns && cy < kForegroundRows &&
           marks.foreground[static_cast<size_t>(cy * kForegroundColumns + cx)];
  };
  const int side = kForegroundCell * scale, brush = Brush(scale);
  for (int cy = 0; cy < kForegroundRows; ++cy) {
    for (int cx = 0; cx < kForegroundColumns; ++cx) {
      if (!inside(cx, cy)) continue;
      const int x0 = left + cx * side, y0 = cy * side, x1 = x0 + side - 1, y1 = y0 + side - 1;
      if (!inside(cx, cy - 1)) canvas.Line(x0, y0, x1, y0, brush, kForegroundColour);
      if (!inside(cx, cy + 1)) canvas.Line(x0, y1, x1, y1, brush, kForegroundColour);
      if (!inside(cx - 1, cy)) canvas.Line(x0, y0, x0, y1, brush, kForegroundColour);
      if (!inside(cx + 1, cy)) canvas.Line(x1, y0, x1, y1, brush, kForegroundColour);
    }
  }
}

// One segment along the ridge orientation at the centre of every cell that has one (the last row of
// cells is 16 px high).
void DrawOrientation(Canvas& canvas, const TemplateMarks& marks, int left, int scale) {
  for (int cy = 0; cy < kOrientationRows; ++cy) {
    for (int cx = 0; cx < kOrientationColumns; ++cx) {
      const int code = marks.orientation[static_cast<size_t>(cy * kOrientationColumns + cx)];
      if (code == 0) continue;
      const double angle = (code - 1) * kPi / 16;
      const int cellBottom = std::min(kPrintHeight, (cy + 1) * kOrientationCell);
      const double mx = (cx + 0.5) * kOrientationCell, my = (cy * kOrientationCell + cellBottom) / 2.0;
      const double dx = std::cos(angle) * kFieldSegment / 2, dy = std::sin(angle) * kFieldSegment / 2;
      canvas.Line(left + static_cast<int>(std::lround((mx - dx) * scale)),
                  static_cast<int>(std::lround((my - dy) * scale)),
                  left + static_cast<int>(std::lround((mx + dx) * scale)),
                  static_cast<int>(std::lround((my + dy) * scale)), Brush(scale), kOrientationColour);
    }
  }
}

// An ending: a ring; a bifurcation: a square; both with the minutia's own pixel filled and a tick in
// its direction.
void DrawMinutia(Canvas& canvas, const MinutiaMark& m, int left, int scale, int alpha) {
  const Rgb colour = m.bifurcation ? kBifurcationColour : kEndingColour;
  const int cx = MarkCentre(m.x, scale, left), cy = MarkCentre(m.y, scale);
  const int r = kMarkRadius * scale, brush = Brush(scale);
  if (m.bifurcation) {
    canvas.Line(cx - r, cy - r, cx + r, cy - r, brush, colour, alpha);
    canvas.Line(cx - r, cy + r, cx + r, cy + r, brush, colour, alpha);
    canvas.Line(cx - r, cy - r + 1, cx - r, cy + r - 1, brush, colour, alpha);
    canvas.Line(cx + r, cy - r + 1, cx + r, cy + r - 1, brush, colour, alpha);
  } else {
    // The ring through its points of one-pixel steps, each set once (so a faint ring stays even).
    const int steps = 8 * r;
    int lastX = 1 << 30, lastY = 1 << 30;
    for (int k = 0; k < steps; ++k) {
      const int x = cx + static_cast<int>(std::lround(r * std::cos(2 * kPi * k / steps)));
      const int y = cy + static_cast<int>(std::lround(r * std::sin(2 * kPi * k / steps)));
      if (x == lastX && y == lastY) continue;
      canvas.FillRect(x - (brush - 1) / 2, y - (brush - 1) / 2, brush, brush, colour, alpha);
      lastX = x, lastY = y;
    }
  }
  const double angle = m.direction * 2 * kPi / 256;
  const int tx = cx + static_cast<int>(std::lround(std::cos(angle) * kTickLength * scale));
  const int ty = cy + static_cast<int>(std::lround(std::sin(angle) * kTickLength * scale));
  canvas.Line(cx, cy, tx, ty, brush, colour, alpha);
  canvas.FillRect(left + m.x * scale, m.y * scale, scale, scale, colour, alpha);
}

// A small square of the mark's colour and its label, for the legend; returns the x after it.
int LegendEntry(Canvas& canvas, int x, int y, Rgb colour, const std::string& label, int scale) {
  canvas.FillRect(x, y + scale, 6 * scale, 6 * scale, colour);
  x += 9 * scale;
  return x + canvas.Text(x, y, label, scale, kBlack) + 10 * scale;
}

int LineTop(int line, int scale) { return kPrintHeight * scale + (4 + 12 * line) * scale; }

std::string Describe(const PrintView& print) {
  return std::to_string(print.marks.minutiae.size()) + " minutiae, quality " +
         std::to_string(print.marks.quality);
}

void DrawMarks(Canvas& canvas, const PrintView& print, int left, const PictureOptions& options) {
  DrawGrey(canvas, print.image, left, options.scale);
  DrawForeground(canvas, print.marks, left, options.scale);
  if (options.orientation) DrawOrientation(canvas, print.marks, left, options.scale);
}

}  // namespace

bool ReadTemplateMarks(const uint8_t* t, TemplateMarks& marks) {
  // Marks are drawn over the image of one impression: a merged template (format 3) lies in a larger
  // frame of its own and has no such image.
  if (t[0] != 'V' || t[1] != 'K' || t[2] < 1 || t[2] > VEK_TEMPLATE_SINGLE_VERSION) return false;
  const int slots = t[2] == 1 ? 82 : 62;
  if (t[3] > slots) return false;
  marks = TemplateMarks{};
  marks.quality = t[8];
  for (int k = 0; k < t[3]; ++k) {
    const uint32_t slot = Le32(t + kMinutiaSlots + 4 * k);
    marks.minutiae.push_back({static_cast<int>(slot & 0xFF), static_cast<int>((slot >> 8) & 0x1FF),
                              static_cast<int>((slot >> 17) & 0xFF), ((slot >> 25) & 1) != 0});
  }
  for (size_t i = 0; i < marks.foreground.size(); ++i)
    marks.foreground[i] = ((t[kForegroundBits + i / 8] >> (i % 8)) & 1) != 0;
  marks.hasOrientation = t[2] >= 2;
  if (marks.hasOrientation) {
    for (size_t i = 0; i < marks.orientation.size(); ++i) {
      int code = 0;
      for (int bit = 0; bit < 5; ++bit) {
        const size_t at = 5 * i + static_cast<size_t>(bit);
        code |= ((t[kOrientationBits + at / 8] >> (at % 8)) & 1) << bit;
      }
      marks.orientation[i] = static_cast<uint8_t>(code);
    }
  }
  return true;
}

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width), height_(height), rgb_(static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
  for (size_t i = 0; i < rgb_.size(); i += 3) {
    rgb_[i] = fill.r;
    rgb_[i + 1] = fill.g;
    rgb_[i + 2] = fill.b;
  }
}

void Canvas::Blend(int x, int y, Rgb colour, int alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &rgb_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3];
  const auto mix = [alpha](uint8_t below, uint8_t over) {
    return static_cast<uint8_t>((over * alpha + below * (kFull - alpha) + kFull / 2) / kFull);
  };
  p[0] = mix(p[0], colour.r);
  p[1] = mix(p[1], colour.g);
  p[2] = mix(p[2], colour.b);
}

void Canvas::FillRect(int x, int y, int width, int height, Rgb colour, int alpha) {
  for (int row = y; row < y + height; ++row)
    for (int column = x; column < x + width; ++column) Blend(column, row, colour, alpha);
}

void Canvas::Line(int x0, int y0, int x1, int y1, int brush, Rgb colour, int alpha) {
  // Bresenham: every pixel of the line once, so that a faint line has one strength throughout.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  const int before = (brush - 1) / 2;
  for (;;) {
    FillRect(x0 - before, y0 - before, brush, brush, colour, alpha);
    if (x0 == x1 && y0 == y1) return;
    const int twice = 2 * error;
    if (twice >= dy) error += dy, x0 += sx;
    if (twice <= dx) error += dx, y0 += sy;
  }
}

int Canvas::Text(int x, int y, const std::string& text, int fontScale, Rgb colour) {
  // stb_easy_font gives quads (4 vertices of x, y, z as floats and 4 colour bytes), axis-aligned.
  struct Vertex {
    float x, y, z;
    uint8_t colour[4];
  };
  std::string copy = text;
  std::vector<Vertex> vertices(copy.size() * 80 + 4);
  const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, vertices.data(),
                                        static_cast<int>(vertices.size() * sizeof(Vertex)));
  for (int q = 0; q < quads; ++q) {
    const Vertex* v = &vertices[static_cast<size_t>(q) * 4];
    const float left = std::min({v[0].x, v[1].x, v[2].x, v[3].x}),
                right = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
    const float top = std::min({v[0].y, v[1].y, v[2].y, v[3].y}),
                bottom = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
    FillRect(x + static_cast<int>(left * fontScale), y + static_cast<int>(top * fontScale),
             static_cast<int>((right - left) * fontScale), static_cast<int>((bottom - top) * fontScale),
             colour);
  }
  return stb_easy_font_width(copy.data()) * fontScale;
}

Canvas DrawPrintPicture(const PrintView& print, const PictureOptions& options) {
  const int s = options.scale;
  Canvas canvas(kPrintWidth * s, kPrintHeight * s + CaptionHeight(s), kWhite);
  DrawMarks(canvas, print, 0, options);
  for (const MinutiaMark& m : print.marks.minutiae) DrawMinutia(canvas, m, 0, s, kFull);

  const int margin = 4 * s;
  canvas.Text(margin, LineTop(0, s), print.name, s, kBlack);
  canvas.Text(margin, LineTop(1, s), Describe(print), s, kBlack);
  int x = LegendEntry(canvas, margin, LineTop(2, s), kEndingColour, "ending", s);
  LegendEntry(canvas, x, LineTop(2, s), kBifurcationColour, "bifurcation", s);
  x = LegendEntry(canvas, margin, LineTop(3, s), kForegroundColour, "foreground", s);
  if (options.orientation) {
    LegendEntry(canvas, x, LineTop(3, s), kOrientationColour, kOrientationLabel, s);
  }
  return canvas;
}

Canvas DrawPairPicture(const PrintView& a, const PrintView& b, const std::vector<PairedMinutiae>& pairs,
                       int score, int threshold, const PictureOptions& options) {
  const int s = options.scale, right = SecondPrintLeft(s);
  Canvas canvas(right + kPrintWidth * s, kPrintHeight * s + CaptionHeight(s), kWhite);
  DrawMarks(canvas, a, 0, options);
  DrawMarks(canvas, b, right, options);
  std::vector<bool> pairedA(a.marks.minutiae.size()), pairedB(b.marks.minutiae.size());
  for (const PairedMinutiae& p : pairs) {
    pairedA[static_cast<size_t>(p.a)] = true;
    pairedB[static_cast<size_t>(p.b)] = true;
  }
  for (size_t k = 0; k < a.marks.minutiae.size(); ++k)
    DrawMinutia(canvas, a.marks.minutiae[k], 0, s, pairedA[k] ? kFull : kFaint);
  for (size_t k = 0; k < b.marks.minutiae.size(); ++k)
    DrawMinutia(canvas, b.marks.minutiae[k], right, s, pairedB[k] ? kFull : kFaint);
  // The lines last, over everything, so that each can be followed from one print to the other.
  for (const PairedMinutiae& p : pairs) {
    const MinutiaMark& ma = a.marks.minutiae[static_cast<size_t>(p.a)];
    const MinutiaMark& mb = b.marks.minutiae[static_cast<size_t>(p.b)];
    canvas.Line(MarkCentre(ma.x, s), MarkCentre(ma.y, s), MarkCentre(mb.x, s, right), MarkCentre(mb.y, s),
                Brush(s), kPairColour);
  }

  const int margin = 4 * s;
  canvas.Text(margin, LineTop(0, s), a.name + ": " + Describe(a), s, kBlack);
  canvas.Text(right + margin, LineTop(0, s), b.name + ": " + Describe(b), s, kBlack);
  const bool match = score >= threshold;
  canvas.Text(margin, LineTop(1, s),
              "score " + std::to_string(score) + " (threshold " + std::to_string(threshold) +
                  "): " + (match ? "match" : "no match"),
              s, kBlack);
  canvas.Text(margin, LineTop(2, s),
              std::to_string(pairs.size()) + " paired minutiae joined by lines; unpaired ones faint", s,
              kBlack);
  int x = LegendEntry(canvas, margin, LineTop(3, s), kPairColour, "pair", s);
  x = LegendEntry(canvas, x, LineTop(3, s), kEndingColour, "ending", s);
  x = LegendEntry(canvas, x, LineTop(3, s), kBifurcationColour, "bifurcation", s);
  x = LegendEntry(canvas, x, LineTop(3, s), kForegroundColour, "foreground", s);
  if (options.orientation) {
    LegendEntry(canvas, x, LineTop(3, s), kOrientationColour, kOrientationLabel, s);
  }
  return canvas;
}

}  // namespace quenfel::cli
