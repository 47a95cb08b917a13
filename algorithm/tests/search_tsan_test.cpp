// 1:N search against exhaustive comparison (with and without the pose votes in front), the score
// floor of the comparison screen, the prepared gallery (packed form, content keys, a small cache's
// stable part) and the prefilter's shape counter at the scale of large galleries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "matcher.h"
#include "pose_votes.h"
#include "prefilter.h"
#include "prepared_gallery.h"
#include "search.h"
#include "template_codec.h"
#include "test_images.h"
#include "vek_algorithm.h"

namespace vek::testing {
namespace {

using Template = std::array<uint8_t, VEK_TEMPLATE_SIZE>;

// Impressions 1-3 of every finger of two sets, with damaged entries among them, and probes: the
// fourth impressions of some of those fingers and first impressions of fingers not enrolled.
struct SearchFixture : ::testing::Test {
  static bool Present() {
    return SamplesPresent("FVC2002_DB1_B") && SamplesPresent("FVC2000_DB2_B") &&
           SamplesPresent("FVC2002_DB3_B");
  }
  static void SetUpTestSuite() {
    if (!Present()) return;
    for (const char* set : {"FVC2002_DB1_B", "FVC2000_DB2_B"}) {
      for (int f = 101; f <= 110; ++f) {
        for (int i = 1; i <= 3; ++i) {
          if (auto t = SampleTemplate(set, f, i)) gallery.insert(gallery.end(), t->begin(), t->end());
        }
        if (f % 4 == 0) gallery.insert(gallery.end(), VEK_TEMPLATE_SIZE, 0x5A);  // damaged
        if (auto t = SampleTemplate(set, f, 4); t && f % 2 == 0) probes.push_back(*t);
      }
    }
    matedProbes = probes.size();
    for (int f = 101; f <= 106; ++f) probes.push_back(*SampleTemplate("FVC2002_DB3_B", f, 1));
  }
  static int Count() { return static_cast<int>(gallery.size() / VEK_TEMPLATE_SIZE); }
  static uint8_t* At(int i) { return gallery.data() + static_cast<size_t>(i) * VEK_TEMPLATE_SIZE; }
  void SetUp() override {
    if (!Present()) GTEST_SKIP() << "sample sets FVC2002_DB1_B, FVC2000_DB2_B or FVC2002_DB3_B absent";
    ProcessSearchState().Gallery().Clear();
  }
  void TearDown() override { SetSearchSettings(0, 0); }

