/*
 * Loads, stores and shares glyph shapes per font key. ReadEntryBytes pulls a whole stream entry
 * under a size cap. TGlyphCache::Read parses that entry into glyphs looked up by glyph index, and
 * Serialize writes the same layout back. TFontCache keeps one TGlyphCache per key in a locked map,
 * and EnsureGlyphCache fills a missing key from its named entry. SetShowIdentity and Clear drop
 * every cache at once.
 */
#include "vector/glyph_cache.h"

#include "core/log.h"

namespace kel {

// Reads from the current position to the end into out. A negative or over-cap remainder, or any
// std::exception from the stream, returns false with out empty; an empty remainder returns true
// with an empty vector.
bool ReadEntryBytes(TStream &stream, int64_t cap, std::vector<uint8_t> &out) {
  out.clear();
  try {
    int64_t size = stream.Size() - stream.Position();
    if (size < 0 || size > cap) return false;
    out.resize(static_cast<size_t>(size));
    stream.ReadBuffer(out.data(), size);
    return true;
  } catch (const std::exception &) {
    out.clear();
    return false;
  }
}

namespace {

// Smallest stored glyph: index, A, B, C, ascent, descent, size, point count.
constexpr size_t kMinGlyphBytes = 2 + 5 * 4 + 4 + 4;
constexpr size_t kPointBytes = 12;

// Rejecting unknown kinds here keeps them away from AddPathToSink, which raises "Unknown Path
// Command" for them.
bool KnownKind(int32_t kind) {
  return kind == kPathMove || kind == kPathLine || kind == kPathQuadratic || kind == kPathCubic ||
         kind == kPathBreak;
}

} // namespace

const TGlyphData *TGlyphCache::Find(int32_t index) const {
  auto it = fByIndex.find(index);
  // The pointer points into fGlyphs, so an Add that appends can move what it points at; use it
  // before the next Add.
  return it == fByIndex.end() ? nullptr : &fGlyphs[it->second];
}

// An index already present is overwritten in place, so the glyph keeps the write position of its
// first add.
void TGlyphCache::Add(TGlyphData glyph) {
  auto it = fByIndex.find(glyph.Info.ID.Index);
  if (it != fByIndex.end()) {
    fGlyphs[it->second] = std::move(glyph);
    return;
  }
  fByIndex.emplace(glyph.Info.ID.Index, fGlyphs.size());
  fGlyphs.push_back(std::move(glyph));
}

std::unique_ptr<TGlyphCache> TGlyphCache::Read(TStream &stream, UStringView expectedKey) {
  std::vector<uint8_t> bytes;
  if (!ReadEntryBytes(stream, kMaxGlyphEntryBytes, bytes)) return nullptr;
  return Read(bytes.data(), bytes.size(), expectedKey);
}

std::unique_ptr<TGlyphCache> TGlyphCache::Read(const uint8_t *data, size_t size, UStringView expectedKey) {
  TByteReader r(data, size);
  int32_t n = r.Int32();
  UString key = r.String();
  // Every glyph takes at least kMinGlyphBytes (30), so a count needing more than the bytes left is
  // refused before anything is allocated: n = 1000 needs 30 000 bytes after the key.
  if (r.Failed() || n < 0 || static_cast<uint64_t>(n) * kMinGlyphBytes > r.Left()) return nullptr;
  if (key != expectedKey) return nullptr;
  auto cache = std::make_unique<TGlyphCache>(key);
  for (int32_t i = 0; i < n; ++i) {
    TGlyphData g;
    // Each glyph takes the entry's key; Reserved1, Reserved2 and X are not stored and stay zero.
    g.Info.ID.Key = key;
    g.Info.ID.Index = r.UInt16();
    g.Info.A = r.Int32();
    g.Info.B = r.Int32();
    g.Info.C = r.Int32();
    g.Info.Ascent = r.Int32();
    g.Info.Descent = r.Int32();
    g.Info.ID.Size = r.Single();
    int32_t p = r.Count(kPointBytes);
    if (r.Failed()) return nullptr;
    g.Path.Points.resize(static_cast<size_t>(p));
    for (auto &pt : g.Path.Points) {
      pt.X = r.Single();
      pt.Y = r.Single();
      pt.Kind = r.Int32();
      if (!KnownKind(pt.Kind)) return nullptr;
    }
    if (r.Failed()) return nullptr;
    cache->Add(std::move(g));
  }
  return cache;
}

// Layout: int32 glyph count, the key, then per glyph a uint16 index, A, B, C, Ascent and Descent
// as int32, the size as single, an int32 point count and 12-byte points.
std::vector<uint8_t> TGlyphCache::Serialize() const {
  TByteWriter w;
  w.Int32(static_cast<int32_t>(fGlyphs.size()));
  w.String(fKey);
  for (const auto &g : fGlyphs) {
    w.UInt16(static_cast<uint16_t>(g.Info.ID.Index));
    w.Int32(g.Info.A);
    w.Int32(g.Info.B);
    w.Int32(g.Info.C);
    w.Int32(g.Info.Ascent);
    w.Int32(g.Info.Descent);
    w.Single(g.Info.ID.Size);
    w.Int32(g.Path.Count());
    for (const auto &pt : g.Path.Points) {
      w.Single(pt.X);
      w.Single(pt.Y);
      w.Int32(pt.Kind);
    }
  }
  return std::move(w.Bytes());
}

void TGlyphCache::Write(TStream &stream) const {
  auto bytes = Serialize();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

UString GlyphEntryName(UStringView key) { return UString(kGlyphEntryPrefix) + UString(key); }

TFontCache &TFontCache::Instance() {
  static TFontCache cache;
  return cache;
}

const TGlyphCache *TFontCache::Find(UStringView key) const {
  std::lock_guard lock(fLock);
  auto it = fCaches.find(key);
  return it == fCaches.end() ? nullptr : it->second.get();
}

TGlyphCache &TFontCache::Obtain(UStringView key) {
  std::lock_guard lock(fLock);
  auto it = fCaches.find(key);
  if (it == fCaches.end())
    it = fCaches.emplace(UString(key), std::make_unique<TGlyphCache>(UString(key))).first;
  return *it->second;
}

void TFontCache::AddGlyph(const TGlyphData &glyph) {
  // Obtain takes and releases the lock itself; the add locks again because std::mutex is not
  // recursive.
  TGlyphCache &cache = Obtain(glyph.Info.ID.Key);
  std::lock_guard lock(fLock);
  cache.Add(glyph);
}

const TGlyphCache *TFontCache::Add(std::unique_ptr<TGlyphCache> cache) {
  std::lock_guard lock(fLock);
  auto it = fCaches.find(UStringView(cache->Key()));
  if (it != fCaches.end()) return it->second.get();
  UString key = cache->Key();
  return fCaches.emplace(std::move(key), std::move(cache)).first->second.get();
}

void TFontCache::EnsureGlyphCache(UStringView key, const TEntryOpener &opener) {
  if (Find(key) || !opener) return;
  std::unique_ptr<TStream> stream;
  try {
    stream = opener(GlyphEntryName(key));
  } catch (const std::exception &) {
    stream.reset();
  }
  if (!stream) return;
  // The read runs without the lock, so a cache another thread adds for the key meanwhile is kept
  // by Add and this one is dropped.
  auto cache = TGlyphCache::Read(*stream, key);
  if (!cache) {
    KelLog("VectorText: damaged glyph cache ", UString(key));
    return;
  }
  Add(std::move(cache));
}

void TFontCache::SetShowIdentity(UStringView identity) {
  std::lock_guard lock(fLock);
  if (identity == fIdentity) return;
  fIdentity = UString(identity);
  fCaches.clear();
}

void TFontCache::Clear() {
  std::lock_guard lock(fLock);
  fCaches.clear();
}

size_t TFontCache::Count() const {
  std::lock_guard lock(fLock);
  return fCaches.size();
}

UString ReadShowIdentity(TStream &stream) {
  std::vector<uint8_t> bytes;
  // Identity entries are capped at 1 MiB; Count is given two bytes per UTF-16 unit.
  if (!ReadEntryBytes(stream, int64_t{1} << 20, bytes)) return {};
  TByteReader r(bytes.data(), bytes.size());
  int32_t n = r.Count(2);
  UString s(static_cast<size_t>(n), u'\0');
  for (auto &c : s) c = static_cast<char16_t>(r.UInt16());
  return r.Failed() ? UString() : s;
}

} // namespace kel
