/*
 * Checks the pixel-format registry from four sides: names parse into layouts whose channels are
 * listed in memory order, lookups return one shared object per exact name, converters turn given
 * input bytes into given output bytes, and registering a converter changes what FindConverter
 * returns for that pair. The table-driven tests trace each row with SCOPED_TRACE, so a failure
 * names the row that broke. FindConverter takes the destination format first and the source
 * second.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/pixel_format.h"

namespace kel {
namespace {

struct TNameCase {
  const char *Name;
  int Bytes, Bits;
  bool Packed, Alpha;
  uint8_t Model;
  std::vector<std::pair<uint8_t, int>> Channels; // memory order
};

TEST(PixelFormat, NamesParseIntoMemoryOrderedChannels) {
  // In these rows each letter keeps one code (B 3, G 2, R 1, X 0, A and Y 4), and channels run
  // from the lowest byte or bit, so the name reads backwards: A8R8G8B8 expects 3, 2, 1, 4 and
  // X1R5G5B5 expects 3, 2, 1, 0. Y8 counts as alpha. "R 8-G8_B8?" shows that the separators are
  // skipped. R4 shows that a width below a byte is bit-packed.
  const TNameCase cases[] = {
      {"Y8", 1, 8, false, true, kColorModelAlphaOnly, {{4, 8}}},
      {"A8", 1, 8, false, true, kColorModelAlphaOnly, {{4, 8}}},
      {"R8G8B8", 3, 24, false, false, kColorModelRGB, {{3, 8}, {2, 8}, {1, 8}}},
      {"A8R8G8B8", 4, 32, false, true, kColorModelRGBA, {{3, 8}, {2, 8}, {1, 8}, {4, 8}}},
      {"B8G8R8", 3, 24, false, false, kColorModelRGB, {{1, 8}, {2, 8}, {3, 8}}},
      {"B5G6R5", 2, 16, true, false, kColorModelRGB, {{1, 5}, {2, 6}, {3, 5}}},
      {"B5G5R5X1", 2, 16, true, false, kColorModelRGB, {{0, 1}, {1, 5}, {2, 5}, {3, 5}}},
      {"X1R5G5B5", 2, 16, true, false, kColorModelRGB, {{3, 5}, {2, 5}, {1, 5}, {0, 1}}},
      {"X8B8G8R8", 4, 32, false, false, kColorModelRGB, {{1, 8}, {2, 8}, {3, 8}, {0, 8}}},
      {"a8r8g8b8", 4, 32, false, true, kColorModelRGBA, {{3, 8}, {2, 8}, {1, 8}, {4, 8}}},
      {"R 8-G8_B8?", 3, 24, false, false, kColorModelRGB, {{3, 8}, {2, 8}, {1, 8}}},
      {"R4", 1, 4, true, false, kColorModelRGB, {{1, 4}}},
  };
  for (const TNameCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TCommonPixelFormat *f = FindPixelFormat(c.Name);
    EXPECT_EQ(f->Name(), c.Name);
    EXPECT_EQ(f->BytesPerPixel(), c.Bytes);
    EXPECT_EQ(f->TotalBits(), c.Bits);
    EXPECT_EQ(f->BitPacked(), c.Packed);
    EXPECT_EQ(f->HasAlpha(), c.Alpha);
    EXPECT_EQ(f->ColorModel(), c.Model);
    // ASSERT, not EXPECT, so that a wrong count stops the row before the loop below indexes past
    // Channels().
    ASSERT_EQ(f->ChannelCount(), static_cast<int>(c.Channels.size()));
    for (size_t i = 0; i < c.Channels.size(); ++i) {
      EXPECT_EQ(f->Channels()[i].Code, c.Channels[i].first) << i;
      EXPECT_EQ(f->Channels()[i].Width, c.Channels[i].second) << i;
    }
  }
}

// The same exact name must give the same pointer, and the pf:: accessor must return that pointer
// too. Names that differ only in letter case are separate formats. The converter for a pair is
// also one shared object.
TEST(PixelFormat, LookupIsByIdentity) {
  EXPECT_EQ(FindPixelFormat("A8R8G8B8"), FindPixelFormat("A8R8G8B8"));
  EXPECT_EQ(FindPixelFormat("A8R8G8B8"), pf::A8R8G8B8());
  EXPECT_NE(FindPixelFormat("A8r8g8b8"), pf::A8R8G8B8());
  EXPECT_NE(FindPixelFormat("a8r8g8b8"), FindPixelFormat("A8r8g8b8"));
  EXPECT_EQ(FindConverter(pf::A8R8G8B8(), pf::R8G8B8()), FindConverter(pf::A8R8G8B8(), pf::R8G8B8()));
}

struct TConvCase {
  const char *Src, *Dst;
  // Both vectors hold whole pixels. The pixel count is In's size divided by the source's bytes per
  // pixel.
  std::vector<uint8_t> In, Out; // one or more pixels
};

// Premultiply trace for alpha 128 on A8R8G8B8 bytes {255, 100, 7, 128}: 255×128 = 32640, shifted
// right by 8 gives 127; 100×128 shr 8 = 50; 7×128 shr 8 = 3.
TEST(PixelFormat, ConvertersFollowTheirRules) {
  // Traces of the 16-bit rows. For R5G6B5 the little-endian word 0x001F is blue 31, and the
  // special reader widens it by shifting alone to 248. For the bit converter, blue 31 becomes 255
  // and blue 1 becomes 15. Narrowing B 0xFF, G 0x80, R 0x08 gives 31, 32 and 1, which pack as
  // 1<<11 | 32<<5 | 31 = 0x0C1F, stored as bytes 0x1F, 0x0C.
  const TConvCase cases[] = {
      // Generic byte converter: A and Y share a code; missing colours are 0.
      {"Y8", "A8R8G8B8", {77}, {0, 0, 0, 77}},
      {"A8R8G8B8", "Y8", {10, 20, 30, 40}, {40}},
      {"R8G8B8", "A8R8G8B8", {1, 2, 3}, {1, 2, 3, 255}},
      {"A8R8G8B8", "A8B8G8R8", {1, 2, 3, 4}, {3, 2, 1, 4}},
      {"A8R8G8B8", "X8B8G8R8", {1, 2, 3, 4}, {3, 2, 1, 0}},
      {"B8G8R8", "R8G8B8", {1, 2, 3, 9, 8, 7}, {3, 2, 1, 7, 8, 9}},
      {"A8R8G8B8", "R8G8B8", {1, 2, 3, 4}, {1, 2, 3}},
      {"A8B8G8R8", "B8G8R8", {1, 2, 3, 4}, {1, 2, 3}},
      {"B8G8R8", "A8b8g8r8", {1, 2, 3}, {1, 2, 3, 255}},
      // Premultiplying: alpha 0 clears, 255 keeps, else c × a shr 8.
      {"A8R8G8B8", "A8r8g8b8", {255, 100, 7, 0, 255, 100, 7, 255, 255, 100, 7, 128},
       {0, 0, 0, 0, 255, 100, 7, 255, 127, 50, 3, 128}},
      {"A8B8G8R8", "A8b8g8r8", {255, 0, 0, 128}, {127, 0, 0, 128}},
      // Special 16-bit readers: blue in the low bits.
      {"R5G6B5", "R8G8B8", {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8}, {248, 0, 0, 0, 252, 0, 0, 0, 248}},
      {"X1R5G5B5", "R8G8B8", {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C}, {248, 0, 0, 0, 248, 0, 0, 0, 248}},
      {"Y8", "R8G8B8", {9, 200}, {9, 9, 9, 200, 200, 200}},
      {"A8", "B8G8R8", {5}, {5, 5, 5}},
      // Bit converter: widening fills the low bits, narrowing shifts.
      {"X1R5G5B5", "A8R8G8B8", {0x1F, 0x00}, {255, 0, 0, 255}},
      {"X1R5G5B5", "A8R8G8B8", {0x01, 0x00}, {15, 0, 0, 255}},
      {"X1R5G5B5", "A8R8G8B8", {0x00, 0x00}, {0, 0, 0, 255}},
      {"A8R8G8B8", "R5G6B5", {0xFF, 0x80, 0x08, 0}, {0x1F, 0x0C}},
      {"R5G6B5", "A8R8G8B8", {0x00, 0x00}, {0, 0, 0, 255}},
  };
  for (const TConvCase &c : cases) {
    SCOPED_TRACE(std::string(c.Src) + "->" + c.Dst);
    const TCommonPixelFormat *src = FindPixelFormat(c.Src), *dst = FindPixelFormat(c.Dst);
    const int64_t count = static_cast<int64_t>(c.In.size()) / src->BytesPerPixel();
    // Eight extra bytes of 0xEE after the expected output act as a canary. The check below tests
    // the first of them, so a converter that writes one pixel too many fails.
    std::vector<uint8_t> out(c.Out.size() + 8, 0xEE);
    // Destination first, matching FindConverter's order. Convert also takes the output pointer
    // before the input.
    FindConverter(dst, src)->Convert(out.data(), c.In.data(), count);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(c.Out.size())), c.Out);
    EXPECT_EQ(out[c.Out.size()], 0xEE) << "wrote past the run";
  }
}

TEST(PixelFormat, RegisteringReplacesTheConverter) {
  // TConstant ignores the source and writes `count` bytes of 42, so any output of 42 proves that
  // the registered object ran.
  class TConstant : public TPixelConverter {
  public:
    using TPixelConverter::TPixelConverter;
    void Convert(void *dst, const void *, int64_t count) const override { std::memset(dst, 42, static_cast<size_t>(count)); }
  };
  const TCommonPixelFormat *a = FindPixelFormat("X8"), *b = FindPixelFormat("Y8");
  // Registered as (X8, Y8), the same order that FindConverter(a, b) is then called with. The test
  // expects the lookup to return the replacement.
  RegisterConverter(a, b, std::make_unique<TConstant>(a, b));
  uint8_t in = 1, out = 0;
  FindConverter(a, b)->Convert(&out, &in, 1);
  EXPECT_EQ(out, 42);
}

} // namespace
} // namespace kel
