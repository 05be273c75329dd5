/*
 * Checks that pictures loaded through one TFileAccessor over a TMappedFileSource share a single
 * decoded store per name, in any letter case, using the global counters SharedPictureDecodes and
 * LiveImageHandles as evidence. The fixture writes a real 3 × 2 bitmap and a fake one into a
 * scratch folder and sets the accessor's base folder to that folder. TearDown resets the
 * process-wide placeholder maker, so a maker installed by one test never reaches the next. The
 * tests also cover placeholders for missing and undecodable files, picture providers, orientation
 * queries and two threads loading one name at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "show/file_accessor.h"
#include "show/file_source.h"
#include "show/image_handle.h"
#include "image/sys_bitmap_store.h"
#include "show_fixtures.h"

namespace kel {
namespace {

using test::ScratchFolder;

// A 3 × 2 24-bit bottom-up BMP: the top row red, the bottom row blue.
std::vector<uint8_t> SmallBmp() {
  // The header is written field by field: signature, total file size, a reserved zero, pixel-data
  // offset 54 (a 14-byte file header plus the 40-byte info header), info-header size 40, then
  // width 3 and height 2.
  std::vector<uint8_t> b = {'B', 'M'};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Three pixels of three bytes give 9 bytes, rounded up to a multiple of 4 gives 12, so the file
  // size put next is 54 + 12 × 2 = 78.
  uint32_t rowBytes = 12; // 9 bytes padded to 4
  put32(54 + rowBytes * 2);
  put32(0);
  put32(54);
  put32(40);
  put32(3);
  put32(2);
  // One plane and 24 bits per pixel, as two 16-bit fields; the six zero words after them complete
  // the 40-byte info header.
  b.insert(b.end(), {1, 0, 24, 0});
  for (int i = 0; i < 6; ++i) put32(0);
  // A positive height means bottom-up storage, so row 0 written here is the bottom of the picture
  // and row 1 is the top.
  for (int row = 0; row < 2; ++row) { // bottom row first
    for (int x = 0; x < 3; ++x) {
      if (row == 0) b.insert(b.end(), {255, 0, 0}); // blue (B, G, R)
      else b.insert(b.end(), {0, 0, 255});          // red
    }
    // Three pad bytes bring each 9-byte row to its 12-byte stride.
    b.insert(b.end(), {0, 0, 0});
  }
  return b;
}

class SharedPictures : public ::testing::Test {
protected:
  void SetUp() override {
    fFolder.Write("media/photo.bmp", SmallBmp());
    // broken.bmp starts with the same two signature letters but has no usable header, so the file
    // exists yet cannot be decoded; this is what separates the load-error placeholder from the
    // not-found one.
    fFolder.Write("media/broken.bmp", std::string("BM not really a picture"));
    fAccessor = std::make_unique<TFileAccessor>(MakeRef<TMappedFileSource>());
    fAccessor->SetBaseFolder(FromUtf8(fFolder.Path() + "/"));
  }
  // The placeholder maker is global, so it is cleared even when a test installed one and then
  // failed.
  void TearDown() override { SetPlaceholderMaker(nullptr); }
  UString Name(const std::string &relative) { return FromUtf8(fFolder.Path() + "/" + relative); }

  ScratchFolder fFolder;
  std::unique_ptr<TFileAccessor> fAccessor;
};

// The second name differs only in letter case and still adds just one decode and yields the same
// store. A clone keeps that store and is still a TSharedImage. A second accessor with its own
// source decodes again, which shows sharing is per source and not global.
TEST_F(SharedPictures, OneDecodeForEveryUseOfAName) {
  int64_t decodes = SharedPictureDecodes();
  TRef<TImage> a = fAccessor->LoadPicture(Name("media/photo.bmp"));
  TRef<TImage> b = fAccessor->LoadPicture(Name("MEDIA/Photo.BMP")); // another letter case
  ASSERT_TRUE(a && b);
  EXPECT_EQ(SharedPictureDecodes() - decodes, 1);
  EXPECT_EQ(a->Store(), b->Store());
  EXPECT_EQ(a->Width(), 3);
  EXPECT_EQ(a->Height(), 2);
  TRef<TImage> copy = a->Clone();
  EXPECT_EQ(copy->Store(), a->Store());
  EXPECT_NE(dynamic_cast<TSharedImage *>(copy.Get()), nullptr);
  // Another source decodes on its own.
  TFileAccessor other(MakeRef<TMappedFileSource>());
  TRef<TImage> c = other.LoadPicture(Name("media/photo.bmp"));
  EXPECT_NE(c->Store(), a->Store());
  EXPECT_EQ(SharedPictureDecodes() - decodes, 2);
}

// Once the last picture using a handle is released, the handle goes away, so a later load of the
// same name has to decode anew.
TEST_F(SharedPictures, HandlesGoWithTheirLastPicture) {
  int64_t live = LiveImageHandles();
  {
    TRef<TImage> a = fAccessor->LoadPicture(Name("media/photo.bmp"));
    EXPECT_EQ(LiveImageHandles(), live + 1);
  }
  EXPECT_EQ(LiveImageHandles(), live);
  int64_t decodes = SharedPictureDecodes();
  TRef<TImage> again = fAccessor->LoadPicture(Name("media/photo.bmp")); // decoded anew
  EXPECT_EQ(SharedPictureDecodes() - decodes, 1);
}

TEST_F(SharedPictures, PlaceholdersForMissingAndBrokenPictures) {
  std::vector<TPlaceholderText> asked;
  // The maker receives the requested name split into kind, file name and folder, and its 7 × 5
  // bitmap becomes the picture's store.
  SetPlaceholderMaker([&](const TPlaceholderText &t) {
    asked.push_back(t);
    return TRef<TBitmapStore>(MakeRef<TWrapperBitmapStore>(u"", TGetPostHook{}, std::make_unique<TDirectBitmap>(7, 5, pf::A8R8G8B8())));
  });
  TRef<TImage> missing = fAccessor->LoadPicture(u"C:\\Show\\media\\gone.jpg");
  TRef<TImage> broken = fAccessor->LoadPicture(Name("media/broken.bmp"));
  ASSERT_TRUE(missing && broken);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, TPlaceholderKind::ImageNotFound);
  EXPECT_EQ(asked[0].fileName, u"gone.jpg");
  EXPECT_EQ(asked[0].folder, u"C:\\Show\\media");
  EXPECT_EQ(asked[1].kind, TPlaceholderKind::ImageLoadError);
  EXPECT_EQ(std::u16string(PlaceholderTitle(asked[1].kind)), u"Image load error:");
  EXPECT_EQ(missing->Width(), 7);
  // A failed load is not retried while its picture lives.
  TRef<TImage> again = fAccessor->LoadPicture(u"C:\\Show\\media\\gone.jpg");
  // The maker was not called again: the failed entry is still alive through missing, so the same
  // placeholder store comes back.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(again->Store(), missing->Store());
  // The default placeholder shows its four lines in yellow on opaque blue.
  SetPlaceholderMaker(nullptr);
  TRef<TImage> plain = fAccessor->LoadPicture(u"C:\\Show\\nowhere.png");
  ASSERT_TRUE(plain);
  // Level 0 is requested in A8R8G8B8 so each pixel can be read as a single 32-bit value and
  // compared with the two expected colours.
  TBitmap *level = plain->GetMipLevel(0, pf::A8R8G8B8());
  ASSERT_NE(level, nullptr);
  int yellow = 0, blue = 0;
  for (int y = 0; y < level->Height(); ++y) {
    auto *row = reinterpret_cast<const uint32_t *>(level->ScanLine(y));
    for (int x = 0; x < level->Width(); ++x) {
      yellow += row[x] == 0xFFFFFF00u;
      blue += row[x] == 0xFF0000FFu;
    }
  }
  EXPECT_GT(yellow, 0); // text
  EXPECT_GT(blue, yellow); // on a blue ground
  // A height above a twentieth of the width is taken as a sign of several text lines rather than
  // one.
  EXPECT_GT(level->Height(), level->Width() / 20); // four lines, not one
}

TEST_F(SharedPictures, ProvidersAndOrientation) {
  TRef<TBitmapStore> provided = MakeRef<TWrapperBitmapStore>(u"", TGetPostHook{}, std::make_unique<TDirectBitmap>(9, 4, pf::A8R8G8B8()));
  // A provider sees every requested name and declines with nullptr; Detach hands out the image's
  // reference as a raw pointer for the accessor to own.
  auto handle = fAccessor->Source()->AddPictureProvider([&](UStringView name) -> TImage * {
    if (name != u"Button: ok") return nullptr;
    return MakeRef<TImage>(provided).Detach();
  });
  TRef<TImage> button = fAccessor->LoadPicture(u"Button: ok");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Store(), provided.Get());

  // A picture turned by 90 degrees shows with width and height swapped.
  fAccessor->Source()->SetOrientationQuery([](UStringView, int &w, int &h) {
    std::swap(w, h);
    return 6;
  });
  TRef<TImage> turned = fAccessor->LoadPicture(Name("media/photo.bmp"));
  EXPECT_EQ(turned->Width(), 2);
  EXPECT_EQ(turned->Height(), 3);
}

// Both threads load one name at the same moment; a single decode and a shared store show that the
// entry is created only once.
TEST_F(SharedPictures, TwoThreadsDecodeOnce) {
  int64_t decodes = SharedPictureDecodes();
  TRef<TImage> a, b;
  std::thread t1([&] { a = fAccessor->LoadPicture(Name("media/photo.bmp")); });
  std::thread t2([&] { b = fAccessor->LoadPicture(Name("media/photo.bmp")); });
  t1.join();
  t2.join();
  EXPECT_EQ(SharedPictureDecodes() - decodes, 1);
  EXPECT_EQ(a->Store(), b->Store());
}

} // namespace
} // namespace kel
