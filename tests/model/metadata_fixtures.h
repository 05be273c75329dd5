// Pictures with EXIF and IPTC metadata, written byte by byte by the tests: an APP1 "Exif"
// segment (TIFF header, IFD0, an Exif directory) and an APP13 "Photoshop 3.0" segment with
// an IPTC resource, put into a JPEG after its first segment.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kel::test {

using TMetaBytes = std::vector<uint8_t>;

struct TExifEntry {
  uint16_t tag = 0, type = 2; // 2: ASCII, 7: undefined, 4: long
  std::string bytes;          // the value's bytes (count = size), or the long value itself
  uint32_t longValue = 0;     // type 4: the value field
  bool countOverride = false;
  uint32_t count = 0; // with countOverride: the count written, whatever the bytes
};

struct TExifLayout {
  bool bigEndian = false;
  std::vector<TExifEntry> ifd0;
  std::vector<TExifEntry> exifDir; // written after IFD0, linked by tag 34665 when not empty
  bool zeroIfd0Count = false;      // writes 0 as IFD0's entry count (ends it with tag 0)
};

class TByteWriter {
public:
  explicit TByteWriter(bool big) : fBig(big) {}
  void U8(uint8_t v) { fOut.push_back(v); }
  void U16(uint16_t v) {
    if (fBig) U8(static_cast<uint8_t>(v >> 8)), U8(static_cast<uint8_t>(v));
    else U8(static_cast<uint8_t>(v)), U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    if (fBig) U16(static_cast<uint16_t>(v >> 16)), U16(static_cast<uint16_t>(v));
    else U16(static_cast<uint16_t>(v)), U16(static_cast<uint16_t>(v >> 16));
  }
  void Bytes(const std::string &s) { fOut.insert(fOut.end(), s.begin(), s.end()); }
  void Put32At(size_t at, uint32_t v) {
    TByteWriter w(fBig);
    w.U32(v);
    std::copy(w.fOut.begin(), w.fOut.end(), fOut.begin() + static_cast<std::ptrdiff_t>(at));
  }
  size_t Size() const { return fOut.size(); }
  TMetaBytes fOut;

private:
  bool fBig;
};

// The TIFF structure (offsets from its first byte).
inline TMetaBytes ExifTiff(const TExifLayout &layout) {
  TByteWriter w(layout.bigEndian);
  w.Bytes(layout.bigEndian ? "MM" : "II");
  w.U16(42);
  w.U32(8);
  std::vector<TExifEntry> ifd0 = layout.ifd0;
  if (!layout.exifDir.empty()) ifd0.push_back({34665, 4, {}, 0});
  std::vector<std::pair<size_t, const TExifEntry *>> pending; // value field position → entry
  auto directory = [&](const std::vector<TExifEntry> &entries, bool zeroCount) {
    w.U16(zeroCount ? 0 : static_cast<uint16_t>(entries.size()));
    for (const TExifEntry &e : entries) {
      w.U16(e.tag);
      w.U16(e.type);
      w.U32(e.countOverride ? e.count : static_cast<uint32_t>(e.type == 4 ? 1 : e.bytes.size()));
      const size_t at = w.Size();
      if (e.type == 4) {
        w.U32(e.longValue);
      } else if (e.bytes.size() <= 4) {
        std::string inline4 = e.bytes;
        inline4.resize(4, '\0');
        w.Bytes(inline4);
      } else {
        w.U32(0);
        pending.emplace_back(at, &e);
      }
    }
    w.U16(0), w.U16(0), w.U16(0), w.U16(0), w.U16(0), w.U16(0); // a tag-0 entry ends it
    w.U32(0);
  };
  directory(ifd0, layout.zeroIfd0Count);
  size_t exifAt = 0;
  if (!layout.exifDir.empty()) {
    exifAt = w.Size();
    directory(layout.exifDir, false);
  }
  for (auto [at, e] : pending) {
    w.Put32At(at, static_cast<uint32_t>(w.Size()));
    w.Bytes(e->bytes);
  }
  if (!layout.exifDir.empty()) {
    // IFD0's link entry is its last one: its value field holds the directory's offset.
    const size_t linkValue = 8 + 2 + 12 * (ifd0.size() - 1) + 8;
    w.Put32At(linkValue, static_cast<uint32_t>(exifAt));
  }
  return w.fOut;
}

inline TMetaBytes Segment(uint8_t marker, const TMetaBytes &payload) {
  TMetaBytes s{0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8), static_cast<uint8_t>(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

inline TMetaBytes ExifSegment(const TExifLayout &layout) {
  TMetaBytes payload{'E', 'x', 'i', 'f', 0, 0};
  TMetaBytes tiff = ExifTiff(layout);
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return Segment(0xE1, payload);
}

// IPTC datasets of record 2 (number, value) inside a Photoshop image resource block.
inline TMetaBytes IptcSegment(const std::vector<std::pair<int, std::string>> &datasets) {
  TMetaBytes iptc{0x1C, 1, 90, 0, 3, 0x1B, 0x25, 0x47}; // 1:90 coded character set: UTF-8
  for (auto &[number, value] : datasets) {
    iptc.insert(iptc.end(), {0x1C, 2, static_cast<uint8_t>(number), static_cast<uint8_t>(value.size() >> 8),
                             static_cast<uint8_t>(value.size())});
    iptc.insert(iptc.end(), value.begin(), value.end());
  }
  std::string head = "Photoshop 3.0";
  TMetaBytes payload(head.begin(), head.end());
  payload.push_back(0);
  payload.insert(payload.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0}); // resource 0x0404, empty name
  const uint32_t size = static_cast<uint32_t>(iptc.size());
  payload.insert(payload.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                 static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  payload.insert(payload.end(), iptc.begin(), iptc.end());
  if (iptc.size() % 2) payload.push_back(0);
  return Segment(0xED, payload);
}

// A JPEG with segments put after its first one (JFIF's, when the encoder wrote one).
inline TMetaBytes WithSegments(const TMetaBytes &jpeg, const std::vector<TMetaBytes> &segments) {
  size_t at = 2;
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (size_t{jpeg[4]} << 8 | jpeg[5]);
  TMetaBytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  for (const TMetaBytes &s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

// A JPEG-looking file that is only markers (no picture data): enough for the metadata
// readers.
inline TMetaBytes BareJpeg(const std::vector<TMetaBytes> &segments) {
  TMetaBytes jfif{0xFF, 0xD8};
  TMetaBytes app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  jfif.insert(jfif.end(), app0.begin(), app0.end());
  for (const TMetaBytes &s : segments) jfif.insert(jfif.end(), s.begin(), s.end());
  jfif.insert(jfif.end(), {0xFF, 0xD9});
  return jfif;
}

} // namespace kel::test
