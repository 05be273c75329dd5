// Glyph caches: glyph shapes by font and glyph index, as the show stores them in its
// "VectTextCache: " entries, and the process-wide font cache that holds them.
//
// The font cache is filled by the thread that loads slides and read while rendering text
// pictures; its lookups and changes are locked, and caches once added are never changed
// or freed before the cache is emptied for another show.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/stream.h"
#include "core/utf.h"
#include "vector/byte_reader.h"
#include "vector/path.h"

namespace kel {

struct TGlyphID {
  UString Key;        // "<font name>:<style words>"
  int32_t Index = 0;  // glyph index in the font
  float Size = 0;     // size (points) the glyph was outlined at
  friend bool operator==(const TGlyphID &, const TGlyphID &) = default;
};

struct TGlyphInfo {
  TGlyphID ID;
  int32_t A = 0;         // space before the ink
  int32_t B = 0;         // ink width
  int32_t C = 0;         // space after the ink
  int32_t Reserved1 = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Reserved2 = 0;
  int32_t X = 0;         // origin on its line
  // A + B + C; a cache read from a show may hold any values, so the sum is kept in range.
  int32_t Advance() const {
    const int64_t sum = int64_t{A} + B + C;
    return static_cast<int32_t>(sum < INT32_MIN ? INT32_MIN : sum > INT32_MAX ? INT32_MAX : sum);
  }
  friend bool operator==(const TGlyphInfo &, const TGlyphInfo &) = default;
};

struct TGlyphData {
  TGlyphInfo Info;
  TPath Path;
  friend bool operator==(const TGlyphData &, const TGlyphData &) = default;
};

// Opens a show entry by name; nullptr when the show has none. Filled in by the show layer.
using TEntryOpener = std::function<std::unique_ptr<TStream>(UStringView name)>;

// Entries larger than this are not glyph caches of any real show and are refused unread.
inline constexpr int64_t kMaxGlyphEntryBytes = int64_t{64} << 20;

inline constexpr char16_t kGlyphEntryPrefix[] = u"VectTextCache: ";

class TGlyphCache {
public:
  explicit TGlyphCache(UString key) : fKey(std::move(key)) {}

  const UString &Key() const { return fKey; }
  size_t Count() const { return fGlyphs.size(); }
  const TGlyphData &Glyph(size_t i) const { return fGlyphs[i]; }
  // nullptr when the index is not cached.
  const TGlyphData *Find(int32_t index) const;
  // Replaces a glyph of the same index.
  void Add(TGlyphData glyph);

  // Reads a glyph entry. nullptr when it is damaged: counts beyond the bytes left, a key
  // other than `expectedKey`, a point kind the format does not know.
  static std::unique_ptr<TGlyphCache> Read(TStream &stream, UStringView expectedKey);
  static std::unique_ptr<TGlyphCache> Read(const uint8_t *data, size_t size, UStringView expectedKey);
  // Writes the entry in the same format, glyphs in the order they were added.
  void Write(TStream &stream) const;
  std::vector<uint8_t> Serialize() const;

private:
  UString fKey;
  std::vector<TGlyphData> fGlyphs;
  std::unordered_map<int32_t, size_t> fByIndex;
};

UString GlyphEntryName(UStringView key);

class TFontCache {
public:
  // The process-wide cache.
  static TFontCache &Instance();

  // nullptr when there is no cache for the key.
  const TGlyphCache *Find(UStringView key) const;
  // The cache of the key, created empty when missing (for the system outliner to fill).
  TGlyphCache &Obtain(UStringView key);
  // Adds a glyph to the cache of its key.
  void AddGlyph(const TGlyphData &glyph);
  // Takes a cache over; one already there for the key stays and the new one is dropped.
  const TGlyphCache *Add(std::unique_ptr<TGlyphCache> cache);

  // When there is no cache for the key, reads the glyph entry for it through `opener`; a
  // missing or damaged entry leaves the key without a cache (and it is asked again later).
  void EnsureGlyphCache(UStringView key, const TEntryOpener &opener);

  // A different identity than the current one empties the cache.
  void SetShowIdentity(UStringView identity);
  const UString &ShowIdentity() const { return fIdentity; }
  void Clear();
  size_t Count() const;

private:
  mutable std::mutex fLock;
  std::map<UString, std::unique_ptr<TGlyphCache>, std::less<>> fCaches;
  UString fIdentity;
};

// The identity text of an "ExeGUID" entry: int32 count, then that many UTF-16 units. Empty
// when the entry is damaged.
UString ReadShowIdentity(TStream &stream);

} // namespace kel
