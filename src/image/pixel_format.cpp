/*
 * Parses pixel-format names into channel lists and hands out converters between formats from a
 * process-wide registry. In a name such as "A8R8G8B8" each letter gets the number after it as its
 * width in bits; the list is stored reversed, lowest bits first, so the last letter is byte 0. The
 * registry creates formats and converters once, on request, under one mutex, and keeps them until
 * the process ends, so the pointers it returns stay valid. It starts with per-pixel loops for
 * common pairs. Any other pair gets a plain copy for identical formats, a bit-field converter when
 * either side has a channel that is not a multiple of 8 bits, and a byte-picking converter
 * otherwise.
 */
#include "image/pixel_format.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/exceptions.h"

namespace kel {

namespace {

// Maps upper- and lowercase letters to the same code, so "A8r8g8b8" has the same layout as
// "A8R8G8B8": it differs only in its name, which keys its own converters.
uint8_t ChannelCode(char c) {
  switch (c) {
  case 'A': case 'a': case 'Y': case 'y': return 4;
  case 'R': case 'r': return 1;
  case 'G': case 'g': return 2;
  case 'B': case 'b': return 3;
  default: return 0; // X
  }
}

// X is a channel letter with code 0: it takes bits, but no converter looks for it.
bool IsChannelLetter(char c) {
  switch (c) {
  case 'A': case 'a': case 'Y': case 'y': case 'R': case 'r':
  case 'G': case 'g': case 'B': case 'b': case 'X': case 'x': return true;
  default: return false;
  }
}

// Byte offset and bit position of the first channel with `code`, or -1.
int FindChannel(const TCommonPixelFormat &f, uint8_t code, int *bitPos = nullptr, int *width = nullptr) {
  // The return value is the channel's index; pos sums the widths of the channels below it, e.g. R
  // in "R8G8B8" gives bit 16.
  int pos = 0;
  for (int i = 0; i < f.ChannelCount(); ++i) {
    const TConvertChannel &c = f.Channels()[i];
    if (c.Code == code) {
      if (bitPos) *bitPos = pos;
      if (width) *width = c.Width;
      return i;
    }
    pos += c.Width;
  }
  return -1;
}

// ---- The special converters ----

// The loop all of them share: `count` pixels, each `SrcBytes` wide in the source and
// `DstBytes` in the destination, each converted by `TStep::Pixel(d, s)`. The step is
// inlined into the loop, so each converter compiles to its own tight loop.
template <int DstBytes, int SrcBytes, class TStep> class TPixelLoop : public TPixelConverter {
public:
  using TPixelConverter::TPixelConverter;
  // Steps both pointers by the fixed pixel sizes; count 0 writes nothing.
  void Convert(void *dst, const void *src, int64_t count) const override {
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    for (int64_t i = 0; i < count; ++i, d += DstBytes, s += SrcBytes) TStep::Pixel(d, s);
  }
};

// Adds an opaque alpha byte after the three colour bytes.
struct TRGBToRGBAStep {
  static void Pixel(uint8_t *d, const uint8_t *s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
};
using TRGBToRGBA = TPixelLoop<4, 3, TRGBToRGBAStep>;

struct TRGBAToRGBStep {
  static void Pixel(uint8_t *d, const uint8_t *s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};
using TRGBAToRGB = TPixelLoop<3, 4, TRGBAToRGBStep>;

struct TR5G6B5ToBGR8Step {
  static void Pixel(uint8_t *d, const uint8_t *s) {
    // Little-endian 16-bit pixel: blue in bits 0–4, green 5–10, red 11–15.
    unsigned v = s[0] | (s[1] << 8);
    // Widened by multiplying, so 0xFFFF gives 248, 252, 248 rather than 255.
    d[0] = static_cast<uint8_t>((v & 31) * 8);
    d[1] = static_cast<uint8_t>(((v >> 5) & 63) * 4);
    d[2] = static_cast<uint8_t>((v >> 11) * 8);
  }
};
using TR5G6B5ToBGR8 = TPixelLoop<3, 2, TR5G6B5ToBGR8Step>;

struct TX1R5G5B5ToBGR8Step {
  static void Pixel(uint8_t *d, const uint8_t *s) {
    // Bit 15 is ignored; each 5-bit field is multiplied by 8.
    unsigned v = s[0] | (s[1] << 8);
    d[0] = static_cast<uint8_t>((v & 31) * 8);
    d[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
    d[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
  }
};
using TX1R5G5B5ToBGR8 = TPixelLoop<3, 2, TX1R5G5B5ToBGR8Step>;

struct TBGRAToPremulBGRAStep {
  static void Pixel(uint8_t *d, const uint8_t *s) {
    unsigned a = s[3];
    // Fully transparent pixels become all zero; opaque ones are copied unchanged, with memmove
    // allowing the same buffer.
    if (a == 0) {
      std::memset(d, 0, 4);
    } else if (a == 255) {
      std::memmove(d, s, 4);
    } else {
      // e.g. colour 200 with alpha 128 gives (200 × 128) >> 8 = 100.
      d[0] = static_cast<uint8_t>((s[0] * a) >> 8);
      d[1] = static_cast<uint8_t>((s[1] * a) >> 8);
      d[2] = static_cast<uint8_t>((s[2] * a) >> 8);
      d[3] = static_cast<uint8_t>(a);
    }
  }
};
using TBGRAToPremulBGRA = TPixelLoop<4, 4, TBGRAToPremulBGRAStep>;

// Copies the one source byte into all three colour bytes.
struct TAYToRGBStep {
  static void Pixel(uint8_t *d, const uint8_t *s) { d[0] = d[1] = d[2] = s[0]; }
};
using TAYtoRGBConvertor = TPixelLoop<3, 1, TAYToRGBStep>;

// ---- The registry ----

class TRegistry {
public:
  static TRegistry &Instance() {
    static TRegistry *registry = new TRegistry; // lives until the process ends
    return *registry;
  }

  const TCommonPixelFormat *Format(std::string_view name) {
    std::lock_guard lock(fLock);
    return FormatLocked(name);
  }

  // Converters are keyed "src->dst" by name and made on first request, so later calls return the
  // same object.
  const TPixelConverter *Converter(const TCommonPixelFormat *dst, const TCommonPixelFormat *src) {
    KEL_ASSERT(dst && src);
    std::string key = src->Name() + "->" + dst->Name();
    std::lock_guard lock(fLock);
    auto it = fConverters.find(key);
    if (it != fConverters.end()) return it->second.get();
    std::unique_ptr<TPixelConverter> c;
    // Identical pointers mean the same format, since FormatLocked makes one object per name.
    if (dst == src)
      c = std::make_unique<TDirectConvertor>(dst, src);
    else if (dst->BitPacked() || src->BitPacked())
      c = std::make_unique<TBitConvertor>(dst, src);
    else
      c = std::make_unique<TByteConvertor>(dst, src);
    const TPixelConverter *result = c.get();
    fConverters.emplace(std::move(key), std::move(c));
    return result;
  }

  void Register(const TCommonPixelFormat *dst, const TCommonPixelFormat *src,
                std::unique_ptr<TPixelConverter> converter) {
    std::lock_guard lock(fLock);
    RegisterLocked(dst, src, std::move(converter));
  }

private:
  // The lock is taken because FormatLocked and RegisterLocked expect it held.
  TRegistry() {
    std::lock_guard lock(fLock);
    for (const char *name : {"Y8", "A8", "R8G8B8", "A8R8G8B8", "B8G8R8", "A8B8G8R8", "B5G6R5",
                             "B5G5R5X1", "X8B8G8R8", "A8r8g8b8", "A8b8g8r8"})
      FormatLocked(name);
    // Arguments run source first, then destination, while RegisterLocked takes the destination
    // first.
    auto reg = [this](const char *src, const char *dst, auto make) {
      const TCommonPixelFormat *s = FormatLocked(src), *d = FormatLocked(dst);
      RegisterLocked(d, s, make(d, s));
    };
    auto rgbToRgba = [](auto d, auto s) { return std::make_unique<TRGBToRGBA>(d, s); };
    reg("B8G8R8", "A8B8G8R8", rgbToRgba);
    reg("R8G8B8", "A8R8G8B8", rgbToRgba);
    reg("R8G8B8", "A8r8g8b8", rgbToRgba);
    reg("B8G8R8", "A8b8g8r8", rgbToRgba);
    auto rgbaToRgb = [](auto d, auto s) { return std::make_unique<TRGBAToRGB>(d, s); };
    reg("A8B8G8R8", "B8G8R8", rgbaToRgb);
    reg("A8R8G8B8", "R8G8B8", rgbaToRgb);
    reg("R5G6B5", "R8G8B8", [](auto d, auto s) { return std::make_unique<TR5G6B5ToBGR8>(d, s); });
    reg("X1R5G5B5", "R8G8B8", [](auto d, auto s) { return std::make_unique<TX1R5G5B5ToBGR8>(d, s); });
    auto premul = [](auto d, auto s) { return std::make_unique<TBGRAToPremulBGRA>(d, s); };
    // Sources with the lowercase names are the ones premultiplied into the uppercase formats.
    reg("A8R8G8B8", "A8r8g8b8", premul);
    reg("A8B8G8R8", "A8b8g8r8", premul);
    auto ay = [](auto d, auto s) { return std::make_unique<TAYtoRGBConvertor>(d, s); };
    reg("A8", "B8G8R8", ay);
    reg("A8", "R8G8B8", ay);
    reg("Y8", "B8G8R8", ay);
    reg("Y8", "R8G8B8", ay);
    // The A8/Y8 converters towards the 16-bit formats are left to the generic rule: the
    // three-byte writer would overrun a 2-byte pixel.
  }

  // Never removes entries, so the pointers it returns stay valid; unknown names are parsed and
  // added.
  const TCommonPixelFormat *FormatLocked(std::string_view name) {
    std::string key(name);
    auto it = fFormats.find(key);
    if (it != fFormats.end()) return it->second.get();
    auto f = std::make_unique<TCommonPixelFormat>(key);
    const TCommonPixelFormat *result = f.get();
    fFormats.emplace(std::move(key), std::move(f));
    return result;
  }

  void RegisterLocked(const TCommonPixelFormat *dst, const TCommonPixelFormat *src,
                      std::unique_ptr<TPixelConverter> converter) {
    // Registering again for the same pair replaces the converter that Converter would return.
    KEL_ASSERT(dst && src && converter);
    std::string key = src->Name() + "->" + dst->Name();
    auto &slot = fConverters[key];
    // A replaced converter may still be in use by another thread's running conversion:
    // keep it alive until the process ends.
    if (slot) fRetired.push_back(std::move(slot));
    slot = std::move(converter);
  }

  std::mutex fLock;
  std::unordered_map<std::string, std::unique_ptr<TCommonPixelFormat>> fFormats;
  std::unordered_map<std::string, std::unique_ptr<TPixelConverter>> fConverters;
  std::vector<std::unique_ptr<TPixelConverter>> fRetired;
};

} // namespace

// Letters open a channel, digits set the width of the last one, and other characters are skipped.
TCommonPixelFormat::TCommonPixelFormat(std::string name) : fName(std::move(name)) {
  TConvertFormat channels;
  bool open = false;
  for (size_t i = 0; i < fName.size();) {
    char c = fName[i];
    if (IsChannelLetter(c)) {
      channels.push_back({ChannelCode(c), 0});
      open = true;
      ++i;
    } else if (c >= '0' && c <= '9') {
      int32_t width = 0;
      while (i < fName.size() && fName[i] >= '0' && fName[i] <= '9') {
        // Stops growing once the width reaches 1000, e.g. the digits 99999 give 9999.
        if (width < 1000) width = width * 10 + (fName[i] - '0');
        ++i;
      }
      // Digits before any letter are ignored.
      if (open) channels.back().Width = width;
    } else {
      ++i;
    }
  }
  // Reversed, so the name's last letter gets the lowest bits, e.g. "B5G6R5" gives R in bits 0–4, G
  // in 5–10 and B in 11–15.
  fChannels.assign(channels.rbegin(), channels.rend());
  bool hasColor = false;
  for (const TConvertChannel &c : fChannels) {
    fTotalBits += c.Width;
    if (c.Width % 8 != 0) fBitPacked = true;
    if (c.Code == 4) fHasAlpha = true;
    if (c.Code >= 1 && c.Code <= 3) hasColor = true;
  }
  // Rounds up, e.g. 24 bits give 3 bytes and 15 bits give 2; a name with no widths gives 1.
  fBytesPerPixel = (fTotalBits - 1) / 8 + 1;
  // A format with no R, G or B counts as alpha only, even "Y8".
  fColorModel = !hasColor ? kColorModelAlphaOnly : fHasAlpha ? kColorModelRGBA : kColorModelRGB;
}

// memmove allows the source and destination to be the same buffer.
void TDirectConvertor::Convert(void *dst, const void *src, int64_t count) const {
  std::memmove(dst, src, static_cast<size_t>(count * fDst->BytesPerPixel()));
}

// Builds, for each destination byte, either a source byte offset or a constant; e.g. R8G8B8 to
// A8R8G8B8 gives offsets 0, 1, 2, -1 with constant 255 for the alpha byte.
TByteConvertor::TByteConvertor(const TCommonPixelFormat *dst, const TCommonPixelFormat *src)
    : TPixelConverter(dst, src) {
  for (const TConvertChannel &dc : dst->Channels()) {
    int bytes = dc.Width / 8;
    int srcBit = 0, srcWidth = 0;
    int found = FindChannel(*src, dc.Code, &srcBit, &srcWidth);
    for (int b = 0; b < bytes; ++b) {
      if (found >= 0 && srcWidth >= 8) {
        // A wider source channel gives its most significant bytes.
        int srcBytes = srcWidth / 8;
        // A wider source gives its top bytes, e.g. an 8-bit channel from 16 bits takes byte 1; a
        // narrower source repeats its last byte.
        int pick = srcBytes >= bytes ? b + (srcBytes - bytes) : std::min(b, srcBytes - 1);
        fSourceOffset.push_back(srcBit / 8 + pick);
        fConstant.push_back(0);
      } else {
        // Missing channels are filled with 255 for alpha and 0 otherwise.
        fSourceOffset.push_back(-1);
        fConstant.push_back(dc.Code == 4 ? 255 : 0);
      }
    }
  }
}

void TByteConvertor::Convert(void *dst, const void *src, int64_t count) const {
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  const int dstBpp = fDst->BytesPerPixel(), srcBpp = fSrc->BytesPerPixel();
  const int n = static_cast<int>(fSourceOffset.size());
  const int *offsets = fSourceOffset.data();
  const uint8_t *constants = fConstant.data();
  // Only growing pixels need the backward order; for equal or shrinking sizes the forward loop
  // writes behind what it reads.
  if (dst == src && dstBpp > srcBpp) {
    // Widening in place: walk backwards so no source byte is overwritten before use.
    for (int64_t i = count - 1; i >= 0; --i) {
      uint8_t tmp[16] = {};
      const uint8_t *sp = s + i * srcBpp;
      for (int k = 0; k < n && k < 16; ++k) tmp[k] = offsets[k] >= 0 ? sp[offsets[k]] : constants[k];
      std::memcpy(d + i * dstBpp, tmp, static_cast<size_t>(std::min(n, 16)));
    }
    return;
  }
  // Each pixel is built in tmp first, which caps a pixel at 16 bytes.
  for (int64_t i = 0; i < count; ++i, d += dstBpp, s += srcBpp) {
    uint8_t tmp[16];
    for (int k = 0; k < n && k < 16; ++k) tmp[k] = offsets[k] >= 0 ? s[offsets[k]] : constants[k];
    std::memcpy(d, tmp, static_cast<size_t>(std::min(n, 16)));
  }
}

TBitConvertor::TBitConvertor(const TCommonPixelFormat *dst, const TCommonPixelFormat *src)
    : TPixelConverter(dst, src) {
  // Pixels are packed into a 32-bit value, so both sides must fit in 4 bytes.
  KEL_ASSERT_MSG(dst->BytesPerPixel() <= 4 && src->BytesPerPixel() <= 4,
                 "TBitConvertor - Pixel too wide");
  std::vector<std::pair<std::pair<int, int>, const std::vector<uint32_t> *>> shared;
  for (uint8_t code = 1; code <= 4; ++code) {
    int dstBit = 0, dstWidth = 0, srcBit = 0, srcWidth = 0;
    // Looks up R, G, B and alpha in turn; destination channels with code 0 and zero-width channels
    // get no map and stay 0.
    if (FindChannel(*dst, code, &dstBit, &dstWidth) < 0 || dstWidth == 0) continue;
    dstWidth = std::min(dstWidth, 32);
    TChannelMap map;
    map.DstShift = dstBit;
    if (FindChannel(*src, code, &srcBit, &srcWidth) < 0 || srcWidth == 0 || srcWidth > 16) {
      // e.g. a 1-bit alpha gets 1, a 5-bit one 31, and widths of 8 or more get 255.
      map.Constant = code == 4 ? (dstWidth >= 8 ? 255u : 255u >> (8 - dstWidth)) : 0u;
      fMaps.push_back(map);
      continue;
    }
    // Source channels wider than 16 bits were sent to the constant branch, keeping each table at
    // most 65536 entries.
    map.SrcShift = srcBit;
    map.SrcMask = (1u << srcWidth) - 1;
    const std::vector<uint32_t> *table = nullptr;
    // Channels with the same width pair share one table, e.g. all three of a 5-to-8-bit
    // conversion.
    for (auto &[widths, t] : shared)
      if (widths.first == srcWidth && widths.second == dstWidth) table = t;
    if (!table) {
      auto t = std::make_unique<std::vector<uint32_t>>(size_t{1} << srcWidth);
      // Entry 0 stays 0 from value-initialisation; widening shifts left and fills the new low bits
      // with ones, e.g. 5 to 8 bits maps 10 to 87 and 31 to 255.
      for (uint32_t e = 1; e < t->size(); ++e) {
        if (srcWidth == dstWidth)
          (*t)[e] = e;
        else if (srcWidth > dstWidth)
          (*t)[e] = e >> (srcWidth - dstWidth);
        else {
          int d = dstWidth - srcWidth;
          (*t)[e] = static_cast<uint32_t>((uint64_t{e} << d) | ((uint64_t{1} << d) - 1));
        }
      }
      table = t.get();
      shared.push_back({{srcWidth, dstWidth}, table});
      fTables.push_back(std::move(t));
    }
    map.Table = table;
    fMaps.push_back(map);
  }
}

// Reads up to 4 source bytes as a little-endian value, maps each channel through its table or
// constant, and writes the result back little-endian.
void TBitConvertor::Convert(void *dst, const void *src, int64_t count) const {
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  const int dstBpp = fDst->BytesPerPixel(), srcBpp = fSrc->BytesPerPixel();
  // In-place widening runs last pixel first so no source pixel is overwritten before it is read.
  const bool backwards = dst == src && dstBpp > srcBpp;
  for (int64_t n = 0; n < count; ++n) {
    int64_t i = backwards ? count - 1 - n : n;
    const uint8_t *sp = s + i * srcBpp;
    uint32_t v = 0;
    for (int b = 0; b < srcBpp; ++b) v |= uint32_t{sp[b]} << (8 * b);
    uint32_t out = 0;
    for (const TChannelMap &m : fMaps) {
      // A zero mask marks a constant channel.
      uint32_t value = m.SrcMask ? (*m.Table)[(v >> m.SrcShift) & m.SrcMask] : m.Constant;
      out |= value << m.DstShift;
    }
    uint8_t *dp = d + i * dstBpp;
    for (int b = 0; b < dstBpp; ++b) dp[b] = static_cast<uint8_t>(out >> (8 * b));
  }
}

const TCommonPixelFormat *FindPixelFormat(std::string_view name) {
  return TRegistry::Instance().Format(name);
}

const TPixelConverter *FindConverter(const TCommonPixelFormat *dst, const TCommonPixelFormat *src) {
  return TRegistry::Instance().Converter(dst, src);
}

void RegisterConverter(const TCommonPixelFormat *dst, const TCommonPixelFormat *src,
                       std::unique_ptr<TPixelConverter> converter) {
  TRegistry::Instance().Register(dst, src, std::move(converter));
}

namespace pf {
// Each accessor looks its format up once and keeps the pointer, which the registry keeps valid.
#define KEL_FORMAT(Name)                                                                     \
  const TCommonPixelFormat *Name() {                                                         \
    static const TCommonPixelFormat *f = FindPixelFormat(#Name);                             \
    return f;                                                                                \
  }
KEL_FORMAT(Y8)
KEL_FORMAT(A8)
KEL_FORMAT(R8G8B8)
KEL_FORMAT(A8R8G8B8)
KEL_FORMAT(B8G8R8)
KEL_FORMAT(A8B8G8R8)
KEL_FORMAT(B5G6R5)
KEL_FORMAT(B5G5R5X1)
KEL_FORMAT(X8B8G8R8)
KEL_FORMAT(A8r8g8b8)
KEL_FORMAT(A8b8g8r8)
#undef KEL_FORMAT
} // namespace pf

} // namespace kel
