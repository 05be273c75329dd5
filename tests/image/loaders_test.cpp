/*
 * Tests for the picture loaders (BMP, packed "BRGF" pictures, JPEG, GIF and PNG), for the BMP
 * writer and for the loader registry. Each case builds its file with the fixtures, passes it
 * through Load and reads pixels back with PixelAt, which gives B, G, R, A bytes, so `c >> 16 &
 * 0xFF` is red. Load places the bytes after a three-byte prefix, so every declined file is also
 * checked for leaving the stream position where it was. Process-wide settings (GIF animation, the
 * picture byte cap) are switched and put back inside one test, while RegisterImageLoader adds a
 * loader for the rest of the run.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/exceptions.h"
#include "image/bmp_reader.h"
#include "image/bmp_writer.h"
#include "image/gfx_image.h"
#include "image/gif_reader.h"
#include "image/jpeg_loader.h"
#include "image/sys_bitmap_utils.h"
#include "image_fixtures.h"

namespace kel {
namespace {

using namespace test;

// Loads bytes placed after a few unrelated bytes, as inside a container; a declined
// picture must leave the stream where it was.
TRef<TImage> Load(const TBytes &bytes, const std::u16string &name, bool *restored = nullptr) {
  // The three leading bytes make the picture start at offset 3, so a loader that seeks to absolute
  // offsets or forgets to rewind shows up here.
  TBytes withPrefix{0xAA, 0xBB, 0xCC};
  withPrefix.insert(withPrefix.end(), bytes.begin(), bytes.end());
  TMemoryStream stream(withPrefix);
  stream.SetPosition(3);
  TRef<TImage> image = LoadImage(stream, name);
  // Only a position of exactly 3 counts as restored; callers pass `restored` only when they expect
  // the picture to be declined.
  if (restored) *restored = stream.Position() == 3;
  return image;
}

// The reference picture of the BMP cases: 5 × 3, colour by position from a 4-colour palette.
const uint32_t kPalette[4] = {0x000000, 0xFF0000, 0x00FF80, 0x2040FF}; // 0xRRGGBB
// The index cycles through the palette by position, e.g. (3, 1) gives (3 + 2) % 4 = 1, red;
// ExpectedAt adds the opaque alpha byte.
int IndexAt(int x, int y) { return (x + 2 * y) % 4; }
uint32_t ExpectedAt(int x, int y) { return 0xFF000000u | kPalette[IndexAt(x, y)]; }

// Rows come out in BMP stored order. rowBytes for 5 pixels: 1 bit gives (5 + 7) / 8 = 1, 4 bits
// give 3, 24 bits give 15, and PadRows then pads each row to a multiple of four.
TBytes PackedRows(int bits, bool topDown) {
  TBytes rows;
  const size_t rowBytes = (5 * static_cast<size_t>(bits) + 7) / 8;
  for (int r = 0; r < 3; ++r) {
    // A bottom-up file stores picture row 2 first, so file row r holds picture row 2 − r.
    const int y = topDown ? r : 2 - r;
    TBytes row(rowBytes, 0);
    for (int x = 0; x < 5; ++x) {
      // R, G and B are used only by the 24- and 32-bit cases; the indexed depths store i.
      const uint32_t c = kPalette[IndexAt(x, y)];
      const uint8_t R = c >> 16, G = (c >> 8) & 0xFF, B = c & 0xFF;
      const int i = IndexAt(x, y);
      switch (bits) {
      // One bit per pixel keeps only the low bit of the index, with the leftmost pixel in bit 7.
      case 1: row[x / 8] |= static_cast<uint8_t>((i & 1) << (7 - x % 8)); break;
      // At 4 bits the even pixel takes the high nibble, so x = 0 and x = 1 share byte 0 as high
      // and low.
      case 4: row[x / 2] |= static_cast<uint8_t>(i << (x % 2 ? 0 : 4)); break;
      case 8: row[x] = static_cast<uint8_t>(i); break;
      // Direct colour is stored blue first, then green, then red.
      case 24: row[x * 3] = B, row[x * 3 + 1] = G, row[x * 3 + 2] = R; break;
      case 32: row[x * 4] = B, row[x * 4 + 1] = G, row[x * 4 + 2] = R, row[x * 4 + 3] = 255; break;
      }
    }
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return PadRows(rows, rowBytes, 3);
}

TEST(BmpLoader, EveryDepthGivesThePicture) {
  struct TCase {
    const char *Name;
    int Bits;
    bool TopDown;
    uint32_t Colors;
  } cases[] = {
      {"8-bit", 8, false, 0}, {"8-bit top-down", 8, true, 0}, {"8-bit short palette", 8, false, 4},
      {"4-bit", 4, false, 0}, {"24-bit", 24, false, 0},       {"24-bit top-down", 24, true, 0},
      {"32-bit", 32, false, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TBmpLayout layout;
    layout.Width = 5;
    layout.Height = c.TopDown ? -3 : 3;
    layout.Bits = c.Bits;
    layout.ColorsUsed = c.Colors;
    // With a colour count of 4 the palette has exactly four entries; without one it is filled out
    // with black to 2^bits entries (256 at 8 bits, 16 at 4 bits).
    if (c.Bits <= 8) layout.Palette.assign(kPalette, kPalette + (c.Colors ? c.Colors : 4));
    if (c.Bits <= 8 && !c.Colors) layout.Palette.resize(size_t{1} << c.Bits, 0);
    layout.Pixels = PackedRows(c.Bits, c.TopDown);
    TRef<TImage> image = Load(MakeBmp(layout), u"pic.bmp");
    ASSERT_TRUE(image);
    // Only the 32-bit file is declared with alpha; every indexed and 24-bit depth is declared
    // R8G8B8.
    EXPECT_EQ(image->PixelFormat(), c.Bits == 32 ? pf::A8R8G8B8() : pf::R8G8B8());
    TBitmap *b = image->GetMipLevel(0, pf::A8R8G8B8());
    ASSERT_EQ(b->Size(), (TSize{5, 3}));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(*b, x, y), ExpectedAt(x, y)) << x << "," << y;
  }
  // 1-bit: indices 0 and 1 only.
  TBmpLayout mono{5, 3, 1, 0, 40, {0x000000, 0xFFFFFF}, 0, {}, PackedRows(1, false)};
  // The ".dib" name reaches the same loader as ".bmp"; the aggregate fields run Width, Height,
  // Bits, Compression, HeaderSize, Palette, ColorsUsed, Masks, Pixels.
  TRef<TImage> image = Load(MakeBmp(mono), u"pic.dib");
  ASSERT_TRUE(image);
  // Even indices show palette entry 0 (black), odd ones entry 1 (white).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(PixelAt(*image->GetMipLevel(0), x, y), IndexAt(x, y) & 1 ? 0xFFFFFFFFu : 0xFF000000u);
}

TEST(BmpLoader, SixteenBitMasksAreFoundForEveryHeaderSize) {
  // One pixel of pure red, one of pure green, one of pure blue, one white.
  struct TCase {
    const char *Name;
    uint32_t Compression, HeaderSize;
    bool Six; // 5-6-5
  } cases[] = {
      {"5-5-5 plain", 0, 40, false},       {"5-5-5 masks, 40", 3, 40, false},  {"5-6-5 masks, 40", 3, 40, true},
      {"5-6-5 masks, 108", 3, 108, true},  {"5-6-5 masks, 124", 3, 124, true}, {"5-5-5 masks, 124", 3, 124, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Plain 16-bit data and the 5-5-5 cases put red in bits 10–14 and green in bits 5–9; 5-6-5
    // puts red in bits 11–15 and green in bits 5–10.
    const uint16_t red = c.Six ? 0xF800 : 0x7C00, green = c.Six ? 0x07E0 : 0x03E0, blue = 0x001F;
    TBytes row;
    // Four little-endian 16-bit pixels make 8 bytes, already a multiple of four, so the row needs
    // no padding.
    for (uint16_t v : {red, green, blue, static_cast<uint16_t>(red | green | blue)}) PutU16(row, v);
    TBmpLayout layout{4, 1, 16, c.Compression, c.HeaderSize, {}, 0, {}, row};
    // Compression 3 (bit fields) is the only case that carries masks; plain data is read with the
    // fixed 5-5-5 layout.
    if (c.Compression == 3) layout.Masks = {red, green, blue};
    TRef<TImage> image = Load(MakeBmp(layout), u"pic.bmp");
    ASSERT_TRUE(image);
    TBitmap *b = image->GetMipLevel(0, pf::R8G8B8());
    EXPECT_EQ(PixelAt(*b, 0, 0), ColorRGBA(248, 0, 0, 255));
    EXPECT_EQ(PixelAt(*b, 1, 0), ColorRGBA(0, c.Six ? 252 : 248, 0, 255));
    EXPECT_EQ(PixelAt(*b, 2, 0), ColorRGBA(0, 0, 248, 255));
  }
}

TEST(BmpLoader, RunLengthData) {
  // RLE8 bottom-up, 5 × 3: row 2 (first in file) a run, row 1 an absolute run, a move,
  // row 0 partly by run.
  const TBytes rle8 = {3, 1, 2, 2, 0, 0,             // file row 0: 1 1 1 2 2
                       0, 3, 0, 1, 2, 0, 2, 3, 0, 0, // file row 1: absolute 0 1 2 (padded), run 3 3
                       0, 2, 1, 0, 4, 1, 0, 1};      // move right 1, four 1s, end of bitmap
  // Compression 1 is RLE8. Traced: the first file row is the bottom picture row; in the second,
  // the absolute run 0 1 2 carries a pad byte because three is odd; in the last, the move (0, 2,
  // 1, 0) skips x = 0, so it keeps index 0.
  TBmpLayout layout{5, 3, 8, 1, 40, {kPalette, kPalette + 4}, 0, {}, rle8};
  TRef<TImage> image = Load(MakeBmp(layout), u"rle.bmp");
  ASSERT_TRUE(image);
  // These rows are the decoded runs listed top row first; the pixel skipped by the move stays at
  // index 0, black.
  const int expected[3][5] = {{0, 1, 1, 1, 1}, {0, 1, 2, 3, 3}, {1, 1, 1, 2, 2}}; // top row first
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(PixelAt(*image->GetMipLevel(0), x, y), 0xFF000000u | kPalette[expected[y][x]]) << x << "," << y;

  // RLE4: a run alternates nibbles; an absolute run of three nibbles is padded.
  const TBytes rle4 = {5, 0x12, 0, 0, 0, 3, 0x32, 0x10, 2, 0x33, 0, 0, 5, 0x00, 0, 1};
  // Compression 2 is RLE4. Traced: run 5 of 0x12 gives 1 2 1 2 1 for the bottom row; absolute 3
  // takes the nibbles 3 2 1 from 0x32 0x10, leaving the last nibble unused; run 2 of 0x33 adds 3
  // 3; run 5 of 0x00 fills the top row with 0.
  TBmpLayout layout4{5, 3, 4, 2, 40, {kPalette, kPalette + 4}, 0, {}, rle4};
  image = Load(MakeBmp(layout4), u"rle.bmp");
  ASSERT_TRUE(image);
  const int expected4[3][5] = {{0, 0, 0, 0, 0}, {3, 2, 1, 3, 3}, {1, 2, 1, 2, 1}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(PixelAt(*image->GetMipLevel(0), x, y), 0xFF000000u | kPalette[expected4[y][x]]) << x << "," << y;
}

// Traced for bottom-up: seven 1s fill the 5-wide bottom row and spill onto x = 0 and 1 of the next
// file row. The end of line then starts that same next row, so the single 2 overwrites (0, 1)
// while (1, 1) keeps its spilled 1. The top row is never written and stays index 0.
TEST(BmpLoader, RunsPastARowEndAndPicturesLargerThanTheirData) {
  // Runs go on into the next row; rows no run reaches keep the first palette colour, in
  // either row order and however large the picture is against its few bytes of runs.
  const std::vector<uint32_t> palette = {0x2040FF, 0xFF0000, 0x00FF80};
  // Palette entry 0 here is blue-ish, not black, so pixels no run reaches can be told from a
  // zero-filled buffer.
  const TBytes spill = {7, 1, 0, 0, 1, 2, 0, 0, 0, 1}; // seven 1s, end of line, one 2, end of line, end
  struct TCase {
    const char *Name;
    int32_t Width, Height;
    TBytes Runs;
    std::vector<std::pair<TPoint, int>> Expected; // pixel (top row 0) and its palette index
  } cases[] = {
      {"bottom-up", 5, 3, spill, {{{0, 2}, 1}, {{4, 2}, 1}, {{0, 1}, 2}, {{1, 1}, 1}, {{2, 1}, 0}, {{4, 0}, 0}}},
      {"top-down", 5, -3, spill, {{{0, 0}, 1}, {{4, 0}, 1}, {{0, 1}, 2}, {{1, 1}, 1}, {{2, 1}, 0}, {{4, 2}, 0}}},
      {"end at once", 1500, 1000, {0, 1}, {{{0, 0}, 0}, {{1499, 999}, 0}, {{700, 500}, 0}}},
      {"one run in a large picture", 1500, 1000, {0, 2, 10, 20, 3, 2, 0, 1},
       {{{10, 979}, 2}, {{12, 979}, 2}, {{13, 979}, 0}, {{9, 979}, 0}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The negative height of the top-down case turns the same runs upside down; compare its
    // expected points with the bottom-up ones.
    TBmpLayout layout{c.Width, c.Height, 8, 1, 40, palette, 0, {}, c.Runs};
    TRef<TImage> image = Load(MakeBmp(layout), u"rle.bmp");
    ASSERT_TRUE(image);
    const TBitmap &level = *image->GetMipLevel(0);
    // The width must match and the height must come out positive, also for −3.
    ASSERT_EQ(level.Width(), c.Width);
    ASSERT_EQ(level.Height(), std::abs(c.Height));
    for (const auto &[at, index] : c.Expected)
      EXPECT_EQ(PixelAt(level, at.X, at.Y), 0xFF000000u | palette[static_cast<size_t>(index)]) << at.X << "," << at.Y;
  }
}

// In the last case the move (0, 2, 10, 20) goes 10 right and 20 rows up from the bottom row, to y
// = 999 − 20 = 979, and the run of three 2s covers x = 10 to 12. Points 9 and 13 beside it keep
// index 0.
TEST(BmpLoader, DamagedFilesAreDeclinedAndTheStreamRestored) {
  // This file is a valid 24-bit 5 × 3 BMP; each case damages one thing about it and expects the
  // file to be declined.
  const TBmpLayout good{5, 3, 24, 0, 40, {}, 0, {}, PackedRows(24, false)};
  struct TCase {
    const char *Name;
    std::function<void(TBmpLayout &, TBytes &)> Damage;
  } cases[] = {
      {"magic", [](TBmpLayout &, TBytes &f) { f[0] = 'X'; }},
      {"width 0", [](TBmpLayout &s, TBytes &) { s.Width = 0; }},
      {"height 0", [](TBmpLayout &s, TBytes &) { s.Height = 0; }},
      {"planes", [](TBmpLayout &, TBytes &f) { f[26] = 2; }},
      {"compression 6", [](TBmpLayout &s, TBytes &) { s.Compression = 6; }},
      {"png inside", [](TBmpLayout &s, TBytes &) { s.Compression = 5, s.Bits = 0; }},
      {"2-bit", [](TBmpLayout &s, TBytes &) { s.Bits = 2; }},
      {"rle8 with 24 bits", [](TBmpLayout &s, TBytes &) { s.Compression = 1; }},
      {"bad green mask", [](TBmpLayout &s, TBytes &) { s.Bits = 16, s.Compression = 3, s.Masks = {0xF800, 0x0FE0, 0x1F}; }},
      {"truncated rows", [](TBmpLayout &, TBytes &f) { f.resize(f.size() - 5); }},
      {"short header", [](TBmpLayout &, TBytes &f) { f.resize(40); }},
      {"huge", [](TBmpLayout &s, TBytes &) { s.Width = 200000, s.Height = 200000; }},
      {"huge top-down", [](TBmpLayout &s, TBytes &) { s.Width = 1, s.Height = INT32_MIN; }},
      {"rle without end", [](TBmpLayout &s, TBytes &) { s.Bits = 8, s.Compression = 1, s.Palette = {0, 0}, s.Pixels = {2, 1, 0, 0}; }},
      {"rle past the picture",
       [](TBmpLayout &s, TBytes &) { s.Bits = 8, s.Compression = 1, s.Palette = {0, 0}, s.Pixels = {200, 1, 0, 1}; }},
      {"rle of a large picture without end", // declined before any picture is made
       [](TBmpLayout &s, TBytes &) { s.Width = s.Height = 16000, s.Bits = 8, s.Compression = 1, s.Palette = {0, 0}, s.Pixels = {200, 1, 0, 0}; }},
      {"rle move past the picture",
       [](TBmpLayout &s, TBytes &) { s.Bits = 8, s.Compression = 1, s.Palette = {0, 0}, s.Pixels = {0, 2, 0, 9, 1, 1, 0, 1}; }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TBmpLayout layout = good;
    // Each lambda runs twice, first on the layout (with this throwaway buffer) before the file is
    // built, then on the built file. Layout damage therefore takes effect and file damage hits the
    // real bytes. Applying either kind twice changes nothing more, and the 4096 bytes keep writes
    // such as f[26] inside the scratch buffer.
    TBytes scratch(4096); // each damage changes either the layout or the file; run both ways
    c.Damage(layout, scratch);
    TBytes file = MakeBmp(layout);
    // Byte 26 is the planes field, after the 14-byte file header and 12 bytes into the 40-byte
    // info header. The bad green mask 0x0FE0 shares bit 11 with the red mask 0xF800. INT32_MIN is
    // a height whose absolute value does not fit in int32_t.
    c.Damage(layout, file);
    bool restored = false;
    EXPECT_FALSE(Load(file, u"bad.bmp", &restored));
    EXPECT_TRUE(restored);
  }
}

// Written pictures read back with their pixels for every row padding (widths 1 to 4) and
// from any pixel format; alpha is dropped.
TEST(BmpWriter, WrittenPicturesReadBack) {
  // Each source format is written at widths 1 to 4, which covers every row padding of 0 to 3 bytes
  // at three bytes a pixel.
  for (const TCommonPixelFormat *format : {pf::A8R8G8B8(), pf::R8G8B8(), pf::B5G6R5()}) {
    for (int w = 1; w <= 4; ++w) {
      SCOPED_TRACE(format->Name() + " width " + std::to_string(w));
      TDirectBitmap argb(w, 3, pf::A8R8G8B8());
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) *reinterpret_cast<uint32_t *>(argb.RowAddress(x, y)) = 0x80000000u | ExpectedAt(x, y);
      // The ARGB source carries alpha 0x80, so reading back an opaque ExpectedAt value shows the
      // alpha was dropped.
      std::unique_ptr<TBitmap> picture = argb.Clone();
      if (format != pf::A8R8G8B8()) {
        auto other = std::make_unique<TDirectBitmap>(w, 3, format);
        // The other formats are filled by converting the ARGB rows one at a time, so every format
        // starts from the same colours.
        for (int y = 0; y < 3; ++y) FindConverter(format, pf::A8R8G8B8())->Convert(other->RowAddress(0, y), argb.RowAddress(0, y), w);
        picture = std::move(other);
      }
      TBytes file;
      ASSERT_TRUE(EncodeBmp(*picture, file));
      // The size shows a 24-bit file with a 54-byte header and no palette for every source: width
      // 1 gives 54 + 4·3 = 66 bytes, width 4 gives 54 + 12·3 = 90.
      EXPECT_EQ(file.size(), 54u + ((w * 3 + 3) & ~3) * 3u);
      TMemoryStream stream(file);
      auto back = ReadBmp(stream);
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(back->Width(), w);
      ASSERT_EQ(back->Height(), 3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t got = 0;
          // Each pixel read back is converted to A8R8G8B8 one at a time, whatever format ReadBmp
          // chose.
          FindConverter(pf::A8R8G8B8(), back->PixelFormat())->Convert(&got, back->RowAddress(x, y), 1);
          const uint32_t want = ExpectedAt(x, y);
          // Through 5-6-5, only the top 5 bits of red and blue and the top 6 of green survive,
          // hence the mask 0xF8FCF8.
          if (format == pf::B5G6R5()) // 5 and 6 bits a channel: compare the kept bits
            EXPECT_EQ(got & 0xF8FCF8u, want & 0xF8FCF8u) << x << "," << y;
          else
            EXPECT_EQ(got, want) << x << "," << y;
        }
    }
  }
  TBytes none;
  // A row this wide makes EncodeBmp return false; it does not throw.
  TDirectBitmap tooWide(40000, 1, pf::Y8());
  EXPECT_FALSE(EncodeBmp(tooWide, none));
}

// Builds a bottom-up 24-bit BMP of one colour; 0xRRGGBB is written blue byte first, as BMP stores
// it.
TBytes Bmp24(int w, int h, uint32_t rgb) {
  TBytes rows;
  for (int i = 0; i < w * h; ++i) rows.insert(rows.end(), {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)});
  return MakeBmp({w, h, 24, 0, 40, {}, 0, {}, PadRows(rows, static_cast<size_t>(w) * 3, h)});
}

TEST(GfxLoader, PackedPicturesUnpackLazilyOrShowGreen) {
  // Field names here are capitalised and "Camera" is an extra field the loader does not require.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"File", "C:\\pics\\photo.jpg"}, {"Width", "6"}, {"Height", "4"}, {"OriginalSize", "12345"}, {"Camera", "x"}};
  // The payload is a deflated 6 × 4 BMP, matching the Width and Height fields.
  const TBytes payload = RawDeflate(Bmp24(6, 4, 0x336699));
  TRef<TImage> image = Load(MakeGfx(fields, payload), u"a.brgfx");
  ASSERT_TRUE(image);
  auto *store = dynamic_cast<TGfxBitmapStore *>(image->Store());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Image().OriginalSize, 12345);
  EXPECT_EQ(store->Image().File, u"C:\\pics\\photo.jpg");
  // The lookup by "camera" finds the field written as "Camera", so field names are matched without
  // regard to case.
  EXPECT_EQ(*store->Image().Field(u"camera"), u"x");
  // The packed picture declares A8R8G8B8 before unpacking, and level 0 must hold that format even
  // though the payload is a 24-bit BMP.
  EXPECT_EQ(image->PixelFormat(), pf::A8R8G8B8());
  TBitmap *level0 = image->GetMipLevel(0);
  EXPECT_EQ(level0->PixelFormat(), pf::A8R8G8B8()) << "holds what it declares";
  EXPECT_EQ(PixelAt(*level0, 5, 3), 0xFF336699u);
  // Level 1 halves the 6 × 4 picture to 3 × 2.
  EXPECT_EQ(image->GetMipLevel(1)->Size(), (TSize{3, 2}));
  // The packed loader also serves the other extensions it is registered for.
  EXPECT_TRUE(Load(MakeGfx(fields, payload), u"a.png"));
  EXPECT_TRUE(Load(MakeGfx(fields, payload), u"a.GIF"));

  struct TDamaged {
    const char *Name;
    TBytes Payload;
    std::string Width;
  } damaged[] = {
      {"truncated", TBytes(payload.begin(), payload.begin() + static_cast<long>(payload.size() / 2)), "6"},
      {"not deflate", {0xFF, 0xFF, 0xFF, 0xFF}, "6"},
      {"no payload", {}, "6"},
      {"not a bitmap", RawDeflate(TBytes(100, 7)), "6"},
      {"other size", payload, "7"},
  };
  for (const TDamaged &d : damaged) {
    SCOPED_TRACE(d.Name);
    auto f = fields;
    // Field 1 is Width; only the "other size" case changes it, to 7.
    f[1].second = d.Width;
    TRef<TImage> green = Load(MakeGfx(f, d.Payload), u"b.brgfx");
    ASSERT_TRUE(green);
    TBitmap *b = green->GetMipLevel(0);
    // Each of these still loads, sized by the Width and Height fields (7 × 4 for "other size") and
    // filled with opaque green, whatever the payload held.
    EXPECT_EQ(b->Size(), (TSize{std::stoi(d.Width), 4}));
    EXPECT_EQ(PixelAt(*b, 0, 0), ColorRGBA(0, 255, 0, 255));
    EXPECT_EQ(PixelAt(*b, b->Width() - 1, 3), ColorRGBA(0, 255, 0, 255));
  }
  struct TDeclined {
    const char *Name;
    std::vector<std::pair<std::string, std::string>> Fields;
  } declined[] = {
      {"no File", {{"Width", "6"}, {"Height", "4"}, {"OriginalSize", "1"}}},
      {"no OriginalSize", {{"File", "a"}, {"Width", "6"}, {"Height", "4"}}},
      {"width not a number", {{"File", "a"}, {"Width", "6px"}, {"Height", "4"}, {"OriginalSize", "1"}}},
      {"zero height", {{"File", "a"}, {"Width", "6"}, {"Height", "0"}, {"OriginalSize", "1"}}},
      {"huge", {{"File", "a"}, {"Width", "100000"}, {"Height", "100000"}, {"OriginalSize", "1"}}},
  };
  // Missing File or OriginalSize, a width that is not a plain number, a zero height or an
  // oversized picture each decline the file outright, with the stream rewound.
  for (const TDeclined &d : declined) {
    SCOPED_TRACE(d.Name);
    bool restored = false;
    EXPECT_FALSE(Load(MakeGfx(d.Fields, payload), u"c.brgfx", &restored));
    EXPECT_TRUE(restored);
  }
  // A count of fields beyond those the data holds: the fields there are read, the rest is empty.
  TBytes overcounted = MakeGfx(fields, payload);
  // Bytes 4 and 5 follow the four-letter tag; setting both to 0xFF raises the field count past the
  // fields present.
  overcounted[4] = overcounted[5] = 0xFF;
  // Dropping the payload leaves the fields as the last bytes, so reading the extra fields runs
  // into the end of the data.
  overcounted.resize(overcounted.size() - payload.size()); // the fields run to the end of the data
  TRef<TImage> fallback = Load(overcounted, u"e.brgfx");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->GetMipLevel(0)->Size(), (TSize{6, 4}));
  // Fields cut off in the middle count as empty: the picture lacks "OriginalSize".
  TBytes cut = MakeGfx({{"File", "a"}, {"Width", "6"}, {"Height", "4"}, {"OriginalSize", "12345"}}, {});
  // Cutting two bytes truncates the last value, "12345"; the field then counts as empty and the
  // file is declined as lacking OriginalSize.
  cut.resize(cut.size() - 2);
  EXPECT_FALSE(Load(cut, u"d.brgfx"));
}

// Red runs from 0 to 255 across the width and green down the height, with blue fixed at 128. Both
// sizes must be at least 2, because the divisions use w − 1 and h − 1.
TBytes Gradient(int w, int h) {
  TBytes rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)), 128});
  return rgb;
}

TEST(JpegLoader, LevelsAreDecodedAtScale) {
  const int w = 100, h = 60;
  const TBytes rgb = Gradient(w, h);
  // The upper-case ".JPG" still reaches the JPEG loader.
  TRef<TImage> image = Load(EncodeJpeg(w, h, rgb, false), u"photo.JPG");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->PixelFormat(), pf::R8G8B8());
  TBitmap *level0 = image->GetMipLevel(0);
  EXPECT_EQ(level0->PixelFormat(), image->PixelFormat()) << "declared format matches the bytes";
  double error = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = PixelAt(*level0, x, y);
      const uint8_t *src = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      error += std::abs(static_cast<int>(c >> 16 & 0xFF) - src[0]) + std::abs(static_cast<int>(c >> 8 & 0xFF) - src[1]) +
               std::abs(static_cast<int>(c & 0xFF) - src[2]);
    }
  // The mean absolute error per channel must stay below 4 levels at quality 95.
  EXPECT_LT(error / (w * h * 3), 4.0);
  for (int level = 1; level <= 4; ++level)
    EXPECT_EQ(image->GetMipLevel(level)->Size(), MipLevelSize({w, h}, level)) << level;
  // Level 5: level 3 at 1/8 scale, halved twice.
  TBitmap *level3 = image->GetMipLevel(3, pf::R8G8B8(), TBitmapClass::SysBitmap);
  auto half = CreateSysBitmap(MipLevelSize(level3->Size(), 1), pf::R8G8B8());
  HalveBitmap(*AsSysBitmap(level3), *half);
  auto quarter = CreateSysBitmap(MipLevelSize(level3->Size(), 2), pf::R8G8B8());
  HalveBitmap(*half, *quarter);
  // Level 5 must equal level 3 halved twice by HalveBitmap, pixel for pixel, not a fresh decode at
  // a smaller scale.
  TBitmap *level5 = image->GetMipLevel(5);
  ASSERT_EQ(level5->Size(), quarter->Size());
  for (int y = 0; y < quarter->Height(); ++y)
    for (int x = 0; x < quarter->Width(); ++x) EXPECT_EQ(PixelAt(*level5, x, y), PixelAt(*quarter, x, y));

  // Greyscale files come out grey in three equal bytes.
  TBytes grey;
  // Each column x holds grey x · 8 (0 to 248), repeating every 32 pixels.
  for (int i = 0; i < 32 * 16; ++i) grey.push_back(static_cast<uint8_t>(i % 32 * 8));
  image = Load(EncodeJpeg(32, 16, grey, true), u"g.jpeg");
  ASSERT_TRUE(image);
  TBitmap *g = image->GetMipLevel(0);
  for (int x = 0; x < 32; x += 5) {
    const uint32_t c = PixelAt(*g, x, 8);
    EXPECT_EQ(c & 0xFF, c >> 8 & 0xFF);
    EXPECT_EQ(c & 0xFF, c >> 16 & 0xFF);
    // Red, green and blue must be equal, and within 12 of x · 8.
    EXPECT_NEAR(static_cast<int>(c & 0xFF), x * 8, 12);
  }

  // A progressive file decodes to the same picture as the baseline one, within coding loss.
  TRef<TImage> progressive = Load(EncodeJpeg(w, h, rgb, false, 95, true), u"p.jpg");
  TRef<TImage> baseline = Load(EncodeJpeg(w, h, rgb, false), u"b.jpg");
  ASSERT_TRUE(progressive && baseline);
  for (int y = 0; y < h; y += 11)
    for (int x = 0; x < w; x += 13) {
      const uint32_t a = PixelAt(*progressive->GetMipLevel(0), x, y), b = PixelAt(*baseline->GetMipLevel(0), x, y);
      // Every sampled byte of the progressive and baseline decodes must lie within 12 of each
      // other.
      for (int k = 0; k < 24; k += 8) EXPECT_NEAR(static_cast<int>(a >> k & 0xFF), static_cast<int>(b >> k & 0xFF), 12);
    }
  // CMYK files (Adobe's inverted ink) come out as colours.
  TBytes cmyk;
  // In Adobe's inverted storage 255 means no ink, so these four bytes are no cyan, full magenta,
  // no yellow and no black.
  for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {255, 0, 255, 255}); // no cyan, full magenta, no yellow
  image = Load(EncodeJpeg(16, 16, cmyk, false), u"cmyk.jpg");
  ASSERT_TRUE(image);
  const uint32_t magenta = PixelAt(*image->GetMipLevel(0), 8, 8);
  // Magenta decodes as high red, low green and high blue.
  EXPECT_GE(magenta >> 16 & 0xFF, 240u);
  EXPECT_LE(magenta >> 8 & 0xFF, 15u);
  EXPECT_GE(magenta & 0xFF, 240u);

  // Foreign data is declined; a file cut after its header still shows.
  bool restored = false;
  EXPECT_FALSE(Load(TBytes(500, 0x42), u"x.jpg", &restored));
  EXPECT_TRUE(restored);
  TBytes cut = EncodeJpeg(w, h, rgb, false);
  // With half the file gone the header is intact, so the picture still loads at its full 100 × 60.
  cut.resize(cut.size() / 2);
  image = Load(cut, u"cut.jpg");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetMipLevel(0)->Size(), (TSize{w, h}));
}

TGifFrame Frame(int left, int top, int w, int h, uint8_t index) {
  TGifFrame f;
  f.Left = left, f.Top = top, f.Width = w, f.Height = h;
  // Each frame is filled with a single palette index.
  f.Indices.assign(static_cast<size_t>(w * h), index);
  return f;
}

const std::vector<uint32_t> kGifPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

TEST(GifLoader, AnimationStripAndRecord) {
  // The screen is 4 × 3, with the looping block on and a loop count of 3; the delays 0, 10 and 20
  // centiseconds pick indices 1, 2 and 3 (red, green, blue).
  TGifLayout layout{4, 3, kGifPalette, 0, true, 3, {}, true};
  for (int delay : {0, 10, 20}) {
    TGifFrame f = Frame(0, 0, 4, 3, static_cast<uint8_t>(1 + delay / 10));
    f.Control = true;
    f.DelayCs = delay;
    layout.Frames.push_back(f);
  }
  TRef<TImage> image = Load(MakeGif(layout), u"anim.gif");
  ASSERT_TRUE(image);
  TBitmap *strip = image->GetMipLevel(0);
  // The three frames lie side by side, 3 · 4 = 12 wide; x = 5 falls in frame 1 and x = 11 in frame
  // 2.
  EXPECT_EQ(strip->Size(), (TSize{12, 3}));
  EXPECT_EQ(PixelAt(*strip, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(*strip, 5, 1), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(*strip, 11, 2), 0xFF0000FFu);
  TTilesTag *tiles = image->Store()->Attached().Find<TTilesTag>();
  ASSERT_NE(tiles, nullptr);
  EXPECT_EQ(tiles->FrameCount, 3);
  EXPECT_EQ(tiles->FrameWidth, 4);
  EXPECT_EQ(tiles->FrameHeight, 3);
  EXPECT_EQ(tiles->FramesPerRow, 1);
  // Delays come out in milliseconds, with the zero delay given as 50: 50 + 100 + 200 = 350, and
  // the average 350 / 3 is truncated to 116.
  EXPECT_EQ(tiles->Delays, "50,100,200");
  EXPECT_EQ(tiles->TotalDuration, 350);
  EXPECT_EQ(tiles->AverageDelay, 116);
  EXPECT_EQ(tiles->LoopCount, 3);

  // Without the looping block only the first frame shows, at its own size.
  layout.Netscape = false;
  // Frame 0 becomes 2 × 3 at x = 1, so its indices shrink to 6.
  layout.Frames[0].Left = 1;
  layout.Frames[0].Width = 2;
  layout.Frames[0].Indices.resize(6);
  image = Load(MakeGif(layout), u"still.gif");
  ASSERT_TRUE(image);
  // The result is the frame's own 2 × 3, not the 4 × 3 screen, and no tiles tag is attached.
  EXPECT_EQ(image->GetMipLevel(0)->Size(), (TSize{2, 3}));
  EXPECT_EQ(image->Store()->Attached().Find<TTilesTag>(), nullptr);

  // With animation support off a looping file gives its first frame too.
  layout.Netscape = true;
  SetGifAnimation(false);
  image = Load(MakeGif(layout), u"still.gif");
  // Animation is switched back on before the assertion, so a failure cannot leave it off for later
  // tests.
  SetGifAnimation(true);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetMipLevel(0)->Size(), (TSize{2, 3}));
}

// Each 4-pixel cell of the strip shows the screen after one frame; cell 3 is x = 12 to 15. Frame 3
// writes only transparent index 0, so it shows what the disposals left. With disposal 2 on frame
// 2, x = 2 and 3 are cleared to 0. With disposal 3, the screen goes back to the last cell whose
// frame had disposal 1, or to all zero if none had.
TEST(GifLoader, TransparencyAndDisposal) {
  // Screen 4 × 1. Frame 0 fills red; frame 1 draws green at x = 1 (disposal d1);
  // frame 2 draws blue at x = 3 with a transparent remainder (disposal d2);
  // frame 3 draws nothing visible. Each cell's gaps come from the reference cell.
  struct TCase {
    int D0, D1, D2;
    std::vector<uint32_t> Cell3;
  } cases[] = {
      {1, 1, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFFFF0000u, 0xFF0000FFu}},
      {1, 1, 2, {0xFFFF0000u, 0xFF00FF00u, 0u, 0u}},                  // frame 2's rectangle cleared
      {1, 1, 3, {0xFFFF0000u, 0xFF00FF00u, 0xFFFF0000u, 0xFFFF0000u}}, // back to the last kept cell (1)
      {1, 0, 3, {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u}}, // last kept cell is 0
      {0, 0, 3, {0u, 0u, 0u, 0u}},                              // no kept cell: nothing
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.D0) + std::to_string(c.D1) + std::to_string(c.D2));
    // The background index is 0 and the looping block is on, so the four frames are laid out as a
    // strip.
    TGifLayout layout{4, 1, kGifPalette, 0, true, 0, {}, true};
    TGifFrame f0 = Frame(0, 0, 4, 1, 1);
    f0.Control = true, f0.Disposal = c.D0;
    TGifFrame f1 = Frame(1, 0, 1, 1, 2);
    f1.Control = true, f1.Disposal = c.D1;
    TGifFrame f2 = Frame(2, 0, 2, 1, 0);
    f2.Indices = {0, 3};
    f2.Control = true, f2.Disposal = c.D2, f2.Transparent = 0;
    TGifFrame f3 = Frame(0, 0, 1, 1, 0);
    f3.Control = true, f3.Transparent = 0;
    layout.Frames = {f0, f1, f2, f3};
    TRef<TImage> image = Load(MakeGif(layout), u"t.gif");
    ASSERT_TRUE(image);
    TBitmap *strip = image->GetMipLevel(0);
    ASSERT_EQ(strip->Size(), (TSize{16, 1}));
    std::vector<uint32_t> cell3;
    for (int x = 12; x < 16; ++x) cell3.push_back(PixelAt(*strip, x, 0));
    EXPECT_EQ(cell3, c.Cell3);
  }
  // Without a control block a nonzero background index is transparent.
  TGifLayout bg{2, 1, kGifPalette, 2, false, 0, {}, true};
  TGifFrame f = Frame(0, 0, 2, 1, 2);
  f.Indices = {2, 1};
  bg.Frames = {f};
  TRef<TImage> image = Load(MakeGif(bg), u"bg.gif");
  ASSERT_TRUE(image);
  // The pixel with the background index has alpha 0, while index 1 stays opaque red.
  EXPECT_EQ(PixelAt(*image->GetMipLevel(0), 0, 0) >> 24, 0u);
  EXPECT_EQ(PixelAt(*image->GetMipLevel(0), 1, 0), 0xFFFF0000u);
}

TEST(GifLoader, InterlaceLzwAndDamage) {
  // A 7 × 11 frame with varied indices, written interlaced and plain.
  TGifFrame plain = Frame(0, 0, 7, 11, 0);
  // The formula gives a varied pattern of indices 0 to 3, so a row misplaced by de-interlacing
  // changes pixels.
  for (size_t i = 0; i < plain.Indices.size(); ++i) plain.Indices[i] = static_cast<uint8_t>((i * 7 + i / 7) % 4);
  TGifFrame interlaced = plain;
  interlaced.Interlaced = true;
  TRef<TImage> a = Load(MakeGif({7, 11, kGifPalette, 0, false, 0, {plain}, true}), u"a.gif");
  TRef<TImage> b = Load(MakeGif({7, 11, kGifPalette, 0, false, 0, {interlaced}, true}), u"b.gif");
  ASSERT_TRUE(a && b);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(PixelAt(*a->GetMipLevel(0), x, y), 0xFF000000u | kGifPalette[plain.Indices[static_cast<size_t>(y * 7 + x)]]);
      EXPECT_EQ(PixelAt(*a->GetMipLevel(0), x, y), PixelAt(*b->GetMipLevel(0), x, y));
    }
  // A long frame fills the code table past 4096 entries (code widening and resets).
  TGifFrame big = Frame(0, 0, 300, 200, 0);
  uint32_t seed = 7;
  // A linear congruential sequence whose top two bits give indices 0 to 3; 60000 such indices fill
  // the LZW table past 4096 entries.
  for (auto &i : big.Indices) i = static_cast<uint8_t>((seed = seed * 1664525 + 1013904223) >> 30);
  TRef<TImage> c = Load(MakeGif({300, 200, kGifPalette, 0, false, 0, {big}, true}), u"c.gif");
  ASSERT_TRUE(c);
  for (int y = 0; y < 200; y += 13)
    for (int x = 0; x < 300; x += 7)
      ASSERT_EQ(PixelAt(*c->GetMipLevel(0), x, y), 0xFF000000u | kGifPalette[big.Indices[static_cast<size_t>(y * 300 + x)]]);

  // Damage: a missing trailer is fine; a file cut inside the first frame is declined;
  // a bad signature is declined by the loader and an assertion of the reader.
  TBytes file = MakeGif({7, 11, kGifPalette, 0, false, 0, {plain}, false});
  EXPECT_TRUE(Load(file, u"d.gif"));
  // With no trailer, the six bytes removed come from the frame's data, so the first frame is
  // incomplete and declined.
  file.resize(file.size() - 6);
  bool restored = false;
  EXPECT_FALSE(Load(file, u"d.gif", &restored));
  EXPECT_TRUE(restored);
  TBytes bad = MakeGif({7, 11, kGifPalette, 0, false, 0, {plain}, true});
  // Byte 4 is the version digit of "GIF87a" or "GIF89a"; with '8' the signature matches neither.
  bad[4] = '8';
  EXPECT_FALSE(Load(bad, u"e.gif"));
  TMemoryStream stream(bad);
  try {
    // Read directly, ReadGif throws EAssertion with this text, while LoadImage reports the same
    // file as declined.
    ReadGif(stream);
    FAIL();
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "Unknown/Unsupported GIF image type");
  }
  // Codes outside the table end the frame; what was decoded stays.
  TBytes garbage = MakeGif({4, 4, kGifPalette, 0, false, 0, {Frame(0, 0, 4, 4, 1)}, true});
  // The two bytes overwritten lie in the last data sub-block, ahead of its terminator and the
  // trailer, and become codes the table does not hold.
  const size_t data = garbage.size() - 1 - 1 - 1; // before the terminator, the trailer
  garbage[data - 1] = 0xFF;
  garbage[data - 2] = 0xFF;
  TRef<TImage> g = Load(garbage, u"g.gif");
  ASSERT_TRUE(g);
  // The frame ends early but the picture keeps its full 4 × 4 size.
  EXPECT_EQ(g->GetMipLevel(0)->Size(), (TSize{4, 4}));
  // A huge screen with many frames is capped, not allocated.
  TGifLayout huge{60000, 60000, kGifPalette, 0, true, 0, {Frame(0, 0, 1, 1, 1)}, true};
  EXPECT_FALSE(Load(MakeGif(huge), u"h.gif"));
}

TEST(PngLoader, RowsComeThroughTheLibraryLayer) {
  TBytes rgba;
  for (int i = 0; i < 6 * 4; ++i)
    rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 10), static_cast<uint8_t>(255 - i), 7, static_cast<uint8_t>(i * 11)});
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha);
    const TBytes png = EncodePngRGBA(6, 4, rgba, alpha);
    for (const char16_t *name : {u"p.png", u"p.bmp"}) { // a ".bmp" holding a PNG is read as one
      TRef<TImage> image = Load(png, name);
      ASSERT_TRUE(image);
      // With alpha the picture is A8R8G8B8; without it, it is R8G8B8 and reads back with alpha
      // 255.
      EXPECT_EQ(image->PixelFormat(), alpha ? pf::A8R8G8B8() : pf::R8G8B8());
      TBitmap *b = image->GetMipLevel(0);
      EXPECT_EQ(b->PixelFormat(), image->PixelFormat());
      for (int i = 0; i < 24; ++i)
        EXPECT_EQ(PixelAt(*b, i % 6, i / 6), ColorRGBA(rgba[i * 4], rgba[i * 4 + 1], 7, alpha ? rgba[i * 4 + 3] : 255));
    }
  }
  const TBytes png = EncodePngRGBA(6, 4, rgba, true);
  bool restored = false;
  // Thirty bytes end inside the header chunk (the 8-byte signature plus the 25-byte IHDR chunk
  // come to 33), so the file is declined and the stream rewound.
  EXPECT_FALSE(Load(TBytes(png.begin(), png.begin() + 30), u"cut.png", &restored));
  EXPECT_TRUE(restored);
  // A file missing its last 30 bytes may or may not load; only its size is checked when it does.
  TRef<TImage> cut = Load(TBytes(png.begin(), png.end() - 30), u"cut.png");
  if (cut) {
    EXPECT_EQ(cut->GetMipLevel(0)->Size(), (TSize{6, 4}));
  }
  // The ".gif" name limits the try to loaders registered for that extension, and none of them
  // reads PNG data.
  EXPECT_FALSE(Load(png, u"p.gif"));
}

TRef<TBitmapStore> AcceptEverything(TStream &, const UString &, const TGetPostHook &, int, int) {
  // Accepts any data without reading the stream and returns a 1 × 1 Y8 bitmap.
  return MakeRef<TWrapperBitmapStore>(u"", TGetPostHook(), std::make_unique<TDirectBitmap>(1, 1, pf::Y8()));
}

TEST(LoaderRegistry, ExtensionsAndChoice) {
  // The patterns are written with a space, a wildcard and mixed case, yet ".xyz" and ".QQ" both
  // match, so patterns are normalised before comparing.
  RegisterImageLoader(&AcceptEverything, {u" *.XyZ", u"qq"});
  EXPECT_TRUE(Load({1, 2, 3}, u"dir.v2\\file.xyz"));
  EXPECT_TRUE(Load({1, 2, 3}, u"file.QQ"));
  EXPECT_FALSE(Load({1, 2, 3}, u"file.xyzw"));
  // The dot here belongs to the directory name, so the file has no extension and nothing matches.
  EXPECT_FALSE(Load({1, 2, 3}, u"dir.xyz/file"));
  // FileExtension takes the last path component and returns its extension lower-cased, with the
  // dot.
  EXPECT_EQ(FileExtension(u"C:\\a.b\\Photo.JPeG"), u".jpeg");
  // An empty name tries every loader: the JPEG loader takes a JPEG.
  TRef<TImage> image = Load(EncodeJpeg(8, 8, Gradient(8, 8), false), u"");
  ASSERT_TRUE(image);
  // AcceptEverything is registered too, but the result is R8G8B8 rather than its Y8, so the JPEG
  // loader took the data.
  EXPECT_EQ(image->PixelFormat(), pf::R8G8B8());
  // A lowered picture cap refuses what the default one takes.
  const TBytes bmp = Bmp24(64, 64, 0x102030);
  // 64 · 64 · 3 = 12288 bytes of pixels; a cap one byte short refuses the picture.
  SetMaxPictureBytes(64 * 64 * 3 - 1);
  EXPECT_FALSE(Load(bmp, u"big.bmp"));
  SetMaxPictureBytes(kMaxPictureBytes);
  EXPECT_TRUE(Load(bmp, u"big.bmp"));
  // Wrapping a bitmap: an owning bitmap gets a row view.
  TRef<TImage> wrapped = WrapBitmapAsImage(std::make_unique<TDirectBitmap>(3, 2, pf::A8R8G8B8()));
  EXPECT_EQ(wrapped->GetMipLevel(0)->BitmapClass(), TBitmapClass::SysDirectWrapper);
  EXPECT_EQ(wrapped->GetMipLevel(1)->Size(), (TSize{2, 1}));
  TDirectBitmap kept(3, 2, pf::R8G8B8());
  kept.FillRect({0, 0, 3, 2}, ColorRGB(9, 8, 7));
  TRef<TImage> borrowed = WrapBitmapAsImage(&kept);
  // A raw pointer is borrowed: the image's row 1 is the same memory as the bitmap's row 1.
  EXPECT_EQ(borrowed->GetMipLevel(0)->ScanLine(1), kept.ScanLine(1)) << "rows are not copied";
  // Dropping the image must leave the borrowed bitmap alive with its pixels unchanged.
  borrowed = nullptr;
  EXPECT_EQ(PixelAt(kept, 2, 1), ColorRGBA(9, 8, 7, 255)) << "the borrowed bitmap outlives the image";
}

} // namespace
} // namespace kel
