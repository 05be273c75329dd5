/*
 * Tests the print dialog and its helpers. It covers the layout with and without a Save button,
 * which picture Print or Save asks the provider for, and the orientation it prints in. It also
 * checks byte-exact saving of the stored file or a bitmap of the frame, proposed file names,
 * fitting a picture to a page, drawing it with cairo and writing a one-page PDF. FakeProvider
 * answers picture requests and records each one. TFlow wraps a TScriptedDialogRunner whose print
 * callback records a line of text instead of printing. The tests compare those recorded lines and
 * requests with the expected ones.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "core/stream.h"
#include "image/bmp_reader.h"
#include "image/pixel_format.h"
#include "platform/gtk_dialogs.h"
#include "ui/gtk_dialog_runner.h"
#include "ui/kel_print_dialog.h"
#include "ui/scripted_dialog_runner.h"

namespace kel {
namespace {

// Same in-memory loader as in the password tests: the project text with the UTF-8 byte order mark
// in front.
std::unique_ptr<TIniFile> Project(const std::string &text) {
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream stream("\xEF\xBB\xBF" + text);
  ini->LoadFromStream(stream);
  return ini;
}

// A w × h A8R8G8B8 picture filled with one colour, for example 0xFFFF0000u for the red picture
// used in the fit tests.
std::unique_ptr<TBitmap> Picture(int w, int h, uint32_t color) {
  auto b = std::make_unique<TDirectBitmap>(w, h, pf::A8R8G8B8());
  b->FillRect({0, 0, w, h}, color);
  return b;
}

// A provider with a main picture, its stored file and the frame on screen; each can fail.
struct FakeProvider {
  // A null main or frame makes that request fail, and an empty file makes the stored-file request
  // fail.
  std::unique_ptr<TBitmap> main, frame;
  std::string file;
  UString name = u"C:\\Photos\\beach.jpg";
  int32_t slide = 2;
  // Requests are recorded as enum values, so the expected lists read as 0 for the main picture, 1
  // for the frame and 2 for the stored file, in the order asked.
  std::vector<int> asked;
  TPrintPictureProvider Provider() {
    // Every call fills in the slide index and the name first, even when the request then fails. A
    // picture comes back as a new solid copy of the stored size, red for the main picture and
    // green for the frame, so a test can tell which one was used.
    return [this](TPictureRequest r, int32_t &index, UString &n, TStream *stream, std::unique_ptr<TBitmap> &bitmap) {
      asked.push_back(static_cast<int>(r));
      index = slide;
      n = name;
      switch (r) {
      case TPictureRequest::MainPicture:
        if (!main) return false;
        bitmap = Picture(main->Width(), main->Height(), 0xFFFF0000u);
        return true;
      case TPictureRequest::CurrentFrame:
        if (!frame) return false;
        bitmap = Picture(frame->Width(), frame->Height(), 0xFF00FF00u);
        return true;
      case TPictureRequest::MainPictureFile:
        if (file.empty()) return false;
        // The stored bytes go straight into the stream the dialog passes in, so the saved copy can
        // be compared byte for byte.
        stream->WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
        return true;
      }
      // Any other request value is refused.
      return false;
    };
  }
};

// Members are built in declaration order, so transcript and printed exist before runner takes a
// pointer to one and a callback that writes to the other.
struct TFlow {
  std::ostringstream transcript;
  std::vector<std::string> printed;
  TScriptedDialogRunner runner;
  explicit TFlow(std::deque<std::string> lines)
      : runner(std::move(lines), &transcript, [this](const TBitmap &p, const UString &title, bool landscape,
                                                     const std::string &path) {
          // Each print becomes a line such as "Slideshow 800x600 landscape out.pdf"; returning
          // true reports that printing worked.
          printed.push_back(ToUtf8(title) + " " + std::to_string(p.Width()) + "x" + std::to_string(p.Height()) +
                            (landscape ? " landscape " : " portrait ") + path);
          return true;
        }) {}
};

TEST(PrintDialog, LayoutWithAndWithoutSave) {
  // CanRestore=1 is what adds the Save button; the plain dialog built without an ini has three
  // items and a null SaveButton.
  auto ini = Project("[Main]\nCanRestore=1\nopt_lng_print_caption=Drucken\nopt_lng_print_button6=Sichern\n");
  TFlow r({});
  TKelPrintDialog box(ini.get(), r.runner, nullptr);
  EXPECT_EQ(box.Text, u"Drucken");
  // Two columns of 125-wide buttons at x 12 and 145, in rows at y 12 and 49, inside a 282 × 86
  // box.
  EXPECT_EQ(box.Bounds, (TDialogRect{0, 0, 282, 86}));
  ASSERT_EQ(box.Items.size(), 4u);
  EXPECT_EQ(box.Items[0]->Id, kPrintPrint);
  EXPECT_EQ(box.Items[0]->Bounds, (TDialogRect{12, 12, 125, 25}));
  ASSERT_NE(box.SaveButton, nullptr);
  EXPECT_EQ(box.SaveButton->Text, u"Sichern");
  EXPECT_EQ(box.SaveButton->Bounds, (TDialogRect{145, 12, 125, 25}));
  EXPECT_EQ(box.Items[2]->Text, u"Change Printer");
  EXPECT_EQ(box.Items[2]->Bounds, (TDialogRect{12, 49, 125, 25}));
  EXPECT_EQ(box.OnlyMainImage->Text, u"Only Main Image");
  EXPECT_EQ(box.OnlyMainImage->Bounds, (TDialogRect{145, 49, 125, 25}));
  EXPECT_FALSE(box.OnlyMainImage->Checked);
  EXPECT_EQ(box.OnlyMainImage->Id, 0);
  TKelPrintDialog plain(nullptr, r.runner, nullptr);
  EXPECT_EQ(plain.SaveButton, nullptr);
  EXPECT_EQ(plain.Items.size(), 3u);
}

TEST(PrintDialog, PrintsTheChosenPictureInItsOrientation) {
  // The script line works the dialog, and the runner's next line answers the print or printer
  // prompt. Landscape is used only when width exceeds height, so 700 × 700 prints portrait. With
  // the check box on, the main picture is asked first and the frame only if that fails ({0, 1}).
  // Without it only the frame is asked. When nothing can be had the box closes with 2. Printer
  // setup (1000) keeps the box open until escape.
  struct Case {
    const char *line;
    int mainW, mainH, frameW, frameH; // 0: that request fails
    const char *printed;
    int result;
    std::vector<int> asked;
  } cases[] = {
      {"dialog check 1 on; press 1001", 800, 600, 320, 240, "Slideshow 800x600 landscape out.pdf", 1, {0}},
      {"dialog check 1 on; press 1001", 600, 800, 320, 240, "Slideshow 600x800 portrait out.pdf", 1, {0}},
      {"dialog check 1 on; press 1001", 700, 700, 320, 240, "Slideshow 700x700 portrait out.pdf", 1, {0}},
      {"dialog press 1001", 800, 600, 240, 320, "Slideshow 240x320 portrait out.pdf", 1, {1}},
      {"dialog check 1 on; press 1001", 0, 0, 320, 240, "Slideshow 320x240 landscape out.pdf", 1, {0, 1}},
      {"dialog press 1001", 0, 0, 0, 0, "", 2, {1}},                  // nothing to print: closed
      {"dialog press 1000; press 1000; escape", 800, 600, 320, 240, "", 2, {}}, // the box stays
  };
  for (const Case &c : cases) {
    // Scripts that press 1000 get two printer answers, one for each press; all others get the file
    // the print goes to.
    const bool setup = std::string(c.line).find("1000") != std::string::npos;
    TFlow r(setup ? std::deque<std::string>{c.line, "printer ok", "printer cancel"}
                  : std::deque<std::string>{c.line, "print out.pdf"});
    FakeProvider p;
    // A zero width leaves that picture null, so its request fails.
    if (c.mainW) p.main = Picture(c.mainW, c.mainH, 0);
    if (c.frameW) p.frame = Picture(c.frameW, c.frameH, 0);
    TKelPrintDialog box(nullptr, r.runner, p.Provider());
    EXPECT_EQ(r.runner.Run(box), c.result) << c.line;
    EXPECT_EQ(r.printed.empty() ? "" : r.printed[0], c.printed) << c.line;
    EXPECT_EQ(p.asked, c.asked) << c.line;
  }
}

// Each test works in a temporary folder named after the process id, made in SetUp and removed with
// its contents in TearDown.
class PrintSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = std::filesystem::temp_directory_path() / ("kel_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(fDir);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  std::string Path(const std::string &name) const { return (fDir / name).string(); }
  std::filesystem::path fDir;
};

TEST_F(PrintSaveTest, TheStoredPictureByteForByte) {
  auto ini = Project("[Main]\nCanRestore=1\n");
  // Check box on, then Save (1002), saves the stored file; the save prompt is answered with a path
  // that has no extension.
  TFlow r({"dialog check 1 on; press 1002", "save " + Path("copy")});
  FakeProvider p;
  // 22 bytes with a zero byte inside, kept by the explicit length, so the copy must not stop at
  // that zero.
  p.file = std::string("\xFF\xD8\xFF\xE0 any bytes \0 at all\xFF\xD9", 22);
  p.frame = Picture(32, 24, 0);
  TKelPrintDialog box(ini.get(), r.runner, p.Provider());
  EXPECT_EQ(r.runner.Run(box), kPrintSave);
  // The proposed name is the last part of the provider's name, and the filter comes from its
  // extension.
  EXPECT_NE(r.transcript.str().find("save \"beach.jpg\" *.jpg -> "), std::string::npos) << r.transcript.str();
  const auto bytes = ReadFileBytes(Path("copy.jpg")); // the default extension is added
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), p.file);
  // Only the stored file is requested; the frame is never asked for.
  EXPECT_EQ(p.asked, std::vector<int>{2});
}

TEST_F(PrintSaveTest, CancelKeepsTheBoxAndOtherwiseTheFrameIsSaved) {
  auto ini = Project("[Main]\nCanRestore=1\n");
  // Cancelled with the check box: the box stays; without it the frame is proposed as
  // "Slide" + the slide's number, and written as a Windows bitmap.
  TFlow r({"dialog check 1 on; press 1002; check 1 off; press 1002", "save cancel", "save " + Path("frame.bmp")});
  FakeProvider p;
  p.file = "JPEG";
  p.frame = Picture(5, 3, 0);
  TKelPrintDialog box(ini.get(), r.runner, p.Provider());
  EXPECT_EQ(r.runner.Run(box), kPrintSave);
  EXPECT_NE(r.transcript.str().find("save \"Slide3.bmp\" *.bmp -> "), std::string::npos) << r.transcript.str();
  TFileStream file(Path("frame.bmp"), TFileMode::Read);
  auto bmp = ReadBmp(file);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->Width(), 5);
  EXPECT_EQ(bmp->Height(), 3);
  // The bitmap keeps three bytes per pixel in blue, green, red order, so the green frame reads
  // 0x00, 0xFF, 0x00.
  ASSERT_EQ(bmp->BytesPerPixel(), 3);
  uint8_t bgr[3] = {};
  bmp->GetPixels(bgr, 3, 1, 2, 4, 0);
  EXPECT_EQ(bgr[0], 0x00) << "the frame the provider gives: green";
  EXPECT_EQ(bgr[1], 0xFF);
  EXPECT_EQ(bgr[2], 0x00);
  // A name with folders proposes its last piece; a stored file that cannot be had, or has
  // no name, falls back to the frame.
  EXPECT_EQ(ProposedFileName(u"C:\\Photos\\2008\\beach.jpg"), u"beach.jpg");
  // A forward slash also counts as a separator; the relative parts before the last one are
  // dropped.
  EXPECT_EQ(ProposedFileName(u"../../etc/passwd"), u"passwd");
  // A last part of ".." proposes an empty name.
  EXPECT_EQ(ProposedFileName(u"C:\\Photos\\.."), u"");
  // The extension is taken only from the last part, so a dot in a folder name gives none.
  EXPECT_EQ(SaveFileExtension(u"C:\\a.b\\file"), u"");
  EXPECT_EQ(SaveFileExtension(u"x.jpeg"), u"jpeg");
  TFlow fallback({"dialog check 1 on; press 1002", "save cancel"});
  FakeProvider noFile;
  noFile.frame = Picture(4, 4, 0);
  TKelPrintDialog box2(ini.get(), fallback.runner, noFile.Provider());
  EXPECT_EQ(fallback.runner.Run(box2), kPrintSave) << "the frame's save closes the box even when cancelled";
  // With no stored file, Save falls back to the frame: requests go to the stored file, then the
  // frame. Cancelling that save still closes the box with kPrintSave.
  EXPECT_EQ(noFile.asked, (std::vector<int>{2, 1}));
}

TEST_F(PrintSaveTest, AFileThatCannotBeWrittenIsReported) {
  auto ini = Project("[Main]\nCanRestore=1\n");
  // The path points into a folder that does not exist, so the write fails and the runner's message
  // appears in the transcript.
  TFlow r({"dialog check 1 on; press 1002", "save " + Path("no/such/folder/x.jpg")});
  FakeProvider p;
  p.file = "JPEG";
  TKelPrintDialog box(ini.get(), r.runner, p.Provider());
  r.runner.Run(box);
  EXPECT_NE(r.transcript.str().find("message: Cannot write the file"), std::string::npos) << r.transcript.str();
  // Without CanRestore there is no Save button to press.
  TFlow plain({"dialog press 1002"});
  TKelPrintDialog box2(nullptr, plain.runner, p.Provider());
  // Pressing 1002 ends nothing, so the script runs out and the box ends with kDialogCancel; the
  // single request left over is from the first box.
  EXPECT_EQ(plain.runner.Run(box2), kDialogCancel);
  EXPECT_TRUE(p.asked.size() == 1);
}

TEST(PrintFit, ThePictureFillsThePageKeepingItsShape) {
  // Each case gives picture and page sizes and the expected left, top, width and height. The
  // picture is scaled to fill the page's tighter side and centred along the other. For example,
  // 600 × 800 on 4000 × 6000 gives width 4000, height 5333 and top (6000 − 5333) / 2 = 333. A zero
  // picture or page side gives an empty placement, and a very flat picture can round to height 0.
  struct Case {
    int64_t w, h, pw, ph;
    TPagePlacement at;
  } cases[] = {
      {800, 600, 4000, 3000, {0, 0, 4000, 3000}},
      {600, 800, 4000, 6000, {0, 333, 4000, 5333}},
      {800, 600, 3000, 4000, {0, 875, 3000, 2250}},
      {100, 1000, 4000, 3000, {1850, 0, 300, 3000}},
      {1, 1, 7, 5, {1, 0, 5, 5}},
      {60000, 1, 4000, 3000, {0, 1500, 4000, 0}},
      {0, 600, 4000, 3000, {}},
      {800, 600, 0, 3000, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FitPictureToPage(c.w, c.h, c.pw, c.ph), c.at) << c.w << "x" << c.h << " on " << c.pw << "x" << c.ph;
}

TEST(PrintFit, DrawsThePictureWhereItBelongs) {
  // A red 80 × 60 picture on a white 400 × 600 page: 400 × 300 at (0, 150).
  auto picture = Picture(80, 60, 0xFFFF0000u);
  const std::vector<uint8_t> rows = PictureRows(*picture);
  // Rows of 80 pixels at four bytes each make the 320-byte stride.
  TPrintPicture p{rows.data(), 80, 60, 320};
  // A white RGB24 page; cairo keeps each pixel in a 32-bit word, and at masks off its unused top
  // byte.
  cairo_surface_t *page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 600);
  cairo_t *cr = cairo_create(page);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  ASSERT_TRUE(DrawPictureOnPage(cr, p, 400, 600));
  cairo_surface_flush(page);
  auto at = [&](int x, int y) {
    const auto *row = cairo_image_surface_get_data(page) + y * cairo_image_surface_get_stride(page);
    return reinterpret_cast<const uint32_t *>(row)[x] & 0xFFFFFFu;
  };
  // Scale 5 turns 80 × 60 into 400 × 300, placed at (600 − 300) / 2 = 150. Red therefore fills
  // rows 150 to 449 and the rows just outside them stay white.
  EXPECT_EQ(at(200, 149), 0xFFFFFFu);
  EXPECT_EQ(at(200, 150), 0xFF0000u);
  EXPECT_EQ(at(0, 300), 0xFF0000u);
  EXPECT_EQ(at(399, 449), 0xFF0000u);
  EXPECT_EQ(at(200, 450), 0xFFFFFFu);
  // A picture with no data and no size is refused.
  EXPECT_FALSE(DrawPictureOnPage(cr, {nullptr, 0, 0, 0}, 400, 600));
  cairo_destroy(cr);
  cairo_surface_destroy(page);
}

TEST(PrintFit, APdfWithoutAPrinter) {
  const std::string path = (std::filesystem::temp_directory_path() / ("kel_print_" + std::to_string(getpid()) + ".pdf")).string();
  auto picture = Picture(80, 60, 0xFFFF0000u);
  const std::vector<uint8_t> rows = PictureRows(*picture);
  // No printer is needed; landscape gives an A4 page whose MediaBox starts with a width of 841
  // points.
  ASSERT_TRUE(CairoPrintPictureToPdf({rows.data(), 80, 60, 320}, "Slideshow", true, path));
  const auto bytes = ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.substr(0, 5), "%PDF-");
  EXPECT_NE(text.find("/MediaBox [ 0 0 841"), std::string::npos) << "an A4 page in landscape";
  EXPECT_NE(text.find("/Count 1"), std::string::npos);
  std::filesystem::remove(path);
  // A path in a folder that does not exist makes the PDF write fail.
  EXPECT_FALSE(CairoPrintPictureToPdf({rows.data(), 80, 60, 320}, "Slideshow", true, "/no/such/folder/x.pdf"));
}

} // namespace
} // namespace kel
