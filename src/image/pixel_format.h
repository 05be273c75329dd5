// Pixel formats and the converters between them.
//
// A format is named by its channels from the most significant bits down, each a letter and
// a width ("A8R8G8B8", "B5G6R5", "Y8"); letters: A or Y (alpha or luminance), R, G, B and X
// (ignored bits). Lower-case colour letters name the premultiplied twin of a layout. One
// object exists per distinct name, so formats are compared by identity. Lookups are safe
// from any thread; formats and converters live until the process ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Channel codes: X (ignored) 0, R 1, G 2, B 3, A or Y 4.
struct TConvertChannel {
  uint8_t Code = 0;
  int32_t Width = 0;
};
using TConvertFormat = std::vector<TConvertChannel>;

enum : uint8_t {
  kColorModelRGB = 0,      // colour channels, no A/Y channel
  kColorModelAlphaOnly = 2, // no colour channel ("Y8", "A8")
  kColorModelRGBA = 3,     // colour channels and an A/Y channel
};

class TCommonPixelFormat {
public:
  explicit TCommonPixelFormat(std::string name);

  const std::string &Name() const { return fName; }
  uint8_t ColorModel() const { return fColorModel; }
  bool BitPacked() const { return fBitPacked; }
  bool HasAlpha() const { return fHasAlpha; }
  int32_t BytesPerPixel() const { return fBytesPerPixel; }
  int32_t TotalBits() const { return fTotalBits; }
  // In memory order: the lowest bits of a little-endian pixel word first.
  const TConvertFormat &Channels() const { return fChannels; }
  int32_t ChannelCount() const { return static_cast<int32_t>(fChannels.size()); }

private:
  std::string fName;
  uint8_t fColorModel = kColorModelRGB;
  bool fBitPacked = false;
  bool fHasAlpha = false;
  int32_t fBytesPerPixel = 0;
  int32_t fTotalBits = 0;
  TConvertFormat fChannels;
};
using TPixelFormat = TCommonPixelFormat;

// Converts runs of pixels from one format into another. Built once per pair and cached.
class TPixelConverter {
public:
  TPixelConverter(const TCommonPixelFormat *dst, const TCommonPixelFormat *src)
      : fDst(dst), fSrc(src) {}
  virtual ~TPixelConverter() = default;

  virtual void Convert(void *dst, const void *src, int64_t count) const = 0;
  // Rows addressed as arrays of 1-, 2-, 3- and 4-byte elements with pixel offsets.
  void Convert8(void *dst, int64_t dstOffset, const void *src, int64_t srcOffset, int64_t count) const {
    ConvertAt(dst, dstOffset, src, srcOffset, count, 1);
  }
  void Convert16(void *dst, int64_t dstOffset, const void *src, int64_t srcOffset, int64_t count) const {
    ConvertAt(dst, dstOffset, src, srcOffset, count, 2);
  }
  void Convert24(void *dst, int64_t dstOffset, const void *src, int64_t srcOffset, int64_t count) const {
    ConvertAt(dst, dstOffset, src, srcOffset, count, 3);
  }
  void Convert32(void *dst, int64_t dstOffset, const void *src, int64_t srcOffset, int64_t count) const {
    ConvertAt(dst, dstOffset, src, srcOffset, count, 4);
  }

  const TCommonPixelFormat *Destination() const { return fDst; }
  const TCommonPixelFormat *Source() const { return fSrc; }

private:
  void ConvertAt(void *dst, int64_t dstOffset, const void *src, int64_t srcOffset, int64_t count,
                 int elementSize) const {
    Convert(static_cast<uint8_t *>(dst) + dstOffset * elementSize,
            static_cast<const uint8_t *>(src) + srcOffset * elementSize, count);
  }

protected:
  const TCommonPixelFormat *fDst;
  const TCommonPixelFormat *fSrc;
};
using TConvertOperator = TPixelConverter;

// Same format: copies count × bytes per pixel.
class TDirectConvertor : public TPixelConverter {
public:
  using TPixelConverter::TPixelConverter;
  void Convert(void *dst, const void *src, int64_t count) const override;
};

// Whole-byte channels: each destination byte comes from the source byte with the same
// channel code, or is a constant (255 for A/Y, 0 for colours) when the source lacks it.
class TByteConvertor : public TPixelConverter {
public:
  TByteConvertor(const TCommonPixelFormat *dst, const TCommonPixelFormat *src);
  void Convert(void *dst, const void *src, int64_t count) const override;

private:
  std::vector<int> fSourceOffset; // per destination byte: source byte, or -1
  std::vector<uint8_t> fConstant;  // per destination byte when the offset is -1
};

// Any channel widths: each channel is scaled through a table.
class TBitConvertor : public TPixelConverter {
public:
  TBitConvertor(const TCommonPixelFormat *dst, const TCommonPixelFormat *src);
  void Convert(void *dst, const void *src, int64_t count) const override;

private:
  struct TChannelMap {
    int SrcShift = 0;
    uint32_t SrcMask = 0; // 0: a constant channel
    int DstShift = 0;
    uint32_t Constant = 0;
    const std::vector<uint32_t> *Table = nullptr;
  };
  std::vector<TChannelMap> fMaps;
  std::vector<std::unique_ptr<std::vector<uint32_t>>> fTables;
};

// Looks a format up by name, creating and registering it on first use.
const TCommonPixelFormat *FindPixelFormat(std::string_view name);
// The converter for (destination, source): a registered one, else made by the generic rule.
const TPixelConverter *FindConverter(const TCommonPixelFormat *dst, const TCommonPixelFormat *src);
// Stores a converter under (destination, source), replacing one stored there before.
void RegisterConverter(const TCommonPixelFormat *dst, const TCommonPixelFormat *src,
                       std::unique_ptr<TPixelConverter> converter);

// The eleven formats created at start.
namespace pf {
const TCommonPixelFormat *Y8();
const TCommonPixelFormat *A8();
const TCommonPixelFormat *R8G8B8();
const TCommonPixelFormat *A8R8G8B8();
const TCommonPixelFormat *B8G8R8();
const TCommonPixelFormat *A8B8G8R8();
const TCommonPixelFormat *B5G6R5();
const TCommonPixelFormat *B5G5R5X1();
const TCommonPixelFormat *X8B8G8R8();
const TCommonPixelFormat *A8r8g8b8();
const TCommonPixelFormat *A8b8g8r8();
} // namespace pf

} // namespace kel
