/*
 * Tests the producer that turns a theme description into button faces. Load reads one ini section
 * per look, each with nine piece rectangles, plus text parameters. MakeFace then fetches piece
 * pictures through a counting loader, keeps them in a shared piece map and stretches them to the
 * requested width. The piece pictures are synthetic, so a face pixel can be traced to the source
 * pixel it came from. A piece that cannot be used gives a drawn error picture, while an impossible
 * width gives null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/exceptions.h"
#include "vector/button_producer.h"

namespace kel {
namespace {

// Reads the pixel at x, y as four raw bytes, so the bitmap must hold 32-bit pixels such as
// A8R8G8B8.
uint32_t Pixel(const TBitmap &b, int x, int y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

// Each pixel of a piece picture tells where it came from.
uint32_t Source(int x, int y) { return ColorRGBA(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255); }

// Builds a w × h picture whose pixel at x, y is Source(x, y), so each face pixel can be matched to
// the piece pixel copied into it.
TRef<TImage> PiecePicture(int w, int h) {
  auto b = std::make_unique<TDirectBitmap>(w, h, pf::A8R8G8B8());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p = Source(x, y);
      std::memcpy(b->RowAddress(x, y), &p, 4);
    }
  return WrapBitmapAsImage(std::move(b), u"piece");
}

// Writes one look as an ini section that cuts a 120 × 40 picture into nine rectangles given as
// left, top, right, bottom: 10-pixel corners, the edges between them and the centre. A caller may
// replace the centre to test bad rectangles.
std::string Look(const char *section, const char *file, const char *center = "10,10,110,30") {
  return std::string("[") + section + "]\n" + "LeftTop=" + file + ",0,0,10,10\nTop=" + file +
         ",10,0,110,10\nRightTop=" + file + ",110,0,120,10\nRight=" + file + ",110,10,120,30\nRightBottom=" +
         file + ",110,30,120,40\nBottom=" + file + ",10,30,110,40\nLeftBottom=" + file + ",0,30,10,40\nLeft=" +
         file + ",0,10,10,30\nCenter=" + file + "," + center + "\n";
}

class ButtonFaces : public ::testing::Test {
protected:
  void SetUp() override {
    // The keys carry the theme folder, so the producer asks the loader for names under the theme.
    // face.png fits all nine default rectangles, but small.png, at 50 wide, does not.
    fPictures[u"aqua\\face.png"] = PiecePicture(120, 40);
    fPictures[u"aqua\\small.png"] = PiecePicture(50, 40);
    fProducer.Fonts = &fFonts;
  }
  void Load(const std::string &ini) {
    TMemoryStream s(ini);
    fProducer.Load(&s);
  }
  TPieceLoader Loader() {
    // Counts every request, so a test can tell whether the producer fetched a piece again; unknown
    // names give null.
    return [this](UStringView name) -> TRef<TImage> {
      ++fLoads;
      auto it = fPictures.find(UString(name));
      return it == fPictures.end() ? nullptr : it->second;
    };
  }
  std::map<UString, TRef<TImage>> fPictures;
  int fLoads = 0;
  THashBitmaps fPieces;
  TFontCache fFonts;
  // Built with the theme name aqua, the counting loader and the piece map fPieces, which the host
  // test shares too.
  TButtonProducer fProducer{u"aqua", Loader(), {}, &fPieces};
};

TEST_F(ButtonFaces, ThemeDescription) {
  Load(Look("NormalState", "face.png") + Look("HoverState", "hover.png") +
       "[TextParams]\nColor=255,0,0\nBtnOffset=20\nBtnMinWidth=150\nFiltering=bilinear\n"
       "[ClickState]\nTop=x.png, 1, y, 3\nLeft=\n");
  EXPECT_TRUE(fProducer.Loaded());
  EXPECT_EQ(fProducer.ThemeSize(), (TSize{120, 40}));
  EXPECT_EQ(fProducer.TextColor(), ColorRGBA(255, 0, 0, 255));
  EXPECT_EQ(fProducer.BtnOffset(), 20);
  EXPECT_EQ(fProducer.BtnMinWidth(), 150);
  // bilinear reads as 1; with no TextParams section the filtering stays 2, as the empty load below
  // shows.
  EXPECT_EQ(fProducer.Filtering(), 1);
  // Entry takes a look index (0 normal, 1 hover, 2 click, following the section order) and a
  // piece.
  EXPECT_EQ(fProducer.Entry(0, kBtnRight), (TBtnIniString{u"face.png", 110, 10, 120, 30}));
  EXPECT_EQ(fProducer.Entry(1, kBtnCenter).FileName, u"hover.png");
  // Unreadable numbers are 0; missing keys and other looks give empty entries.
  EXPECT_EQ(fProducer.Entry(2, kBtnTop), (TBtnIniString{u"x.png", 1, 0, 3, 0}));
  EXPECT_EQ(fProducer.Entry(2, kBtnLeft), TBtnIniString{});
  EXPECT_EQ(fProducer.Entry(2, kBtnCenter), TBtnIniString{});
  EXPECT_EQ(fProducer.Entry(3, kBtnCenter), TBtnIniString{});
  TMemoryStream empty(std::string(""));
  TButtonProducer other(u"t", Loader(), {}, &fPieces);
  other.Load(&empty);
  EXPECT_EQ(other.TextColor(), ColorRGBA(0, 0, 0, 255));
  EXPECT_EQ(other.Filtering(), 2);
  EXPECT_THROW(other.Load(nullptr), EAssertion);
}

TEST_F(ButtonFaces, NineSliceFace) {
  Load(Look("NormalState", "face.png"));
  // The last three arguments are colour adjustments, and the face name records the theme, look,
  // width and those three values.
  TRef<TImage> face = fProducer.MakeFace(0, 300, 0, 0, 0);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->Params().FileName, u"Button: aqua:0:300:0:0:0");
  TBitmap *b = face->GetMipLevel(0, pf::A8R8G8B8());
  // The height comes from the theme and the width from the request. The right-hand pieces move by
  // 300 − 120 = 180, so face pixel (290, 30) reads source (110, 30).
  ASSERT_EQ(b->Size(), (TSize{300, 40}));
  struct Case {
    int fx, fy, sx, sy;
  } cases[] = {
      {0, 0, 0, 0},       {9, 9, 9, 9},        // left top corner unchanged
      {299, 39, 119, 39}, {290, 30, 110, 30},  // right bottom corner
      {295, 2, 115, 2},   {3, 35, 3, 35},      // right top, left bottom
      {150, 20, 10, 20},  {289, 11, 10, 11},   // centre: one source column, stretched
      {150, 5, 10, 5},    {200, 35, 10, 35},   // top and bottom edges
      {5, 20, 5, 20},     {295, 20, 115, 20},  // left and right edges
  };
  for (const auto &c : cases) EXPECT_EQ(Pixel(*b, c.fx, c.fy), Source(c.sx, c.sy)) << c.fx << "," << c.fy;
  // Pieces are loaded once and shared.
  int loads = fLoads;
  // A face of another width reuses the pieces already held in fPieces, so the loader count does
  // not change.
  EXPECT_TRUE(fProducer.MakeFace(0, 200, 0, 0, 0));
  EXPECT_EQ(fLoads, loads);
  // A colour adjustment changes the colours; 0, 0, 0 leaves them.
  TRef<TImage> tinted = fProducer.MakeFace(0, 300, 120, 0, 0);
  EXPECT_NE(Pixel(*tinted->GetMipLevel(0, pf::A8R8G8B8()), 150, 20), Source(10, 20));
}

TEST_F(ButtonFaces, ErrorPictures) {
  // Hover names a picture the loader lacks, click names one too narrow for its rectangles, and
  // look 3 has no section at all.
  Load(Look("NormalState", "face.png") + Look("HoverState", "missing.png") + Look("ClickState", "small.png"));
  struct Case {
    int look;
  } cases[] = {{1}, {2}, {3}};
  for (const auto &c : cases) {
    TRef<TImage> e = fProducer.MakeFace(c.look, 300, 0, 0, 0);
    ASSERT_TRUE(e) << c.look;
    TBitmap *b = e->GetMipLevel(0, pf::A8R8G8B8());
    // An error picture has its own size, not the requested 300 × 40.
    EXPECT_NE(b->Size(), (TSize{300, 40}));
    EXPECT_EQ(Pixel(*b, 0, 0), ColorRGBA(0, 0, 255, 255)); // yellow text on blue
    bool yellow = false;
    for (int y = 0; y < b->Height() && !yellow; ++y)
      for (int x = 0; x < b->Width(); ++x)
        if (Pixel(*b, x, y) == ColorRGBA(255, 255, 0, 255)) yellow = true;
    EXPECT_TRUE(yellow);
  }
  // The error text names the piece: a longer name makes a wider picture.
  TRef<TImage> missing = fProducer.MakeFace(1, 300, 0, 0, 0);
  TRef<TImage> none = fProducer.MakeFace(3, 300, 0, 0, 0);
  EXPECT_GT(missing->Width(), none->Width());
}

TEST_F(ButtonFaces, BadThemesNeverReadOutside) {
  // A centre rectangle outside its picture, a face narrower than its corners, odd widths.
  Load(Look("NormalState", "face.png", "500,-5,600,600"));
  // 5 and 1 are below the 20 pixels the two corners need, 20 is exactly that, and 121 is one past
  // the picture width.
  for (int width : {5, 1, 20, 121}) {
    TRef<TImage> f = fProducer.MakeFace(0, width, 0, 0, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Width(), width);
  }
  // Rectangles spanning the whole 32-bit range copy what exists, in bounded time.
  std::string huge = Look("NormalState", "face.png", "-2147483648,-2147483648,2147483647,2147483647");
  // Replaces the 24-character Top entry so that its top and bottom span the full 32-bit range as
  // well.
  huge.replace(huge.find("Top=face.png,10,0,110,10"), 24, "Top=face.png,10,-2147483648,110,2147483647");
  Load(huge);
  TRef<TImage> h = fProducer.MakeFace(0, 300, 0, 0, 0);
  ASSERT_TRUE(h);
  // Even with such rectangles, the left top corner is still copied straight from the picture.
  EXPECT_EQ(Pixel(*h->GetMipLevel(0, pf::A8R8G8B8()), 0, 0), Source(0, 0));
  EXPECT_FALSE(fProducer.MakeFace(0, 0, 0, 0, 0));
  EXPECT_FALSE(fProducer.MakeFace(0, -7, 0, 0, 0));
  // A zero, negative or overly large width makes no face at all.
  EXPECT_FALSE(fProducer.MakeFace(0, 1 << 30, 0, 0, 0));
}

TEST_F(ButtonFaces, NamesAndHost) {
  // The fields are theme, look, width and three colour adjustments, written colon-separated after
  // the Button: prefix.
  TButtonFaceName n{u"aqua", 2, 300, -10, 20, 30};
  EXPECT_EQ(n.Format(), u"Button: aqua:2:300:-10:20:30");
  EXPECT_EQ(TButtonFaceName::Parse(n.Format()), n);
  // An unreadable look and missing adjustments read as 0; only a different prefix makes the parse
  // fail.
  auto junk = TButtonFaceName::Parse(u"Button: t:x:12");
  ASSERT_TRUE(junk);
  EXPECT_EQ(*junk, (TButtonFaceName{u"t", 0, 12, 0, 0, 0}));
  EXPECT_FALSE(TButtonFaceName::Parse(u"Shadow: 1"));

  TButtonProducerHost host(Loader(), {}, &fPieces);
  EXPECT_FALSE(host.MakeNamed(u"Button: aqua:0:200:0:0:0")); // not loaded yet
  TMemoryStream ini(Look("NormalState", "face.png"));
  host.ProducerFor(u"aqua").Load(&ini);
  // ProducerFor returns the same producer object each time it is given the same theme name.
  EXPECT_EQ(&host.ProducerFor(u"aqua"), &host.ProducerFor(u"aqua"));
  TRef<TImage> face = host.MakeNamed(u"Button: aqua:0:200:0:0:0");
  ASSERT_TRUE(face);
  EXPECT_EQ(face->Width(), 200);
  EXPECT_FALSE(host.MakeNamed(u"Button: Aqua:0:200:0:0:0")); // theme names are exact
}

TEST(ButtonWidth, Formula) {
  struct Case {
    double minWidth, offsetX;
    bool keyFrame;
    double scaleX, w, h;
    int32_t expected;
  } cases[] = {
      {150, 100, true, 80, 80, 20, 168}, // (40 − round(20 × 40 / 100)) × 4 + 40
      {150, 100, false, 0, 80, 20, 200}, // no key frame: no margin term
      {400, 100, true, 100, 10, 20, 160}, // the minimum width wins
      {0, 0, true, 100, 0, 20, 40},      // never below the height
      {0, 100, true, 100, 10, 0, 40},    // an empty text
  };
  // The first argument, 40, is the face height; the last two cases show the result never goes
  // below it.
  for (const auto &c : cases)
    EXPECT_EQ(ButtonFaceWidth(40, c.minWidth, c.offsetX, c.keyFrame, c.scaleX, c.w, c.h), c.expected);
}

} // namespace
} // namespace kel
