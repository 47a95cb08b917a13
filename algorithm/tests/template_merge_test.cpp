// The merge of several impressions into one template: identical, shifted and turned copies, the
// coverage of impressions that show different parts of a finger, refusal of another finger, the
// counts it takes, the 62-slot rule, and the exported function on templates of every format.
#include "template_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fixed_math.h"
#include "template_codec.h"
#include "test_images.h"
#include "vek_algorithm.h"

namespace vek {
namespace {

// A finger of `count` minutiae scattered (deterministically) over the plate, keeping 12 px apart,
// with skin everywhere and a uniform ridge flow.
std::vector<Minutia> Scatter(uint32_t seed, int count) {
  std::vector<Minutia> out;
  uint32_t s = seed;
  auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
  while (static_cast<int>(out.size()) < count) {
    Minutia m;
    m.x = static_cast<int16_t>(20 + next() % 216);
    m.y = static_cast<int16_t>(20 + next() % 264);
    m.direction = static_cast<uint8_t>(next());
    m.type = next() % 2 ? MinutiaType::kBifurcation : MinutiaType::kEnding;
    m.reliability = static_cast<uint8_t>(20 + 2 * (next() % 20));
    bool apart = true;
    for (const Minutia& o : out)
      apart = apart && (o.x - m.x) * (o.x - m.x) + (o.y - m.y) * (o.y - m.y) >= 144;
    if (apart) out.push_back(m);
  }
  return out;
}

FingerprintTemplate Impression(std::vector<Minutia> minutiae) {
  FingerprintTemplate t;
  t.quality = 60;
  t.coarseMask.fill(0xFF);
  t.coarseMask.back() = 0x3F;  // 304 cells: the last byte holds six
  t.areaBlocks = 1216;
  t.orientation.fill(5);
  t.period.fill(3);
  t.minutiae = std::move(minutiae);
  return t;
}

// The impression turned by `rotation` direction steps about the plate's centre and shifted by
// (dx, dy) px; minutiae leaving the plate are lost, as skin leaving the window would be.
FingerprintTemplate Moved(const FingerprintTemplate& t, uint8_t rotation, int dx, int dy) {
  std::vector<Minutia> out;
  const int32_t c = CosQ14(rotation), s = SinQ14(rotation);
  for (Minutia m : t.minutiae) {
    const int vx = m.x - 128, vy = m.y - 152;
    const int x = ((c * vx - s * vy + 8192) >> 14) + 128 + dx,
              y = ((s * vx + c * vy + 8192) >> 14) + 152 + dy;
    if (x < 0 || y < 0 || x >= 256 || y >= 304) continue;
    m.x = static_cast<int16_t>(x), m.y = static_cast<int16_t>(y);
    m.direction = static_cast<uint8_t>(m.direction + rotation);
    out.push_back(m);
  }
  return Impression(out);
}

// Keeps the skin (coarse cells) and the minutiae of columns [from, to) px only.
FingerprintTemplate Columns(const FingerprintTemplate& t, int from, int to) {
  FingerprintTemplate r = t;
  std::erase_if(r.minutiae, [&](const Minutia& m) { return m.x < from || m.x >= to; });
  r.coarseMask.fill(0);
  for (int cy = 0; cy < kCoarseHeight; ++cy) {
    for (int cx = 0; cx < kCoarseWidth; ++cx) {
      const int x = cx * kCoarseCell + kCoarseCell / 2;
      const int i = cy * kCoarseWidth + cx;
      if (x >= from && x < to) r.coarseMask[i / 8] = static_cast<uint8_t>(r.coarseMask[i / 8] | 1 << (i % 8));
    }
  }
  return r;
}

// Whether a merged minutia lies within `tolerance` px of where the reference minutia lands.
bool Near(const Minutia& merged, const Minutia& reference, int dx, int dy, int tolerance) {
  const int ex = merged.x - (reference.x + dx), ey = merged.y - (reference.y + dy);
  return ex * ex + ey * ey <= tolerance * tolerance;
}

// The offset of the reference's frame in the merged one, from the merged minutia nearest to the
// reference's first (all are moved by the same integer offset).
std::pair<int, int> OffsetOf(const FingerprintTemplate& merged, const Minutia& first) {
  int best = 1 << 30, dx = 0, dy = 0;
  for (const Minutia& m : merged.minutiae) {
    const int ex = m.x - first.x, ey = m.y - first.y;
    if (m.direction == first.direction && ex * ex + ey * ey < best)
      best = ex * ex + ey * ey, dx = ex, dy = ey;
  }
  return {dx, dy};
}

TEST(TemplateMerge, IdenticalImpressionsGiveTheSameMinutiaeInTheMergedFrame) {
  const FingerprintTemplate t = Impression(Scatter(1, 40));
  const MergeResult r = MergeImpressions({t, t}, kParameters);
  ASSERT_EQ(r.status, MergeStatus::kOk);
  EXPECT_TRUE(r.merged.wideFrame);
  EXPECT_EQ(r.merged.impressions, 2);
  ASSERT_EQ(r.merged.minutiae.size(), t.minutiae.size());
  const auto [dx, dy] = OffsetOf(r.merged, t.minutiae[0]);
  for (const Minutia& m : t.minutiae) {
    const bool found = std::any_of(r.merged.minutiae.begin(), r.merged.minutiae.end(), [&](const Minutia& g) {
      return g.x == m.x + dx && g.y == m.y + dy && g.direction == m.direction && g.type == m.type;
    });
    EXPECT_TRUE(found) << m.x << "," << m.y;
  }
  // The template round-trips through format 3 and matches its impressions like one of them.
  const auto bytes = EncodeTemplate(r.merged);
  FingerprintTemplate decoded;
  ASSERT_TRUE(DecodeTemplate(bytes.data(), decoded));
  EXPECT_EQ(decoded.minutiae, r.merged.minutiae);
  auto a = EncodeTemplate(t), m = bytes;
  EXPECT_GE(Match2Fp(m.data(), a.data()), VEK_THRESHOLD_FMR_0_01_PERCENT);
}

TEST(TemplateMerge, ShiftedAndTurnedCopiesLandOnTheReference) {
  const FingerprintTemplate t = Impression(Scatter(2, 45));
  // Turns up to 14 degrees and shifts up to 30 px, as a finger laid again on the plate moves.
  const FingerprintTemplate copies[] = {t, Moved(t, 6, 20, -15), Moved(t, 250, -25, 12), Moved(t, 10, 8, 30)};
  for (size_t n = 2; n <= 4; ++n) {
    const std::vector<FingerprintTemplate> in(copies, copies + n);
    const MergeResult r = MergeImpressions(in, kParameters);
    ASSERT_EQ(r.status, MergeStatus::kOk) << n;
    const FingerprintTemplate& reference = in[r.reference];
    const auto [dx, dy] = OffsetOf(r.merged, reference.minutiae[0]);
    // Every merged minutia is one of the reference's, within the rounding of the turns.
    for (const Minutia& g : r.merged.minutiae) {
      const bool onReference = std::any_of(reference.minutiae.begin(), reference.minutiae.end(),
                                           [&](const Minutia& m) { return Near(g, m, dx, dy, 3); });
      EXPECT_TRUE(onReference) << n << ": " << g.x << "," << g.y;
    }
    EXPECT_GE(r.merged.minutiae.size(), reference.minutiae.size() - 2) << n;
  }
}

TEST(TemplateMerge, CoversMoreOfTheFingerThanAnyImpression) {
  const FingerprintTemplate finger = Impression(Scatter(3, 55));
  // Two impressions sharing only the middle of the finger.
  const FingerprintTemplate left = Columns(finger, 0, 170), right = Columns(finger, 80, 256);
  const MergeResult r = MergeImpressions({left, right}, kParameters);
  ASSERT_EQ(r.status, MergeStatus::kOk);
  EXPECT_GT(r.merged.minutiae.size(), std::max(left.minutiae.size(), right.minutiae.size()));
  EXPECT_EQ(r.merged.minutiae.size(), finger.minutiae.size());
  // The merged skin reaches both sides (a 24 px cell is 9 blocks of 8 x 8 px).
  EXPECT_GT(r.merged.areaBlocks, 1216 * 200 / 256);
}

// A point of the plate at least 28 px from every minutia (beyond the merge radius), scanning the
// middle of the plate in rows.
Minutia ClearSpot(const std::vector<Minutia>& minutiae) {
  for (int y = 60; y < 244; y += 4) {
    for (int x = 64; x < 176; x += 4) {
      const bool clear = std::all_of(minutiae.begin(), minutiae.end(), [&](const Minutia& m) {
        return (m.x - x) * (m.x - x) + (m.y - y) * (m.y - y) >= 28 * 28;
      });
      if (!clear) continue;
      Minutia extra;
      extra.x = static_cast<int16_t>(x), extra.y = static_cast<int16_t>(y);
      extra.direction = 7, extra.reliability = 62;
      return extra;
    }
  }
  ADD_FAILURE() << "no clear spot";
  return {};
}

// A minutia one impression of three shows: dropped where the other two show the skin around it (an
// artefact of that impression), kept where their skin ends within the reach of extraction's border
// band around it (they could not have shown it).
TEST(TemplateMerge, MinutiaSeenInOneOfThreeIsDroppedOnlyWhereTheOthersCouldShowIt) {
  const FingerprintTemplate t = Impression(Scatter(4, 40));
  const Minutia extra = ClearSpot(t.minutiae);
  FingerprintTemplate spurious = t;
  spurious.minutiae.push_back(extra);
  // Skin of the other two up to the first cell boundary 10 px or more beyond the extra minutia.
  const int edge = (extra.x + 10 + kCoarseCell - 1) / kCoarseCell * kCoarseCell;
  const FingerprintTemplate part = Columns(t, 0, edge);
  struct Case {
    const char* name;
    std::vector<FingerprintTemplate> impressions;
    size_t minutiae;
  } cases[] = {
      {"the others show the skin around it", {t, spurious, t}, t.minutiae.size()},
      {"the others' skin ends just beyond it", {spurious, part, part}, t.minutiae.size() + 1},
  };
  for (const Case& c : cases) {
    const MergeResult r = MergeImpressions(c.impressions, kParameters);
    ASSERT_EQ(r.status, MergeStatus::kOk) << c.name;
    EXPECT_EQ(r.merged.minutiae.size(), c.minutiae) << c.name;
  }
}

TEST(TemplateMerge, AnotherFingerIsRefused) {
  const FingerprintTemplate a = Impression(Scatter(5, 40)), b = Impression(Scatter(6, 40));
  const MergeResult two = MergeImpressions({a, b}, kParameters);
  EXPECT_EQ(two.status, MergeStatus::kNoMatch);
  const MergeResult three = MergeImpressions({a, Moved(a, 4, 10, 10), b}, kParameters);
  EXPECT_EQ(three.status, MergeStatus::kNoMatch);
  EXPECT_EQ(three.refused, 2);
}

TEST(TemplateMerge, TakesTwoToFiveImpressions) {
  const FingerprintTemplate t = Impression(Scatter(7, 40));
  EXPECT_EQ(MergeImpressions({t}, kParameters).status, MergeStatus::kBadCount);
  EXPECT_EQ(MergeImpressions(std::vector<FingerprintTemplate>(6, t), kParameters).status,
            MergeStatus::kBadCount);
  const MergeResult five = MergeImpressions(std::vector<FingerprintTemplate>(5, t), kParameters);
  ASSERT_EQ(five.status, MergeStatus::kOk);
  EXPECT_EQ(five.merged.impressions, 5);
  EXPECT_EQ(five.merged.minutiae.size(), t.minutiae.size());
}

TEST(TemplateMerge, KeepsTheMostConsistentThenTheMostReliableWithinTheSlots) {
  // 80 minutiae: 40 in both impressions, 20 more on each side that only one impression shows.
  const FingerprintTemplate finger = Impression(Scatter(8, 80));
  const FingerprintTemplate left = Columns(finger, 0, 176), right = Columns(finger, 80, 256);
  const MergeResult r = MergeImpressions({left, right}, kParameters);
  ASSERT_EQ(r.status, MergeStatus::kOk);
  ASSERT_EQ(r.merged.minutiae.size(), static_cast<size_t>(kTemplateMaxMinutiae));
  const FingerprintTemplate& reference = r.reference == 0 ? left : right;
  const auto [dx, dy] = OffsetOf(r.merged, reference.minutiae[0]);
  int kept = 0, least = 64, mostDropped = -1;
  for (const Minutia& m : finger.minutiae) {
    const bool both = m.x >= 80 && m.x < 176;
    const bool in = std::any_of(r.merged.minutiae.begin(), r.merged.minutiae.end(),
                                [&](const Minutia& g) { return Near(g, m, dx, dy, 3); });
    if (both) {
      EXPECT_TRUE(in) << "a minutia both impressions show is dropped: " << m.x << "," << m.y;
      continue;
    }
    if (in) ++kept, least = std::min<int>(least, m.reliability);
    if (!in) mostDropped = std::max<int>(mostDropped, m.reliability);
  }
  EXPECT_GT(kept, 0);
  EXPECT_LE(mostDropped, least) << "a less reliable minutia took a slot";
  // In row order, as every template.
  EXPECT_TRUE(
      std::is_sorted(r.merged.minutiae.begin(), r.merged.minutiae.end(),
                     [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }));
}

using Bytes = std::array<uint8_t, VEK_TEMPLATE_SIZE>;

Bytes Resealed(Bytes b) {
  const uint32_t crc = Crc32(&b[8], kTemplateSize - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return b;
}

// The same impression as format version 1 wrote it (82 slots to the end, no orientation field).
Bytes FirstVersion(const FingerprintTemplate& t) {
  Bytes b = EncodeTemplate(t);
  b[2] = 1;
  std::fill(b.begin() + 432, b.end(), 0);
  return Resealed(b);
}

std::vector<uint8_t> Joined(std::initializer_list<Bytes> templates) {
  std::vector<uint8_t> out;
  for (const Bytes& t : templates) out.insert(out.end(), t.begin(), t.end());
  return out;
}

TEST(MergeTemplatesExport, TakesEveryFormatAndReportsWhatItRefuses) {
  const FingerprintTemplate t = Impression(Scatter(9, 40));
  const Bytes v2 = EncodeTemplate(t), v1 = FirstVersion(Moved(t, 5, 12, -9));
  Bytes out{}, other = EncodeTemplate(Impression(Scatter(10, 40)));
  int32_t refused = 7;

  std::vector<uint8_t> in = Joined({v2, v1});
  const int32_t n = MergeTemplates(in.data(), 2, out.data(), &refused);
  ASSERT_GE(n, 8);
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(out[2], VEK_TEMPLATE_VERSION);
  EXPECT_EQ(out[3], n);
  // A merged template merges again with another impression.
  const Bytes merged = out;
  in = Joined({merged, v2});
  EXPECT_GE(MergeTemplates(in.data(), 2, out.data(), nullptr), 8);

  struct Case {
    const char* what;
    std::vector<uint8_t> templates;
    int32_t count, result, refused;
  };
  Bytes damaged = v2;
  damaged[300] ^= 1;
  const Case cases[] = {
      {"one template", Joined({v2}), 1, VEK_MERGE_BAD_COUNT, -1},
      {"six templates", Joined({v2, v2, v2, v2, v2, v2}), 6, VEK_MERGE_BAD_COUNT, -1},
      {"a damaged template", Joined({v2, damaged, v2}), 3, VEK_MERGE_INVALID_TEMPLATE, 1},
      {"another finger", Joined({v2, v2, other}), 3, VEK_MERGE_NO_MATCH, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> copy = c.templates;
    Bytes written{};
    written.fill(0xA5);
    EXPECT_EQ(MergeTemplates(copy.data(), c.count, written.data(), &refused), c.result) << c.what;
    EXPECT_EQ(refused, c.refused) << c.what;
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](uint8_t v) { return v == 0xA5; })) << c.what;
  }
  EXPECT_EQ(MergeTemplates(nullptr, 2, out.data(), nullptr), VEK_MERGE_NULL_ARGUMENT);
  EXPECT_EQ(MergeTemplates(in.data(), 2, nullptr, &refused), VEK_MERGE_NULL_ARGUMENT);
}

TEST(MergeTemplatesExport, MergedTemplateServesEveryFunctionThatTakesTemplates) {
  const FingerprintTemplate t = Impression(Scatter(11, 50));
  std::vector<uint8_t> in = Joined({EncodeTemplate(t), EncodeTemplate(Moved(t, 8, -30, 20))});
  Bytes merged{}, probe = EncodeTemplate(Moved(t, 252, 15, 10));
  ASSERT_GE(MergeTemplates(in.data(), 2, merged.data(), nullptr), 8);
  const int32_t score = Match2Fp(merged.data(), probe.data());  // the enrolled template first
  EXPECT_GE(score, VEK_THRESHOLD_FMR_0_01_PERCENT);
  VekMinutiaPair pairs[VEK_MAX_MINUTIA_PAIRS];
  int32_t count = VEK_MAX_MINUTIA_PAIRS;
  EXPECT_EQ(Match2FpPairs(merged.data(), probe.data(), pairs, &count), score);
  EXPECT_GE(count, 20);
  int32_t best = -1;
  std::vector<uint8_t> gallery = Joined({EncodeTemplate(Impression(Scatter(12, 40))), merged});
  EXPECT_EQ(QuickSort(probe.data(), gallery.data(), 2, VEK_THRESHOLD_FMR_0_1_PERCENT, &best), score);
  EXPECT_EQ(best, 1);

  // Its records state the merged frame and read back into a merged-frame template.
  uint8_t record[VEK_RECORD_MAX_SIZE];
  const int32_t length = TemplateToIsoRecord(merged.data(), record, sizeof record);
  ASSERT_GT(length, 0);
  EXPECT_EQ(record[14] << 8 | record[15], 384);  // image width
  EXPECT_EQ(record[16] << 8 | record[17], 456);  // image height
  Bytes back{};
  ASSERT_EQ(IsoRecordToTemplate(record, length, 0, back.data()), merged[3]);
  FingerprintTemplate read, original;
  ASSERT_TRUE(DecodeTemplate(back.data(), read));
  ASSERT_TRUE(DecodeTemplate(merged.data(), original));
  int loX = 1000, hiX = -1, loY = 1000, hiY = -1;
  for (const Minutia& m : original.minutiae) {
    loX = std::min<int>(loX, m.x), hiX = std::max<int>(hiX, m.x);
    loY = std::min<int>(loY, m.y), hiY = std::max<int>(hiY, m.y);
  }
  EXPECT_EQ(read.wideFrame, hiX - loX + 1 > 256 || hiY - loY + 1 > 304);
  EXPECT_GE(Match2Fp(back.data(), probe.data()), VEK_THRESHOLD_FMR_0_1_PERCENT);
}

TEST(MergeTemplatesExport, MergedSampleImpressionsMatchTheLaterOnes) {
  if (!testing::SamplesPresent("FVC2002_DB1_B")) GTEST_SKIP() << "sample set FVC2002_DB1_B absent";
  std::vector<Bytes> impressions;
  for (int i = 1; i <= 8; ++i) {
    Bytes t{};
    ASSERT_GT(GenChar(testing::Sample("FVC2002_DB1_B", 102, i)->data(), t.data()), 0);
    impressions.push_back(t);
  }
  std::vector<uint8_t> three = Joined({impressions[0], impressions[1], impressions[2]});
  Bytes merged{};
  ASSERT_GE(MergeTemplates(three.data(), 3, merged.data(), nullptr), 8);
  for (int i = 3; i < 8; ++i)
    EXPECT_GE(Match2Fp(merged.data(), impressions[i].data()), VEK_THRESHOLD_FMR_0_1_PERCENT) << i + 1;
  Bytes other{};
  ASSERT_GT(GenChar(testing::Sample("FVC2002_DB1_B", 105, 1)->data(), other.data()), 0);
  std::vector<uint8_t> mixed = Joined({impressions[0], impressions[1], other});
  int32_t refused = -1;
  EXPECT_EQ(MergeTemplates(mixed.data(), 3, merged.data(), &refused), VEK_MERGE_NO_MATCH);
  EXPECT_EQ(refused, 2);
}

// Impression 3 of this finger misses the threshold against the reference (impression 1) as the
// probe's counterpart and reaches it only the other way round; impression 2 corroborates it, so it
// joins, and the merged template holds the later impressions.
// A genuine impression may reach the 1% threshold against another only with the comparison one way
// round. The case is taken from the sample prints: the first finger whose impressions 1 to 3 hold
// such a pair (its exact scores move with every refit of the score, so no finger is named here).
TEST(MergeTemplatesExport, ImpressionReachingTheReferenceOneWayJoinsWhenAThirdCorroboratesIt) {
  int cases = 0;
  for (const std::string& set : testing::SampleSets()) {
    for (int finger = 101; finger <= 110 && cases == 0; ++finger) {
      std::vector<Bytes> impressions;
      for (int i = 1; i <= 3; ++i) {
        Bytes t{};
        if (GenChar(testing::Sample(set, finger, i)->data(), t.data()) > 0) impressions.push_back(t);
      }
      if (impressions.size() != 3) continue;
      for (int a = 0; a < 3 && cases == 0; ++a) {
        for (int c = 0; c < 3 && cases == 0; ++c) {
          if (a == c) continue;
          const int b = 3 - a - c;
          const bool oneWay =
              Match2Fp(impressions[a].data(), impressions[c].data()) < VEK_THRESHOLD_FMR_1_PERCENT &&
              Match2Fp(impressions[c].data(), impressions[a].data()) >= VEK_THRESHOLD_FMR_1_PERCENT;
          const bool corroborated =
              Match2Fp(impressions[a].data(), impressions[b].data()) >= VEK_THRESHOLD_FMR_1_PERCENT &&
              Match2Fp(impressions[b].data(), impressions[c].data()) >= VEK_THRESHOLD_FMR_1_PERCENT;
          if (!oneWay || !corroborated) continue;
          // Without the corroborating impression the one-way match is not enough.
          std::vector<uint8_t> two = Joined({impressions[a], impressions[c]});
          Bytes merged{};
          int32_t refused = -1;
          if (MergeTemplates(two.data(), 2, merged.data(), &refused) != VEK_MERGE_NO_MATCH) continue;
          ++cases;
          std::vector<uint8_t> three = Joined({impressions[a], impressions[b], impressions[c]});
          refused = -1;
          EXPECT_GE(MergeTemplates(three.data(), 3, merged.data(), &refused), 8)
              << set << " finger " << finger;
          EXPECT_EQ(refused, -1) << set << " finger " << finger;
        }
      }
    }
  }
  if (cases == 0)
    GTEST_SKIP() << "no finger of the sample sets present has a one-way pair among impressions 1 to 3";
}

}  // namespace
}  // namespace vek
