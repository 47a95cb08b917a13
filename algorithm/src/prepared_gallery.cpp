// The prepared gallery: packing of prepared templates and the content-keyed cache. Any thread; the
// cache's own lock orders them.
#include "prepared_gallery.h"

#include <algorithm>
#include <cstring>

#include "template_codec.h"

namespace vek {
namespace {

// Byte writer and reader of the packed form (native byte order: the form never leaves the process).
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void Bytes(const void* p, size_t n) {
    if (n == 0) return;
    const size_t at = out_.size();
    out_.resize(at + n);
    std::memcpy(out_.data() + at, p, n);
  }
  template <typename T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }

 private:
  std::vector<uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(const uint8_t* p) : p_(p) {}
  void Bytes(void* to, size_t n) {
    if (n == 0) return;  // an empty field (a template without minutiae) has no buffer to copy into
    std::memcpy(to, p_, n);
    p_ += n;
  }
  template <typename T>
  T Value() {
    T v;
    Bytes(&v, sizeof v);
    return v;
  }
  const uint8_t* Position() const { return p_; }
  template <typename T>
  void Into(std::vector<T>& v, size_t n) {
    v.resize(n);
    Bytes(v.data(), n * sizeof(T));
  }

 private:
  const uint8_t* p_;
};

// The key of a template: its first 8 bytes (magic, version, minutia count, checksum).
uint64_t KeyOf(const uint8_t* bytes) {
  uint64_t k;
  std::memcpy(&k, bytes, sizeof k);
  return k;
}

size_t SlotOf(uint64_t key, size_t mask) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

size_t PackedSize(const PreparedTemplate& prepared) {
  const FingerprintTemplate& f = prepared.features;
  const EdgeTable& t = prepared.edges;
  return kTemplateSize + sizeof f.quality + sizeof f.fingerType + sizeof f.areaBlocks + sizeof f.coarseMask +
         sizeof f.orientation + sizeof f.period + 2 + 1 + f.minutiae.size() * sizeof(Minutia) +
         t.first.size() * sizeof(uint16_t) + t.edges.size() * 5;
}

std::vector<uint8_t> PackPrepared(const uint8_t* bytes, const PreparedTemplate& prepared) {
  std::vector<uint8_t> out;
  out.reserve(PackedSize(prepared));
  PackPreparedInto(bytes, prepared, out);
  return out;
}

void PackPreparedInto(const uint8_t* bytes, const PreparedTemplate& prepared, std::vector<uint8_t>& out) {
  const FingerprintTemplate& f = prepared.features;
  const EdgeTable& t = prepared.edges;
  out.clear();
  Writer w(out);
  w.Bytes(bytes, kTemplateSize);
  w.Value(f.quality);
  w.Value(f.fingerType);
  w.Value(f.areaBlocks);
  w.Value(f.coarseMask);
  w.Value(f.orientation);
  w.Value(f.period);
  // The frame and the impressions: a merged template's are not a single impression's, and an
  // entry unpacked into a template another one was unpacked into must not keep that one's.
  w.Value(static_cast<uint8_t>(f.wideFrame ? 1 : 0));
  w.Value(f.impressions);
  w.Value(static_cast<uint8_t>(f.minutiae.size()));
  w.Bytes(f.minutiae.data(), f.minutiae.size() * sizeof(Minutia));
  w.Bytes(t.first.data(), t.first.size() * sizeof(uint16_t));
  // Edges as five bytes each; the start minutia is implied by `first`, and no edge is longer than
  // 255 px (the edge table's own limit).
  for (const Edge& e : t.edges) {
    const uint8_t b[5] = {static_cast<uint8_t>(e.length), e.fromAngle, e.toAngle, e.to, e.lengthTolerance};
    w.Bytes(b, sizeof b);
  }
}

void UnpackPrepared(const uint8_t* packed, PreparedTemplate& out) {
  Reader r(packed);
  FingerprintTemplate& f = out.features;
  uint8_t bytes[kTemplateSize];
  r.Bytes(bytes, kTemplateSize);
  f.signature = ReadSignature(bytes);
  f.quality = r.Value<uint8_t>();
  f.fingerType = r.Value<uint8_t>();
  f.areaBlocks = r.Value<uint16_t>();
  f.coarseMask = r.Value<decltype(f.coarseMask)>();
  f.orientation = r.Value<decltype(f.orientation)>();
  f.period = r.Value<decltype(f.period)>();
  f.wideFrame = r.Value<uint8_t>() != 0;
  f.impressions = r.Value<uint8_t>();
  const size_t n = r.Value<uint8_t>();
  r.Into(f.minutiae, n);
  EdgeTable& t = out.edges;
  r.Into(t.first, n + 1);
  t.edges.resize(t.first[n]);
  const uint8_t* b = r.Position();
  Edge* e = t.edges.data();
  for (size_t m = 0; m < n; ++m) {
    for (size_t i = t.first[m]; i < t.first[m + 1]; ++i, ++e, b += 5) {
      e->length = b[0];
      e->fromAngle = b[1];
      e->toAngle = b[2];
      e->from = static_cast<uint8_t>(m);
      e->to = b[3];
      e->lengthTolerance = b[4];
    }
  }
  t.lanes.clear();  // the first template's lanes are never read: only the second's are
  // No index: a search's probe carries the shape table its comparisons look the edges up in.
  out.index = EdgeIndex{};
  out.indexed = false;
  out.shapes = RootShapeTable{};
  out.shaped = false;
}

