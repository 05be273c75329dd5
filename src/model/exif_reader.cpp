#include "model/exif_reader.h"

#include <array>
#include <vector>

#include "core/exceptions.h"
#include "text/code_page.h"

namespace kel {

namespace {

constexpr uint16_t kTagImageDescription = 270;
constexpr uint16_t kTagDateTime = 306;
constexpr uint16_t kTagExifDirectory = 34665;
constexpr uint16_t kTagUserComment = 37510;
// How far past the first marker an APP1 segment is looked for.
constexpr int64_t kMarkerSearch = 2000;
// A directory that says it has no entries is read as this many (a writer that left the
// count out still gets its entries read up to the first tag 0).
constexpr uint32_t kZeroCountEntries = 100;

struct TEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0, Value = 0;
  std::array<uint8_t, 4> Raw{}; // the value field as stored
};

UString Ansi(const std::vector<uint8_t> &bytes) {
  return TAnsiConverter(TAnsiCodePage::System()).Convert(bytes.data(), bytes.size());
}

void TrimTrailingControls(UString &s) {
  while (!s.empty() && s.back() <= 32) s.pop_back();
}

class TExifParser {
public:
  explicit TExifParser(TStream &stream) : fStream(stream) {}

  void Parse(TExif &exif) {
    uint8_t soi[2];
    ReadAt(0, soi, 2);
    if (soi[0] != 0xFF || soi[1] != 0xD8) return;
    std::array<uint8_t, 9> header{};
    int64_t at = 2;
    ReadAt(at, header.data(), 9);
    if (header[0] == 0xFF && header[1] == 0xE0) {
      at = 20; // past a JFIF segment of the usual length
      ReadAt(at, header.data(), 9);
    }
    if (!(header[0] == 0xFF && header[1] == 0xE1)) {
      const int64_t from = at + 9;
      std::vector<uint8_t> window(kMarkerSearch);
      fStream.SetPosition(from);
      const int64_t count = fStream.Read(window.data(), kMarkerSearch);
      bool found = false;
      // A window of fewer than two bytes cannot hold a marker.
      for (int64_t i = 0; i + 2 < count; ++i)
        if (window[static_cast<size_t>(i)] == 0xFF && window[static_cast<size_t>(i) + 1] == 0xE1) {
          at = from + i;
          found = true;
          break;
        }
      if (!found) return;
      ReadAt(at, header.data(), 9);
      if (!(header[0] == 0xFF && header[1] == 0xE1)) return;
    }
    // Marker, length, "Exif" and a zero byte; the TIFF header follows the second zero.
    fBase = at + 10;
    uint8_t tiff[8];
    ReadAt(fBase, tiff, 8);
    fBigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    const uint32_t ifd0 = U32(tiff + 4);
    uint32_t count = U16At(fBase + ifd0);
    if (count == 0) count = kZeroCountEntries;
    int64_t exifDirectory = -1;
    for (uint32_t k = 0; k < count; ++k) {
      TEntry e = EntryAt(fBase + ifd0 + 2 + int64_t{12} * k);
      if (e.Tag == 0) break;
      switch (e.Tag) {
      case kTagImageDescription: exif.ImageDescription = String(e); break;
      case kTagDateTime: exif.DateTime = String(e); break;
      case kTagExifDirectory: exifDirectory = e.Value; break;
      case kTagUserComment:
        if (exif.UserComment.empty()) exif.UserComment = Comment(e);
        break;
      default: break;
      }
    }
    if (exifDirectory < 0) return;
    const int64_t dir = fBase + exifDirectory;
    const uint32_t entries = U16At(dir);
    for (uint32_t k = 0; k < entries; ++k) {
      TEntry e = EntryAt(dir + 2 + int64_t{12} * k);
      if (e.Tag == 0) break;
      if (e.Tag == kTagUserComment) exif.UserComment = Comment(e);
    }
  }

private:
  void ReadAt(int64_t position, void *buffer, int64_t count) {
    fStream.SetPosition(position);
    fStream.ReadBuffer(buffer, count);
  }
  uint16_t U16(const uint8_t *p) const {
    return fBigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(const uint8_t *p) const {
    return fBigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                      : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  }
  uint16_t U16At(int64_t position) {
    uint8_t b[2];
    ReadAt(position, b, 2);
    return U16(b);
  }
  TEntry EntryAt(int64_t position) {
    uint8_t b[12];
    ReadAt(position, b, 12);
    TEntry e;
    e.Tag = U16(b);
    e.Type = U16(b + 2);
    e.Count = U32(b + 4);
    e.Value = U32(b + 8);
    std::copy(b + 8, b + 12, e.Raw.begin());
    return e;
  }
  // The entry's bytes: up to four stand in the value field itself, longer ones at base +
  // value. Nothing for lengths beyond the limit.
  std::vector<uint8_t> Bytes(const TEntry &e, bool stopAtZero) {
    if (e.Count > TExif::kMaxExifString) return {};
    std::vector<uint8_t> bytes(e.Count);
    int64_t got;
    if (e.Count <= 4) {
      std::copy(e.Raw.begin(), e.Raw.begin() + e.Count, bytes.begin());
      got = e.Count;
    } else {
      fStream.SetPosition(fBase + e.Value);
      got = fStream.Read(bytes.data(), e.Count);
    }
    if (stopAtZero)
      for (int64_t i = 0; i < got; ++i)
        if (bytes[static_cast<size_t>(i)] == 0) {
          bytes.resize(static_cast<size_t>(i));
          return bytes;
        }
    if (got < static_cast<int64_t>(e.Count)) throw EReadError();
    return bytes;
  }
  UString String(const TEntry &e) {
    UString s = Ansi(Bytes(e, true));
    TrimTrailingControls(s);
    return s;
  }
  UString Comment(const TEntry &e) {
    std::vector<uint8_t> bytes = Bytes(e, false);
    for (uint8_t &b : bytes)
      if (b == 0) b = ' ';
    UString s = Ansi(bytes);
    if (s.size() >= 6 && s.compare(0, 5, u"ASCII") == 0) {
      s.erase(0, 5);
      const size_t first = s.find_first_not_of(u' ');
      s = first == UString::npos ? UString() : s.substr(first);
      while (!s.empty() && s.back() == u' ') s.pop_back();
    }
    TrimTrailingControls(s);
    return s;
  }

  TStream &fStream;
  bool fBigEndian = false;
  int64_t fBase = 0;
};

} // namespace

void TExif::Clear() {
  ImageDescription.clear();
  DateTime.clear();
  UserComment.clear();
}

void TExif::Read(TStream &stream) {
  Clear();
  try {
    TExifParser(stream).Parse(*this);
  } catch (const std::exception &) {
    // A damaged or short file: what was read stays.
  }
}

} // namespace kel
