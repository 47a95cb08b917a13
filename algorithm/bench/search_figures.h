// The 1:N figures of vek_bench: QuickSort over galleries of distinct fingers (the sample prints'
// enrolled impressions among synthetic fingers from gallery files) against an exhaustive Match2Fp
// search, with its speed cold and warm, on one thread and on all. Main thread plus std::threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vek::bench {

// `templates[i]` belongs to finger `identity[i]`; a finger's first `enrolledPerFinger` templates are
// enrolled, the rest are probes. `synthetic` holds the synthetic templates (512 bytes each).
// `sizes`: the gallery sizes to measure (those the synthetic templates cannot fill are skipped).
void PrintSearchFigures(const std::vector<std::vector<uint8_t>>& templates, const std::vector<int>& identity,
                        int enrolledPerFinger, const std::vector<uint8_t>& synthetic,
                        const std::vector<int>& sizes);

// The synthetic templates of the gallery files, one after another; false (with a message) when one
// cannot be read or is not whole templates.
bool ReadGalleryFiles(const std::vector<std::filesystem::path>& files, std::vector<uint8_t>& out);

}  // namespace vek::bench