PoseCandidate PoseViewOf(const uint8_t* packed, std::vector<Minutia>& minutiae,
                         std::vector<uint16_t>& first) {
  const FingerprintTemplate* f = nullptr;  // for the field sizes only
  Reader r(packed + kTemplateSize + sizeof f->quality + sizeof f->fingerType + sizeof f->areaBlocks +
           sizeof f->coarseMask + sizeof f->orientation + sizeof f->period + 2);  // + frame, impressions
  const size_t n = r.Value<uint8_t>();
  r.Into(minutiae, n);
  r.Into(first, n + 1);
  PoseCandidate c;
  c.minutiae = minutiae.data();
  c.count = static_cast<int>(n);
  c.first = first.data();
  c.edges = r.Position();
  return c;
}

size_t PreparedGallery::Cost(size_t packedSize) {
  // The packed bytes, the entry and its two table slots, and the heap's own overhead per block.
  return packedSize + sizeof(Entry) + 2 * sizeof(uint32_t) + sizeof(std::unique_ptr<Entry>) + 32;
}

void PreparedGallery::SetCapacityMegabytes(int32_t megabytes) {
  const int32_t m = megabytes >= 1 && megabytes <= kMaxMegabytes ? megabytes : kDefaultMegabytes;
  ExclusiveHold hold(lock_);
  capacity_.store(static_cast<size_t>(m) << 20, std::memory_order_relaxed);
  if (used_ > capacity_.load(std::memory_order_relaxed)) {
    entries_.clear();
    slots_.clear();
    used_ = 0;
  }
}

size_t PreparedGallery::CapacityBytes() const { return capacity_.load(std::memory_order_relaxed); }

void PreparedGallery::Clear() {
  ExclusiveHold hold(lock_);
  entries_.clear();
  entries_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
}

void PreparedGallery::Rehash() {
  size_t size = 16;
  while (size < entries_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  for (size_t e = 0; e < entries_.size(); ++e) {
    size_t s = SlotOf(KeyOf(entries_[e]->packed.data()), size - 1);
    while (slots_[s] != 0) s = (s + 1) & (size - 1);
    slots_[s] = static_cast<uint32_t>(e + 1);
  }
}

void PreparedGallery::DropStale(uint32_t stamp) {
  const auto stale = [&](const std::unique_ptr<Entry>& e) {
    return stamp - e->lastUsed.load(std::memory_order_relaxed) > kStaleSearches;
  };
  const auto kept = std::remove_if(entries_.begin(), entries_.end(), stale);
  if (kept == entries_.end()) return;
  entries_.erase(kept, entries_.end());
  used_ = 0;
  for (const auto& e : entries_) used_ += Cost(e->packed.size());
  Rehash();
}

uint32_t PreparedGallery::Begin() {
  ExclusiveHold hold(lock_);
  const uint32_t stamp = ++searches_;
  // Nearly full: make room from entries no recent search has used.
  if (used_ + pending_.load(std::memory_order_relaxed) > capacity_.load(std::memory_order_relaxed) / 10 * 9)
    DropStale(stamp);
  return stamp;
}

const uint8_t* PreparedGallery::Find(const uint8_t* bytes, uint32_t stamp) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t s = SlotOf(KeyOf(bytes), mask); slots_[s] != 0; s = (s + 1) & mask) {
    const Entry& e = *entries_[slots_[s] - 1];
    if (std::memcmp(e.packed.data(), bytes, kTemplateSize) == 0) {
      if (e.lastUsed.load(std::memory_order_relaxed) != stamp)
        e.lastUsed.store(stamp, std::memory_order_relaxed);
      return e.packed.data();
    }
  }
  return nullptr;
}

size_t PreparedGallery::Reserve(size_t size) {
  const size_t cost = Cost(size);
  const size_t capacity = capacity_.load(std::memory_order_relaxed);
  size_t pending = pending_.load(std::memory_order_relaxed);
  do {
    // used_ changes only under the exclusive lock, and the caller holds it shared.
    if (used_ + pending + cost > capacity) return 0;
  } while (!pending_.compare_exchange_weak(pending, pending + cost, std::memory_order_relaxed));
  return cost;
}

void PreparedGallery::Finish(std::vector<std::vector<uint8_t>>& added, size_t reserved, uint32_t stamp) {
  ExclusiveHold hold(lock_);
  pending_.fetch_sub(reserved, std::memory_order_relaxed);
  for (std::vector<uint8_t>& packed : added) {
    if (packed.empty() || Find(packed.data(), stamp) != nullptr) continue;  // a copy came first
    auto e = std::make_unique<Entry>();
    packed.shrink_to_fit();
    e->packed = std::move(packed);
    e->lastUsed.store(stamp, std::memory_order_relaxed);
    used_ += Cost(e->packed.size());
    entries_.push_back(std::move(e));
    if (entries_.size() * 2 > slots_.size()) {
      Rehash();
    } else {
      const size_t mask = slots_.size() - 1;
      size_t s = SlotOf(KeyOf(entries_.back()->packed.data()), mask);
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = static_cast<uint32_t>(entries_.size());
    }
  }
  added.clear();
}

PreparedGallery::Figures PreparedGallery::Measure() const {
  SharedHold hold(lock_);
  Figures f;
  f.entries = entries_.size();
  f.bytes = used_;
  return f;
}

}  // namespace vek
