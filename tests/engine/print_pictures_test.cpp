/*
 * Checks TPrintPictures, which hands out the picture of the slide playing at a given time as the
 * original file, as a decoded bitmap or as the current frame. The fixture writes a small JPEG, a
 * BMP and an unpacked project text, opens the text through OpenProjectShow and builds a TKelSource
 * model over the locator's accessor. Each TPrintPictures is built for one slide index found with
 * SlideIndexAt. The model and locator are released before the folder is removed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/stream.h"
#include "engine/print_pictures.h"
#include "image/bmp_reader.h"
#include "image/pixel_format.h"
#include "image_fixtures.h"
#include "model/kel_source.h"

namespace kel {
namespace {

// A project text with a JPEG named by the slide's "picture" key, a BMP marked as the second
// slide's main picture and a third slide without a picture.
class PrintPicturesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder is named after the process, so tests in one run use the same name, and TearDown
    // removes it after each test.
    fDir = std::filesystem::temp_directory_path() / ("kel_callback_" + std::to_string(getpid()));
    std::filesystem::create_directories(fDir / "pics");
    fJpeg = test::EncodeJpeg(16, 8, test::TBytes(16 * 8 * 3, 77), false);
    Write("pics/photo.jpg", fJpeg);
    test::TBmpLayout bmp;
    bmp.Width = 6;
    bmp.Height = 4;
    // 6 pixels make 18 bytes a row, padded to the next multiple of 4, which is 20.
    bmp.Pixels = test::TBytes(20 * 4, 0x40); // rows of 18 bytes padded to 20
    Write("red.bmp", test::MakeBmp(bmp));
    // Slide 1 names its picture through the picture key. On slide 2 the first MainImage has no
    // ImageIndex, while the one nested in the box has ImageIndex=0 and names red.bmp. Slide 3 has
    // no picture, and the slides end at 1000, 2000 and 3000 ms.
    const std::string text = "\xEF\xBB\xBF[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n"
                             "[Slide1]\npicture=pics\\photo.jpg\n"
                             "[Slide2]\nobject a:MainImage\n  ImageName=other.jpg\nend\n"
                             "object b:Box\n  object p:MainImage\n    ImageIndex=0\n    ImageName=red.bmp\n  end\nend\n"
                             "[Slide3]\n";
    Write("Project.kel", test::TBytes(text.begin(), text.end()));
    fLocator = OpenProjectShow((fDir / "Project.kel").string(), false);
    ASSERT_NE(fLocator, nullptr);
    // Relative picture names are resolved from this folder, given with a trailing slash.
    fLocator->Accessor().SetBaseFolder(FromUtf8(fDir.string() + "/"));
    fModel = std::make_unique<TKelSource>(&fLocator->Accessor(), false, fLocator->ProjectText());
  }
  void TearDown() override {
    fModel.reset();
    fLocator.reset();
    std::filesystem::remove_all(fDir);
  }
  void Write(const std::string &name, const test::TBytes &bytes) {
    WriteFileBytes((fDir / name).string(), bytes.data(), bytes.size());
  }
  std::filesystem::path fDir;
  test::TBytes fJpeg;
  std::unique_ptr<TKelShowLocator> fLocator;
  std::unique_ptr<TKelSource> fModel;
};

TEST_F(PrintPicturesTest, TheSlidesPictureAsFileAndAsBitmap) {
  auto frame = std::make_unique<TDirectBitmap>(4, 3, pf::A8R8G8B8());
  // 500 ms falls before the first sync point, 1000, so this is slide index 0.
  TPrintPictures jpeg(fLocator.get(), fModel.get(), std::move(frame), SlideIndexAt(fModel.get(), 1500 - 1000));
  int32_t index = -9;
  UString name;
  std::unique_ptr<TBitmap> bitmap;
  TMemoryStream file;
  ASSERT_TRUE(jpeg.Provide(TPictureRequest::MainPictureFile, index, name, &file, bitmap));
  // index comes back as the slide index, and name as the picture's name in the project text.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(name, u"pics\\photo.jpg");
  EXPECT_EQ(file.Bytes(), fJpeg) << "a JPEG is handed over byte for byte";
  ASSERT_TRUE(jpeg.Provide(TPictureRequest::MainPicture, index, name, nullptr, bitmap));
  EXPECT_EQ(bitmap->Width(), 16);
  // The current frame is the 4 x 3 bitmap handed to the constructor.
  ASSERT_TRUE(jpeg.Provide(TPictureRequest::CurrentFrame, index, name, nullptr, bitmap));
  EXPECT_EQ(bitmap->Width(), 4);

  // The second slide: the marked picture, a BMP, comes as a Windows bitmap.
  TPrintPictures marked(fLocator.get(), fModel.get(), nullptr, SlideIndexAt(fModel.get(), 1500));
  TMemoryStream bmp;
  ASSERT_TRUE(marked.Provide(TPictureRequest::MainPictureFile, index, name, &bmp, bitmap));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(name, u"red.bmp");
  // The stream is rewound so ReadBmp parses from the start of what was written.
  bmp.SetPosition(0);
  auto back = ReadBmp(bmp);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Width(), 6);
  EXPECT_FALSE(marked.Provide(TPictureRequest::CurrentFrame, index, name, nullptr, bitmap)) << "no frame";

  // No picture on the third slide; before the show no slide at all.
  TPrintPictures none(fLocator.get(), fModel.get(), nullptr, SlideIndexAt(fModel.get(), 2500));
  EXPECT_EQ(none.PictureName(), u"");
  TMemoryStream nothing;
  EXPECT_FALSE(none.Provide(TPictureRequest::MainPictureFile, index, name, &nothing, bitmap));
  EXPECT_FALSE(none.Provide(TPictureRequest::MainPicture, index, name, nullptr, bitmap));
  // index is still set to the slide even when no picture is found.
  EXPECT_EQ(index, 2);
  // Without a model there is no slide, so the result is -1.
  EXPECT_EQ(SlideIndexAt(nullptr, 100), -1);
}

TEST_F(PrintPicturesTest, AMissingOrDamagedPictureIsNoPicture) {
  // Only the first three bytes of a JPEG remain, so decoding fails.
  Write("pics/photo.jpg", test::TBytes{0xFF, 0xD8, 0xFF});
  TPrintPictures damaged(fLocator.get(), fModel.get(), nullptr, 0);
  int32_t index;
  UString name;
  std::unique_ptr<TBitmap> bitmap;
  EXPECT_FALSE(damaged.Provide(TPictureRequest::MainPicture, index, name, nullptr, bitmap));
  // With the file gone, even the raw bytes cannot be provided.
  std::filesystem::remove(fDir / "pics/photo.jpg");
  TMemoryStream file;
  EXPECT_FALSE(damaged.Provide(TPictureRequest::MainPictureFile, index, name, &file, bitmap));
}

} // namespace
} // namespace kel