  inline static std::vector<uint8_t> gallery;
  inline static std::vector<Template> probes;  // those with mates in the gallery first
  inline static size_t matedProbes = 0;
};

struct Answer {
  int32_t index, score;
  friend bool operator==(const Answer&, const Answer&) = default;
};
std::ostream& operator<<(std::ostream& o, const Answer& a) { return o << a.index << " (" << a.score << ")"; }

// The stored template first, the probe second; the first best valid index.
Answer Exhaustive(Template& probe, int count, uint8_t* (*at)(int)) {
  Answer best{-1, 0};
  FingerprintTemplate decoded;
  for (int i = 0; i < count; ++i) {
    if (!DecodeTemplate(at(i), decoded)) continue;
    const int s = Match2Fp(at(i), probe.data());
    if (best.index < 0 || s > best.score) best = {i, s};
  }
  return best;
}

// A gallery no larger than the full comparisons take: exactly exhaustive Match2Fp(stored, probe)'s
// answer, the first best valid index, damaged entries skipped.
TEST_F(SearchFixture, AnswersAsExhaustiveMatch2FpWithTheStoredTemplateFirst) {
  const int small = 33;  // 30 valid templates and 3 damaged
  ASSERT_GE(Count(), small);
  for (size_t k = 0; k < probes.size(); ++k) {
    int32_t best = -7;
    const int32_t score = QuickSort(probes[k].data(), gallery.data(), small, 0, &best);
    EXPECT_EQ((Answer{best, score}), Exhaustive(probes[k], small, At)) << "probe " << k;
  }
}

// Many copies of each template (equal scores everywhere): whatever the number of threads, the same
// answers, the lowest index among equals.
TEST_F(SearchFixture, AnswersDoNotDependOnTheNumberOfThreads) {
  std::vector<uint8_t> copies;
  for (int c = 0; c < 25; ++c) copies.insert(copies.end(), gallery.begin(), gallery.end());
  const int count = static_cast<int>(copies.size() / VEK_TEMPLATE_SIZE);
  std::vector<Answer> first;
  for (int32_t threads : {1, 2, 5}) {
    SetSearchSettings(0, threads);
    for (size_t k = 0; k < probes.size(); ++k) {
      int32_t best = -7;
      const int32_t score = QuickSort(probes[k].data(), copies.data(), count, 0, &best);
      if (threads == 1) {
        first.push_back({best, score});
        EXPECT_LT(best, Count()) << "the first copy of the best";
      } else {
        EXPECT_EQ((Answer{best, score}), first[k]) << "probe " << k << ", " << threads << " threads";
      }
    }
  }
}

TEST_F(SearchFixture, APreparedTemplateIsFoundByItsContentNotItsAddress) {
  Template& probe = probes[0];
  int32_t before = -1;
  QuickSort(probe.data(), gallery.data(), Count(), 0, &before);  // prepares the whole gallery
  ASSERT_GE(before, 0);
  // Swap the mate's bytes with another entry's, in place: same addresses, other contents.
  const int other = before == 0 ? 1 : 0;
  std::vector<uint8_t> saved(gallery);
  std::swap_ranges(At(before), At(before) + VEK_TEMPLATE_SIZE, At(other));
  int32_t after = -1;
  const int32_t score = QuickSort(probe.data(), gallery.data(), Count(), 0, &after);
  EXPECT_EQ(after, other);
  EXPECT_EQ((Answer{after, score}), Exhaustive(probe, Count(), At));
  gallery = saved;
}

// Single impressions and merged templates (another frame) one after another, unpacked into one
// reused template as a search does: each compares as its freshly prepared self.
TEST_F(SearchFixture, ThePackedFormComparesAsTheFreshlyPreparedTemplate) {
  MatchScratch scratch;
  PreparedTemplate probe, shaped;
  ASSERT_TRUE(PrepareTemplate(probes[0].data(), false, probe, kParameters));
  shaped = probe;
  AddShapeTable(shaped, kParameters);
  std::vector<Template> templates;
  for (int i = 0; i < Count(); i += 3) {
    std::memcpy(templates.emplace_back().data(), At(i), VEK_TEMPLATE_SIZE);
    Template merged;  // the finger's three impressions, merged
    if (i + 3 <= Count() && MergeTemplates(At(i), 3, merged.data(), nullptr) > 0) templates.push_back(merged);
  }
  PreparedTemplate unpacked;  // reused, as a search's thread reuses it
  int merged = 0;
  for (size_t i = 0; i < templates.size(); ++i) {
    PreparedTemplate fresh;
    if (!PrepareTemplate(templates[i].data(), true, fresh, kParameters)) continue;
    merged += fresh.features.wideFrame;
    const std::vector<uint8_t> packed = PackPrepared(templates[i].data(), fresh);
    EXPECT_EQ(packed.size(), PackedSize(fresh));
    ASSERT_EQ(std::memcmp(packed.data(), templates[i].data(), VEK_TEMPLATE_SIZE), 0)
        << "the key leads the packed form";
    UnpackPrepared(packed.data(), unpacked);
    const FingerprintTemplate &a = fresh.features, &b = unpacked.features;
    EXPECT_TRUE(a.minutiae == b.minutiae && a.coarseMask == b.coarseMask && a.orientation == b.orientation &&
                a.period == b.period && a.signature == b.signature && a.quality == b.quality &&
                a.fingerType == b.fingerType && a.areaBlocks == b.areaBlocks && a.wideFrame == b.wideFrame &&
                a.impressions == b.impressions)
        << "template " << i;
    ASSERT_EQ(fresh.edges.edges.size(), unpacked.edges.edges.size());
    for (size_t e = 0; e < fresh.edges.edges.size(); ++e) {
      const Edge &x = fresh.edges.edges[e], &y = unpacked.edges.edges[e];
      EXPECT_TRUE(x.length == y.length && x.fromAngle == y.fromAngle && x.toAngle == y.toAngle &&
                  x.from == y.from && x.to == y.to && x.lengthTolerance == y.lengthTolerance)
          << "template " << i << " edge " << e;
    }
    EXPECT_EQ(fresh.edges.first, unpacked.edges.first);
    // No index is packed: a search compares the unpacked form with a probe that has its shape table.
    EXPECT_FALSE(unpacked.indexed);
    EXPECT_EQ(CompareTemplates(unpacked, shaped, scratch, kParameters),
              CompareTemplates(fresh, probe, scratch, kParameters));
    EXPECT_EQ(CompareTemplatesAbove(unpacked, shaped, scratch, kParameters, -1),
              CompareTemplates(fresh, probe, scratch, kParameters));
    // The pose votes read the packed form in place: what they read is the template's.
    std::vector<Minutia> minutiae;
    std::vector<uint16_t> first;
    const PoseCandidate view = PoseViewOf(packed.data(), minutiae, first);
    ASSERT_EQ(view.count, static_cast<int>(fresh.features.minutiae.size()));
    EXPECT_TRUE(std::equal(view.minutiae, view.minutiae + view.count, fresh.features.minutiae.begin()));
    EXPECT_TRUE(std::equal(view.first, view.first + view.count + 1, fresh.edges.first.begin()));
    for (size_t e = 0; e < fresh.edges.edges.size(); ++e) {
      const Edge& x = fresh.edges.edges[e];
      const uint8_t* y = view.edges + 5 * e;
      EXPECT_TRUE(x.length == y[0] && x.fromAngle == y[1] && x.toAngle == y[2] && x.to == y[3])
          << "template " << i << " edge " << e;
    }
  }
  EXPECT_GT(merged, 3) << "merged templates among them";
}

// A score floor only spares work: above it the score is the comparison's, at or below it the score
// stays at or below it.
TEST_F(SearchFixture, AComparisonAboveAFloorKeepsEveryScoreAboveIt) {
  MatchScratch scratch;
  PreparedTemplate shaped;
  ASSERT_TRUE(PrepareTemplate(probes[0].data(), false, shaped, kParameters));
  AddShapeTable(shaped, kParameters);
  for (int i = 0; i < Count(); ++i) {
    PreparedTemplate candidate;
    if (!PrepareTemplate(At(i), false, candidate, kParameters)) continue;
    const int score = CompareTemplates(candidate, shaped, scratch, kParameters);
    for (const int floor : {0, 1, score - 1, score, score + 1, 1000}) {
      const int above = CompareTemplatesAbove(candidate, shaped, scratch, kParameters, floor);
      if (score > floor) {
        EXPECT_EQ(above, score) << "template " << i << " floor " << floor;
      } else {
        EXPECT_LE(above, floor) << "template " << i << " floor " << floor;
      }
    }
  }
}

// With the pose votes in front (minimums lowered so that this small gallery takes them), a probe
// whose mates are enrolled still gets exhaustive comparison's answer, on any number of threads;
// any probe gets a valid template and never a score exhaustive comparison does not give it.
TEST_F(SearchFixture, ThePoseVotesKeepTheExhaustiveAnswer) {
  Parameters p = kParameters;
  p.searchPoseMinimumKept = 10;
  p.searchSupportMinimumKept = 5;
  p.searchPoseKeptPercent = 15;
  p.searchSupportKeptPercent = 8;
  SearchState state;
  for (const int threads : {1, 3}) {
    state.SetThreads(threads);
    for (size_t k = 0; k < probes.size(); ++k) {
      const SearchResult r = SearchGallery(probes[k].data(), gallery.data(), Count(), 0, p, state);
      const Answer exhaustive = Exhaustive(probes[k], Count(), At);
      ASSERT_GE(r.index, 0) << "probe " << k;
      FingerprintTemplate decoded;
      EXPECT_TRUE(DecodeTemplate(At(r.index), decoded)) << "probe " << k;
      EXPECT_EQ(r.score, Match2Fp(At(r.index), probes[k].data())) << "probe " << k;
      if (k < matedProbes) {
        EXPECT_EQ((Answer{r.index, r.score}), exhaustive) << "probe " << k << ", " << threads;
      }
    }
  }
}

// Packed entries stand-ins: distinct template bytes (the key) and a body of `size` bytes in all.
std::vector<uint8_t> FakeEntry(uint32_t n, size_t size) {
  std::vector<uint8_t> e(size, 0);
  std::memcpy(e.data() + 4, &n, sizeof n);  // where a template keeps its checksum
  e[200] = static_cast<uint8_t>(n);
  return e;
}

// One search's use of the cache over entries first .. first + count: the entries it found.
std::set<uint32_t> SearchEntries(PreparedGallery& cache, uint32_t first, uint32_t count, size_t size) {
  std::set<uint32_t> found;
  const uint32_t stamp = cache.Begin();
  std::vector<std::vector<uint8_t>> added;
  size_t reserved = 0;
  {
    SharedHold hold(cache.Lock());
    for (uint32_t n = first; n < first + count; ++n) {
      std::vector<uint8_t> e = FakeEntry(n, size);
      if (cache.Find(e.data(), stamp) != nullptr) {
        found.insert(n);
      } else if (const size_t cost = cache.Reserve(e.size())) {
        reserved += cost;
        added.push_back(std::move(e));
      }
    }
  }
  cache.Finish(added, reserved, stamp);
  return found;
}

TEST(PreparedGallery, ACacheSmallerThanTheGalleryKeepsWhatItTookFirst) {
  PreparedGallery cache;
  cache.SetCapacityMegabytes(1);
  constexpr size_t kSize = 4000;  // about 250 fit in 1 MiB
  EXPECT_TRUE(SearchEntries(cache, 0, 1000, kSize).empty());
  const size_t taken = cache.Measure().entries;
  EXPECT_GT(taken, 200u);
  EXPECT_LT(taken, 262u);
  EXPECT_LE(cache.Measure().bytes, cache.CapacityBytes());
  // Full scans of the same gallery find the same first part every time, and nothing is evicted.
  std::set<uint32_t> first;
  for (uint32_t n = 0; n < taken; ++n) first.insert(n);
  for (int search = 0; search < 2 * static_cast<int>(PreparedGallery::kStaleSearches); ++search)
    EXPECT_EQ(SearchEntries(cache, 0, 1000, kSize), first) << "search " << search;
  // Another gallery searched again and again takes the room of entries no search uses any more.
  for (uint32_t search = 0; search <= PreparedGallery::kStaleSearches + 1; ++search)
    SearchEntries(cache, 5000, 100, kSize);
  EXPECT_EQ(SearchEntries(cache, 5000, 100, kSize).size(), 100u);
  EXPECT_LE(cache.Measure().bytes, cache.CapacityBytes());
  // A smaller room than the cache holds empties it.
  cache.SetCapacityMegabytes(1);
  EXPECT_GT(cache.Measure().entries, 0u);
  cache.Clear();
  EXPECT_EQ(cache.Measure().entries, 0u);
  EXPECT_EQ(cache.Measure().bytes, 0u);
}

TEST(PreparedGallery, OutOfRangeRoomIsTheDefault) {
  PreparedGallery cache;
  for (int32_t megabytes : {0, -1, VEK_SEARCH_MAX_CACHE_MEGABYTES + 1}) {
    cache.SetCapacityMegabytes(megabytes);
    EXPECT_EQ(cache.CapacityBytes(), static_cast<size_t>(VEK_SEARCH_DEFAULT_CACHE_MEGABYTES) << 20)
        << megabytes;
  }
  cache.SetCapacityMegabytes(VEK_SEARCH_MAX_CACHE_MEGABYTES);
  EXPECT_EQ(cache.CapacityBytes(), static_cast<size_t>(VEK_SEARCH_MAX_CACHE_MEGABYTES) << 20);
}

// The rarity weights stay right at ten million templates: a shape every template holds is common,
// one held by a sixteenth is rare at every level, and the counts are exact.
TEST(ShapeCounter, CountsTenMillionTemplates) {
  ShapeCounter counter;
  Signature everyone{}, sixteenth{};
  everyone[0] = 1;             // shape 0 in every template
  sixteenth[0] = 1 | 1u << 7;  // shape 7 as well, in one template of 16
  constexpr uint32_t kTemplates = 10'000'000;
  for (uint32_t n = 0; n < kTemplates; ++n) counter.Add(n % 16 == 0 ? sixteenth : everyone);
  EXPECT_EQ(counter.Templates(), kTemplates);
  EXPECT_EQ(counter.Count(0), kTemplates);
  EXPECT_EQ(counter.Count(7), kTemplates / 16);
  EXPECT_EQ(counter.Count(8), 0u);
  const ShapeRarity r = counter.Rarity();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.rarer[k][0] & 1, 0u) << "held by all, so common at level " << k;
    EXPECT_EQ((r.rarer[k][0] >> 7) & 1, 1u) << "held by 1/16, so rare at level " << k;
  }
  // Beyond the counter's range a count stays at the top.
  ShapeCounter full;
  for (uint32_t n = 0; n <= ShapeCounter::kMaxCount; ++n) full.Add(everyone);
  EXPECT_EQ(full.Count(0), ShapeCounter::kMaxCount);
}

}  // namespace
}  // namespace vek::testing
