// The prepared gallery: the process-wide cache of the prepared form of the templates QuickSort has
// searched, so that a host searching the same gallery again prepares each template once. Entries are
// keyed by the template's content (its header with the checksum, then all 512 bytes compared), never
// by where the host keeps it, so a template that changes is prepared again. Each entry is packed:
// its template bytes, the decoded features and the edge table (5 bytes an edge), about 3.7 KB for a
// template of 35 minutiae. It holds no root-edge index: a search looks the candidate's root edges up
// in its probe's shape table instead. A cache smaller than the gallery
// keeps what it first took: entries are given up only when they have not been used for the last
// kStaleSearches searches, so a search of a gallery that does not fit does not evict what the next
// one will need.
// Shared by every thread of the host: lookups hold the lock shared, changes exclusively.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "matcher.h"
#include "pose_votes.h"
#include "read_write_lock.h"
#include "vek_algorithm.h"

namespace vek {

// The packed form of a prepared, indexed template (`bytes` its 512 template bytes), and back.
// Unpacking reuses `out`'s buffers, so a search that unpacks into one PreparedTemplate allocates
// only while they grow. The packed form begins with the template bytes.
std::vector<uint8_t> PackPrepared(const uint8_t* bytes, const PreparedTemplate& prepared);
// The same into `out`, reusing its memory: a search packs every template the cache has no room
// for, and a heap shared by all threads (as Windows' is) would otherwise serialise them.
void PackPreparedInto(const uint8_t* bytes, const PreparedTemplate& prepared, std::vector<uint8_t>& out);
// The size of that packed form, without making it.
size_t PackedSize(const PreparedTemplate& prepared);
void UnpackPrepared(const uint8_t* packed, PreparedTemplate& out);
// The pose votes' view of a packed form: its minutiae and edge offsets copied into `minutiae` and
// `first` (the packed form does not align them), its edges read where they lie in `packed`.
PoseCandidate PoseViewOf(const uint8_t* packed, std::vector<Minutia>& minutiae, std::vector<uint16_t>& first);

class PreparedGallery {
 public:
  // Defaults: room for about 73,000 templates in 256 MiB, safe in a 32-bit process beside the
  // host's own gallery; the most a host may set (MiB): a quarter of a 32-bit address space, and
  // 16 GiB in a 64-bit process.
  static constexpr int32_t kDefaultMegabytes = VEK_SEARCH_DEFAULT_CACHE_MEGABYTES;
  static constexpr int32_t kMaxMegabytes = VEK_SEARCH_MAX_CACHE_MEGABYTES;

  PreparedGallery() = default;
  PreparedGallery(const PreparedGallery&) = delete;
  PreparedGallery& operator=(const PreparedGallery&) = delete;

  // The room in MiB, 1 .. kMaxMegabytes (anything else: the default). A cache holding more than the
  // new room is emptied.
  void SetCapacityMegabytes(int32_t megabytes);
  size_t CapacityBytes() const;

  static constexpr uint32_t kStaleSearches = 4;

  // One search's use of the cache. Begin: gives up stale entries when the cache is nearly full and
  // returns the search's stamp. Then, with the lock held shared (Lock()), any number of threads may
  // Find and Reserve. Finish, with the lock released: adds the packed entries (each reserved) and
  // gives back the room of all `reserved` bytes, whether their entries came or not.
  uint32_t Begin();
  ReadWriteLock& Lock() { return lock_; }
  // The packed entry of the template at `bytes`, or null; marks it used by search `stamp`.
  const uint8_t* Find(const uint8_t* bytes, uint32_t stamp) const;
  // Room for a packed entry of `size` bytes, taken for the search, or false when the cache is full.
  // The search adds what Reserve returns to the `reserved` it passes to Finish.
  size_t Reserve(size_t size);
  void Finish(std::vector<std::vector<uint8_t>>& added, size_t reserved, uint32_t stamp);

  // Drops every entry (memory back to the heap).
  void Clear();

  struct Figures {
    size_t entries = 0;
    size_t bytes = 0;  // counted against the room: packed entries and their share of the table
  };
  Figures Measure() const;

 private:
  struct Entry {
    std::vector<uint8_t> packed;
    mutable std::atomic<uint32_t> lastUsed{0};
  };
  static size_t Cost(size_t packedSize);
  void Rehash();
  void DropStale(uint32_t stamp);  // exclusive

  mutable ReadWriteLock lock_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<uint32_t> slots_;     // open addressing by the template header: entry + 1, 0 free
  size_t used_ = 0;                 // bytes of the entries, counted against the room (exclusive)
  std::atomic<size_t> pending_{0};  // bytes reserved by searches in progress
  std::atomic<size_t> capacity_{static_cast<size_t>(kDefaultMegabytes) << 20};
  uint32_t searches_ = 0;
};

}  // namespace vek
