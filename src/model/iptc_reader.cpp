/*
 * Reads the IPTC application record of a picture through libexiv2. IptcCarrier copies into memory
 * only what the library needs: a PNG whole, or a JPEG's marker segments ending in an end marker.
 * TIPTCData::Read hands that copy to the library and groups the record-2 values by dataset in file
 * order. Value, FirstValue and Values then answer from that map. Every exception from the stream
 * or the library is caught, so a bad file yields no fields.
 */
#include "model/iptc_reader.h"

#include <mutex>

#include <exiv2/exiv2.hpp>

#include "text/code_page.h"

namespace kel {

namespace {

constexpr int kApplicationRecord = 2;

// Bytes that UTF8ToUTF16 rejects are decoded in the system code page instead.
UString Decode(const std::string &bytes) {
  try {
    return UTF8ToUTF16(bytes);
  } catch (const std::exception &) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    return TAnsiConverter(TAnsiCodePage::System()).Convert(p, bytes.size());
  }
}

void QuietLibrary() {
  // The log level is set once per process, whichever thread reads first.
  static std::once_flag once;
  // The library would write its warnings about damaged files to standard error.
  std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// Grows out to at + count and reads into the new tail. Returns false on a short read.
bool ReadExactly(TStream &s, std::vector<uint8_t> &out, size_t at, int64_t count) {
  out.resize(at + static_cast<size_t>(count));
  return s.Read(out.data() + at, count) == count;
}

} // namespace

std::vector<uint8_t> IptcCarrier(TStream &stream) {
  std::vector<uint8_t> out;
  try {
    stream.SetPosition(0);
    if (!ReadExactly(stream, out, 0, 8)) return {};
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::equal(out.begin(), out.end(), kPng)) {
      const int64_t size = stream.Size();
      if (size > TIPTCData::kMaxMetadataBytes) return {};
      stream.SetPosition(0);
      if (!ReadExactly(stream, out, 0, size)) return {};
      return out;
    }
    if (out[0] != 0xFF || out[1] != 0xD8) return {};
    // Segments up to the start of the picture data (or the end marker).
    out.resize(2);
    stream.SetPosition(2);
    while (static_cast<int64_t>(out.size()) < TIPTCData::kMaxMetadataBytes) {
      const size_t at = out.size();
      if (!ReadExactly(stream, out, at, 2) || out[at] != 0xFF) return {};
      const uint8_t marker = out[at + 1];
      if (marker == 0xDA || marker == 0xD9) break;
      // Drops both bytes and steps back one, so the second 0xFF starts the next marker.
      if (marker == 0xFF) { // fill byte: the marker follows
        out.resize(at);
        stream.Seek(-1, TSeekOrigin::Current);
        continue;
      }
      // Restart markers and 0x01 stand alone: their two bytes stay, with no length.
      if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue; // no length
      if (!ReadExactly(stream, out, at + 2, 2)) return {};
      // The big-endian length counts its own two bytes, so the payload is length − 2.
      const int64_t length = (int64_t{out[at + 2]} << 8) | out[at + 3];
      if (length < 2) return {};
      if (!ReadExactly(stream, out, at + 4, length - 2)) return {};
    }
    // Replaces the just-copied start-of-scan or end marker with FF D9, so the copy ends as a JPEG
    // right after its metadata.
    out.resize(out.size() - 2);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
  } catch (const std::exception &) {
    return {};
  }
}

void TIPTCData::Read(TStream &stream) {
  Clear();
  std::vector<uint8_t> bytes = IptcCarrier(stream);
  if (bytes.empty()) return;
  QuietLibrary();
  try {
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    if (!image.get()) return;
    image->readMetadata();
    const Exiv2::IptcData &iptc = image->iptcData();
    for (auto it = iptc.begin(); it != iptc.end(); ++it)
      if (it->record() == kApplicationRecord) fDatasets[it->tag()].push_back(Decode(it->toString()));
  } catch (...) {
    // The library reports damaged files with its own exceptions: no fields.
    fDatasets.clear();
  }
}

const std::vector<UString> *TIPTCData::Values(int dataset) const {
  auto it = fDatasets.find(dataset);
  // Null, not an empty list, when the dataset is absent.
  return it == fDatasets.end() ? nullptr : &it->second;
}

UString TIPTCData::Value(int dataset) const {
  const auto *v = Values(dataset);
  return v && !v->empty() ? v->front() : UString();
}

UString TIPTCData::FirstValue(int dataset) const {
  UString s = Value(dataset);
  const size_t first = s.find_first_not_of(u' ');
  // Only spaces are trimmed. An all-space value gives an empty string.
  if (first == UString::npos) return {};
  const size_t last = s.find_last_not_of(u' ');
  return s.substr(first, last - first + 1);
}

} // namespace kel
