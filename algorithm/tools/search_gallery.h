// The galleries of the 1:N figures and tests: the sample prints' enrolled impressions spread evenly
// among synthetic fingers (gallery files of vek_synthetic_gallery), and the remaining impressions as
// probes. vek_bench and vek_search_answers build the same galleries from it. Tool use; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::samples {

struct SearchSplit {
  std::vector<const std::vector<uint8_t>*> enrolled;  // the first `perFinger` templates of each finger
  std::vector<int> enrolledIdentity;
  std::vector<const std::vector<uint8_t>*> probes;  // the others
  std::vector<int> probeIdentity;
};

// `templates[i]` belongs to finger `identity[i]`, a finger's templates one after another.
inline SearchSplit SplitEnrolled(const std::vector<std::vector<uint8_t>>& templates,
                                 const std::vector<int>& identity, int perFinger) {
  SearchSplit s;
  for (size_t i = 0, pos = 0; i < templates.size(); ++i) {
    pos = i > 0 && identity[i - 1] == identity[i] ? pos + 1 : 0;
    const bool enrolled = static_cast<int>(pos) < perFinger;
    (enrolled ? s.enrolled : s.probes).push_back(&templates[i]);
    (enrolled ? s.enrolledIdentity : s.probeIdentity).push_back(identity[i]);
  }
  return s;
}

// A gallery of `size` 512-byte templates: the enrolled ones at every (size / enrolled)-th place, the
// synthetic ones (512 bytes each, in file order) in between; `identity` gets -1 for a synthetic one.
// Empty when the synthetic templates do not fill it.
inline std::vector<uint8_t> ComposeGallery(const SearchSplit& s, const std::vector<uint8_t>& synthetic,
                                           int size, std::vector<int>& identity) {
  constexpr size_t kBytes = 512;
  std::vector<uint8_t> g;
  identity.clear();
  if (s.enrolled.empty() || synthetic.size() / kBytes + s.enrolled.size() < static_cast<size_t>(size))
    return g;
  g.reserve(static_cast<size_t>(size) * kBytes);
  const size_t stride = static_cast<size_t>(size) / s.enrolled.size();
  size_t e = 0, k = 0;
  for (int i = 0; i < size; ++i) {
    const uint8_t* t;
    if (static_cast<size_t>(i) % stride == 0 && e < s.enrolled.size()) {
      t = s.enrolled[e]->data();
      identity.push_back(s.enrolledIdentity[e++]);
    } else {
      t = synthetic.data() + k++ * kBytes;
      identity.push_back(-1);
    }
    g.insert(g.end(), t, t + kBytes);
  }
  return g;
}

}  // namespace vek::samples
