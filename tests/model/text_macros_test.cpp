/*
 * Tests how slide texts expand their macros and where the values come from. A table-backed
 * provider checks the parser on its own: case folding, path and date splitting, single expansion,
 * non-ASCII text and the length budget. The EXIF and IPTC readers are then fed JPEG bytes built in
 * memory, including cut and hostile files. Last, a fixture writes real pictures to a temporary
 * folder, loads slides from an ini project through a file accessor, and compares the text lines
 * the slides produce.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/exceptions.h"
#include "core/stream.h"
#include "image_fixtures.h"
#include "metadata_fixtures.h"
#include "model/exif_reader.h"
#include "model/iptc_reader.h"
#include "model/kel_box.h"
#include "model/kel_text.h"
#include "model/text_macros.h"
#include "model_test_util.h"
#include "show/file_accessor.h"
#include "show/file_source.h"

namespace kel {
namespace {

using test::TExifEntry;
using test::TExifLayout;

// A parser whose provider answers from a table and counts the questions.
struct TableParser {
  // Answers keyed by the exact macro word; a word missing from the table is answered with an empty
  // string.
  std::map<UString, UString> values;
  // Counts every word the parser passes to the provider, so tests can check which word a macro
  // turns into, not only the result.
  std::map<UString, int> asked;
  // The lambda captures this, so a TableParser must stay where it was built; each test keeps it as
  // a local and never copies it.
  TMTParser parser{[this](TMTParser &, UStringView macro) {
    ++asked[UString(macro)];
    auto it = values.find(UString(macro));
    return it == values.end() ? UString() : it->second;
  }};
  // Converts UTF-8 to the parser's string type and back, so cases can be written as narrow
  // literals.
  std::string Expand(const std::string &text) { return ToUtf8(parser.Expand(FromUtf8(text))); }
};

// Only long words are in the table: the path pieces are expected to come from kMacroPathNameExt,
// and date and time from the one full stamp.
TEST(TextMacros, ExpandsEveryMacroOfTheTable) {
  TableParser p;
  p.values = {{kMacroSlideIndex, u"3"},
              {kMacroSlidesCount, u"10"},
              {kMacroWidth, u"800"},
              {kMacroHeight, u"600"},
              {kMacroPathNameExt, u"C:\\Photos\\2008\\beach.jpg"},
              {kMacroExifDate, u"2008:07:14 18:22:05"},
              {kMacroExifTime, u"2008:07:14 18:22:05"},
              {kMacroExifComment, u"Sunset"},
              {kMacroExifDescription, u"Beach"},
              {u"<%MainImg.IPTC.City%>", u"Nice"},
              {u"<%MainImg.IPTC.CaptionWriter%>", u"Ann"}};
  // An absent value or an empty input comes back as a single blank, because an empty line is shown
  // as a blank.
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"Slide <%slideindex%> of <%SLIDESCOUNT%>", "Slide 3 of 10"},
      {"<%MainImg.Width%>x<%MainImg.Height%>", "800x600"},
      {"<%MainImg.FileName%>", "beach"},
      {"<%MainImg.FileNameExt%>", "beach.jpg"},
      {"<%MainImg.PathName%>", "C:\\Photos\\2008\\beach"},
      {"<%MainImg.PathNameExt%>", "C:\\Photos\\2008\\beach.jpg"},
      {"<%MainImg.FolderPath%>", "C:\\Photos\\2008\\"},
      {"<%MainImg.FolderName%>", "2008"},
      {"<%MainImg.Exif.Date%> at <%MainImg.Exif.Time%>", "2008:07:14 at 18:22:05"},
      {"<%MainImg.Exif.Comment%>/<%MainImg.Exif.Description%>", "Sunset/Beach"},
      {"<%MainImg.IPTC.City%> by <%mainimg.iptc.captionwriter%>", "Nice by Ann"},
      {"<%MainImg.IPTC.Country%>", " "},          // absent: empty, and an empty line is a blank
      {"<%SlideIndex%><%SlideIndex%>", "33"},       // every occurrence
      {"<%SlideIndx%> stays", "<%SlideIndx%> stays"}, // misspelled
      {"no macro at all", "no macro at all"},
      {"", " "},
      {"<%MainImg.Exif.Comment%>", "Sunset"},
  };
  // Streaming c.text names the failing input in the report.
  for (const Case &c : cases) EXPECT_EQ(p.Expand(c.text), c.expected) << c.text;
}

// Checks that every path macro asks for the whole path and cuts its piece locally, once per
// occurrence.
TEST(TextMacros, AsksTheProviderOncePerOccurrenceWithTheRightWord) {
  TableParser p;
  p.values = {{kMacroPathNameExt, u"a\\b.c"}};
  // The middle word is empty because a path with one separator has no innermost folder, as the
  // "\\x" row in PathPieces also shows.
  EXPECT_EQ(p.Expand("<%MainImg.FileName%> <%MainImg.FolderName%> <%MainImg.FileName%>"), "b  b");
  // Two FileName occurrences and one FolderName give three requests, all for PathNameExt.
  EXPECT_EQ(p.asked[kMacroPathNameExt], 3) << "the five path macros ask for the whole name";
  EXPECT_EQ(p.asked.count(kMacroFileName), 0u);
  p.Expand("<%MainImg.Exif.Time%>");
  // Date and time each ask once with their own word and cut date or time from the stamp.
  EXPECT_EQ(p.asked[kMacroExifTime], 1) << "date and time ask for themselves";
}

// Each value may hold macro words of its own; the expected output keeps them as literal text.
TEST(TextMacros, ValuesAreNeverExpandedAgain) {
  TableParser p;
  p.values = {{kMacroSlideIndex, u"2"},
              {kMacroPathNameExt, u"<%MainImg.PathNameExt%>\\<%SlideIndex%>.jpg"},
              {kMacroExifComment, u"<%SlidesCount%><%MainImg.Exif.Comment%>"},
              {kMacroSlidesCount, u"9"},
              {kMacroExifDescription, u"<%Slide"}};
  // A value holding its own word, or a later word, stays as it is; so does a word made of a
  // value and the text after it.
  EXPECT_EQ(p.Expand("<%MainImg.PathNameExt%>"), "<%MainImg.PathNameExt%>\\<%SlideIndex%>.jpg");
  // The value's own words stay literal, while the real SlidesCount after it still expands to 9.
  EXPECT_EQ(p.Expand("<%MainImg.Exif.Comment%> <%SlidesCount%>"), "<%SlidesCount%><%MainImg.Exif.Comment%> 9");
  // "<%Slide" and the following "Index%>" would form a word, but scanning goes on after the
  // inserted value, so no match is made.
  EXPECT_EQ(p.Expand("<%MainImg.Exif.Description%>Index%>"), "<%SlideIndex%>");
  // The piece after the last backslash, without its extension, looks like a macro but is never
  // scanned.
  EXPECT_EQ(p.Expand("<%MainImg.FileName%>"), "<%SlideIndex%>") << "cut pieces of a value stay too";
  // SlideIndex was never requested in any of the four expansions, so no value was read again.
  EXPECT_EQ(p.asked[kMacroSlideIndex], 0);
}

// Folding only A to Z keeps string lengths unchanged, so positions found in the folded text still
// point into the original.
TEST(TextMacros, NonAsciiTextKeepsItsPlaces) {
  TableParser p;
  p.values = {{kMacroSlideIndex, u"7"}, {kMacroPathNameExt, u"Фото\\Ölbild.png"}};
  // Only A–Z fold: a dotted capital I (whose full lower case is two characters) and other
  // letters around a macro keep its position; a look-alike letter inside a word is no match.
  EXPECT_EQ(p.Expand("\xC4\xB0<%SLIDEINDEX%>\xC3\x9C"), "\xC4\xB0" "7\xC3\x9C");
  EXPECT_EQ(p.Expand("<%Sl\xC4\xB0" "deIndex%>"), "<%Sl\xC4\xB0" "deIndex%>");
  // The expected bytes are the UTF-8 pieces of the table's path; FolderPath keeps the trailing
  // backslash.
  EXPECT_EQ(p.Expand("<%MainImg.FileName%> in <%MainImg.FolderPath%>"), "\xC3\x96lbild in \xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\\");
}

// A hundred values of 10000 characters ask for a million characters in total; the inserted text is
// capped while the literal text is kept.
TEST(TextMacros, LongValuesAreCut) {
  TableParser p;
  p.values = {{kMacroExifComment, UString(10000, u'x')}};
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<%MainImg.Exif.Comment%>|";
  const std::string out = p.Expand(text);
  // The output is ASCII, so bytes equal characters: kMaxInserted characters of values plus the 100
  // "|" separators.
  EXPECT_EQ(out.size(), TMTParser::kMaxInserted + 100) << "the values fill the budget, the text stays";
  // The first value arrives whole, so the cap applies to the total, not to each value.
  EXPECT_EQ(out.substr(0, 10001), std::string(10000, 'x') + "|");
}

// A default-built parser has no provider; expanding a macro then throws EAssertion instead of
// returning text.
TEST(TextMacros, WithoutProviderTheAssertionFails) {
  TMTParser parser;
  EXPECT_THROW(parser.Expand(u"<%SlideIndex%>"), EAssertion);
}

// The separator is the backslash. An extension is removed only when its dot lies in the last piece
// ("dir.v2" keeps its dot). A trailing backslash makes the folder itself the file piece. "a.b.c"
// loses only ".c".
TEST(TextMacros, PathPieces) {
  struct Case {
    const char16_t *path, *noExt, *file, *folder, *inner;
  } cases[] = {
      {u"C:\\Photos\\2008\\beach.jpg", u"C:\\Photos\\2008\\beach", u"beach.jpg", u"C:\\Photos\\2008\\", u"2008"},
      {u"beach.jpg", u"beach", u"beach.jpg", u"", u""},
      {u"", u"", u"", u"", u""},
      {u"C:\\dir.v2\\file", u"C:\\dir.v2\\file", u"file", u"C:\\dir.v2\\", u"dir.v2"},
      {u"C:\\dir\\", u"C:\\dir\\", u"dir", u"C:\\", u"dir"},
      {u"\\x", u"\\x", u"x", u"\\", u""},
      {u"a.b.c", u"a.b", u"a.b.c", u"", u""},
      {u"\\\\", u"\\\\", u"", u"\\", u""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(MacroRemoveExtension(c.path), c.noExt) << ToUtf8(c.path);
    EXPECT_EQ(MacroFileNamePiece(c.path), c.file) << ToUtf8(c.path);
    EXPECT_EQ(MacroFolderPiece(c.path), c.folder) << ToUtf8(c.path);
    EXPECT_EQ(MacroInnermostFolder(c.path), c.inner) << ToUtf8(c.path);
  }
  // The date is the part before the space and the time the part after it; a stamp without a space
  // has no time.
  EXPECT_EQ(MacroDatePart(u"2008:07:14 18:22:05"), u"2008:07:14");
  EXPECT_EQ(MacroTimePart(u"2008:07:14 18:22:05"), u"18:22:05");
  EXPECT_EQ(MacroDatePart(u"2008:07:14"), u"2008:07:14");
  EXPECT_EQ(MacroTimePart(u"2008:07:14"), u"");
}

// ---- EXIF ----

TExif ReadExif(const test::TMetaBytes &bytes) {
  // Each call reads into a fresh TExif and returns it by value, so results never mix across calls.
  TMemoryViewStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  TExif exif;
  exif.Read(s);
  return exif;
}

// Tags 270, 306 and 37510 are the EXIF ImageDescription, DateTime and UserComment; type 2 is ASCII
// and type 7 undefined bytes. The comment starts with the eight-byte character-code header, which
// the reader drops.
TEST(ExifReader, ReadsTheThreeFieldsInBothByteOrders) {
  for (bool big : {false, true}) {
    TExifLayout l;
    l.bigEndian = big;
    l.ifd0 = {{270, 2, std::string("Beach at dusk\0", 14)}, {306, 2, std::string("2008:07:14 18:22:05\0", 20)}};
    l.exifDir = {{37510, 7, std::string("ASCII\0\0\0Sunset", 14)}};
    TExif exif = ReadExif(test::BareJpeg({test::ExifSegment(l)}));
    EXPECT_EQ(exif.ImageDescription, u"Beach at dusk") << big;
    EXPECT_EQ(exif.DateTime, u"2008:07:14 18:22:05") << big;
    EXPECT_EQ(exif.UserComment, u"Sunset") << big;
  }
}

// IFD0 holds two comments; the Exif directory's comment overrides them both.
TEST(ExifReader, FindsTheSegmentAndPrefersTheExifDirectorysComment) {
  TExifLayout l;
  l.ifd0 = {{37510, 7, "  first one  "}, {37510, 7, "second"}};
  l.exifDir = {{37510, 7, std::string("UNICODE\0wide", 12)}};
  TExif exif = ReadExif(test::BareJpeg({test::ExifSegment(l)}));
  // With a UNICODE header the bytes are kept, and the zero shows as a blank.
  EXPECT_EQ(exif.UserComment, u"UNICODE wide") << "the Exif directory's replaces IFD0's";
  l.exifDir.clear();
  exif = ReadExif(test::BareJpeg({test::ExifSegment(l)}));
  // Only the first IFD0 comment counts; trailing blanks are trimmed and leading ones kept.
  EXPECT_EQ(exif.UserComment, u"  first one") << "IFD0's first: trailing blanks go";
  // Another segment before the EXIF one: found within the first 2000 bytes.
  test::TMetaBytes filler = test::Segment(0xE2, test::TMetaBytes(300, 7));
  exif = ReadExif(test::BareJpeg({filler, test::ExifSegment(l)}));
  EXPECT_EQ(exif.UserComment, u"  first one");
  // Windows-1252 bytes, a short inline value and a zero ending a string early.
  l.ifd0 = {{270, 2, "Caf\xE9\0junk"}, {306, 2, "No"}};
  exif = ReadExif(test::BareJpeg({test::ExifSegment(l)}));
  // The byte 0xE9 is read as Windows-1252 and becomes é.
  EXPECT_EQ(exif.ImageDescription, u"Caf\u00E9");
  // "No" fits inside the entry's four-byte value field, so it is read inline rather than through
  // an offset.
  EXPECT_EQ(exif.DateTime, u"No");
  // An IFD0 that says it has no entries is read up to its tag 0.
  l.zeroIfd0Count = true;
  exif = ReadExif(test::BareJpeg({test::ExifSegment(l)}));
  EXPECT_EQ(exif.ImageDescription, u"Caf\u00E9");
}

// Every prefix of a good file, including the whole file, may give each field empty or whole, never
// a partial or garbled value.
TEST(ExifReader, ForeignAndDamagedFilesGiveWhatWasRead) {
  TExifLayout l;
  l.ifd0 = {{270, 2, std::string("Description\0", 12)}, {306, 2, std::string("2001:01:01 00:00:00\0", 20)}};
  l.exifDir = {{37510, 7, "Comment here"}};
  const test::TMetaBytes good = test::BareJpeg({test::ExifSegment(l)});
  // Every prefix of the file: nothing breaks, and the fields are a part of the whole.
  for (size_t n = 0; n <= good.size(); ++n) {
    TExif exif = ReadExif(test::TMetaBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_TRUE(exif.ImageDescription.empty() || exif.ImageDescription == u"Description") << n;
    EXPECT_TRUE(exif.UserComment.empty() || exif.UserComment == u"Comment here") << n;
  }
  EXPECT_EQ(ReadExif(good).UserComment, u"Comment here");
  // Not a JPEG; a JPEG without EXIF; a too long string; offsets and counts far out.
  EXPECT_TRUE(ReadExif({'G', 'I', 'F', '8', '9', 'a'}).DateTime.empty());
  EXPECT_TRUE(ReadExif(test::BareJpeg({})).DateTime.empty());
  EXPECT_TRUE(ReadExif({0xFF, 0xD8}).DateTime.empty());
  EXPECT_TRUE(ReadExif({0xFF, 0xD8, 0xFF, 0xE0}).DateTime.empty());
  TExifLayout hostile;
  // The 10001-byte description goes past the 10000-byte limit; the other entries carry offsets or
  // counts far outside the segment, and 34665 is the Exif-directory pointer.
  hostile.ifd0 = {{270, 2, std::string(10001, 'a')},
                  {306, 2, "x", 0, true, 0xFFFFFFFFu},
                  {37510, 7, "y", 0, true, 10000},
                  {34665, 4, {}, 0xFFFFFFF0u}};
  TExif exif = ReadExif(test::BareJpeg({test::ExifSegment(hostile)}));
  EXPECT_TRUE(exif.ImageDescription.empty()) << "longer than 10000 bytes";
  EXPECT_TRUE(exif.DateTime.empty());
  // A file whose only APP1 starts right after the search window's first byte pair.
  exif.ImageDescription = u"stale";
  // The temporary stream lives until the end of the full expression, which covers the whole Read
  // call.
  exif.Read(*std::make_unique<TMemoryStream>(std::string("\xFF\xD8\xFF\xDB\0\0\0\0\0\xFF", 10)));
  EXPECT_TRUE(exif.ImageDescription.empty()) << "fields are cleared before each read";
}

// ---- IPTC ----

TEST(IptcReader, ReadsTheApplicationRecordFromAJpeg) {
  // Dataset numbers follow IPTC record 2: 5 object name, 80 by-line, 90 city; the city bytes are
  // UTF-8.
  const test::TMetaBytes jpeg =
      test::WithSegments(test::EncodeJpeg(8, 8, test::TBytes(8 * 8 * 3, 128), false),
                         {test::IptcSegment({{5, "Title"}, {80, "  Ann  "}, {80, "Bob"}, {90, "K\xC3\xB8" "benhavn"}})});
  TMemoryViewStream s(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  TIPTCData iptc;
  iptc.Read(s);
  EXPECT_EQ(iptc.Value(5), u"Title");
  // FirstValue gives the first of the repeated by-lines, with its blanks trimmed.
  EXPECT_EQ(iptc.FirstValue(80), u"Ann");
  ASSERT_NE(iptc.Values(80), nullptr);
  EXPECT_EQ(iptc.Values(80)->size(), 2u);
  EXPECT_EQ(iptc.Value(90), u"K\u00F8benhavn");
  // An absent dataset gives an empty Value but, as the end of the next test shows, a null Values.
  EXPECT_EQ(iptc.Value(101), u"");
  // The carrier handed to the library holds the segments, not the picture data.
  s.SetPosition(0);
  EXPECT_LT(IptcCarrier(s).size(), jpeg.size());
}

// Every third prefix of a good file may give the headline empty or whole.
TEST(IptcReader, DamagedAndForeignFilesGiveNoFields) {
  const test::TMetaBytes good = test::BareJpeg({test::IptcSegment({{105, "Headline"}})});
  for (size_t n = 0; n < good.size(); n += 3) {
    test::TMetaBytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    TMemoryViewStream s(cut.data(), static_cast<int64_t>(cut.size()));
    TIPTCData iptc;
    iptc.Read(s);
    EXPECT_TRUE(iptc.Value(105).empty() || iptc.Value(105) == u"Headline") << n;
  }
  // A dataset that says it is longer than its segment.
  test::TMetaBytes bad = good;
  // Finds the 0x1C marker for record 2, dataset 105; the next two bytes are the length, and a high
  // byte of 0x7F makes it far longer than the segment.
  for (size_t i = 0; i + 2 < bad.size(); ++i)
    if (bad[i] == 0x1C && bad[i + 1] == 2 && bad[i + 2] == 105) bad[i + 3] = 0x7F;
  TMemoryViewStream s(bad.data(), static_cast<int64_t>(bad.size()));
  TIPTCData iptc;
  iptc.Read(s);
  // The reader may stop or keep a short value, but must not read a long run past the segment.
  EXPECT_TRUE(iptc.Value(105).empty() || iptc.Value(105).size() < 200);
  TMemoryStream bmp(std::string("BM not a picture"));
  // Reading a non-JPEG into the used object has to drop the earlier datasets.
  iptc.Read(bmp);
  EXPECT_EQ(iptc.Values(105), nullptr);
}

// ---- Texts on slides ----

class TextMacroSlideTest : public ::testing::Test {
protected:
  // The process id in the folder name keeps parallel test runs apart.
  void SetUp() override {
    fDir = std::filesystem::temp_directory_path() / ("kel_macros_" + std::to_string(getpid()));
    std::filesystem::create_directories(fDir / "Photos" / "2008");
    TExifLayout l;
    l.ifd0 = {{306, 2, std::string("2008:07:14 18:22:05\0", 20)}};
    l.exifDir = {{37510, 7, std::string("ASCII\0\0\0Sunset", 14)}};
    File("Photos/2008/beach.jpg",
         test::WithSegments(test::EncodeJpeg(40, 30, test::TBytes(40 * 30 * 3, 200), false),
                            {test::ExifSegment(l), test::IptcSegment({{116, "(c) Ann"}, {80, " Ann "}})}));
    File("plain.jpg", test::EncodeJpeg(20, 10, test::TBytes(20 * 10 * 3, 90), false));
    // broken.jpg has an APP1 whose declared length runs past its few bytes.
    File("broken.jpg", test::BareJpeg({test::TMetaBytes{0xFF, 0xE1, 0x00, 0x40, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}}));
    fSource = MakeRef<TMappedFileSource>();
    fSource->SetSearchFolder(FromUtf8(fDir.string() + "/"));
    fAccessor = std::make_unique<TFileAccessor>(fSource);
    fHost.Accessor = fAccessor.get();
    fHost.SlideCount = 10;
    // The lambda reads fIni at call time, so it works only once Load has parsed a project.
    fHost.SectionByName = [this](UStringView name) -> const TCommonIniSection * { return fIni->FindSection(name); };
  }
  // Slides are built with a pointer to fHost, which holds the accessor, so they go first; the
  // folder is removed after the file source is released.
  void TearDown() override {
    fSlides.clear();
    fAccessor.reset();
    fSource = nullptr;
    std::filesystem::remove_all(fDir);
  }
  void File(const std::string &name, const test::TMetaBytes &bytes) {
    WriteFileBytes((fDir / name).string(), bytes.data(), bytes.size());
  }
  // Each slide is kept in fSlides so references returned by earlier calls stay valid within a
  // test. The time of 1000 falls inside the 0 to 5000 timing, so the texts are built.
  TKelSlide &Load(const std::string &body, int32_t position = 2) {
    fIni = test::Project("[Main]\n[Slide1]\n" + body);
    auto slide = std::make_unique<TKelSlide>(&fHost, 0);
    slide->Position = position;
    slide->Size = {320, 240};
    slide->Timing = TSlideInfo{0, 5000, 0, 0, 5000, {}};
    slide->ReadKeys(*fIni->FindSection(u"slide1"));
    slide->SetTimeAndUpdate(1000);
    fSlides.push_back(std::move(slide));
    return *fSlides.back();
  }
  // Only exact TKelText objects count, not derived types; lines come out in ForEach order.
  static std::vector<std::string> Texts(TKelSlide &slide) {
    std::vector<std::string> out;
    slide.ForEach([&](TKelObject &o) {
      if (auto *t = dynamic_cast<TKelText *>(&o); t && typeid(*t) == typeid(TKelText))
        for (const UString &line : t->Lines) out.push_back(ToUtf8(line));
    });
    return out;
  }
  std::filesystem::path fDir;
  TRef<TMappedFileSource> fSource;
  std::unique_ptr<TFileAccessor> fAccessor;
  TKelSlideHost fHost;
  std::unique_ptr<TIniFile> fIni;
  std::vector<std::unique_ptr<TKelSlide>> fSlides;
};

// "^&" breaks the text into lines, as the three expected lines show.
const char kAllFacts[] =
    "object t:Text\n"
    "  Text=\"<%SlideIndex%>/<%SlidesCount%> <%MainImg.Width%>x<%MainImg.Height%> <%MainImg.FolderName%>"
    "^&<%MainImg.Exif.Date%>|<%MainImg.Exif.Time%>|<%MainImg.Exif.Comment%>^&"
    "<%MainImg.IPTC.Copyright%>|<%MainImg.IPTC.AuthorByline%>\"\n"
    "end\n";

TEST_F(TextMacroSlideTest, ShowsTheMainPicturesFacts) {
  TKelSlide &slide = Load("object p:MainImage\n  ImageIndex=0\n  ImageName=Photos\\2008\\beach.jpg\nend\n" +
                          std::string(kAllFacts));
  // Position 2 shows as 3 of the host's 10 slides; the padded by-line comes back trimmed.
  EXPECT_EQ(Texts(slide), (std::vector<std::string>{"3/10 40x30 2008", "2008:07:14|18:22:05|Sunset", "(c) Ann|Ann"}));
}

TEST_F(TextMacroSlideTest, TheTextRebuildsOnceThePictureIsThere) {
  // The text comes first: when it is read, the picture is not; the next update shows it.
  TKelSlide &slide = Load(std::string(kAllFacts) +
                          "object p:MainImage\n  ImageIndex=0\n  ImageName=Photos\\2008\\beach.jpg\nend\n");
  EXPECT_EQ(Texts(slide)[0], "3/10 40x30 2008");
  // The text is the first child because it is listed first in the section.
  auto *text = dynamic_cast<TKelText *>(slide.Children.front().get());
  ASSERT_NE(text, nullptr);
  const int expansions = text->ExpansionCount();
  slide.SetTimeAndUpdate(1500);
  slide.SetTimeAndUpdate(2000);
  // Unchanged time updates must not expand again or re-read the picture.
  EXPECT_EQ(text->ExpansionCount(), expansions) << "nothing changed: no new expansion, no new reading";
}

// Object a has no ImageIndex and d comes after c, so c inside the box is the main picture.
TEST_F(TextMacroSlideTest, WhichObjectIsTheMainPicture) {
  struct Case {
    std::string body;
    const char *expected;
  } cases[] = {
      // The first marked plain picture, depth first; unmarked ones, texts and boxes do not count.
      {"object a:MainImage\n  ImageName=plain.jpg\nend\n"
       "object b:Box\n  object c:MainImage\n    ImageIndex=1\n    ImageName=Photos\\2008\\beach.jpg\n  end\nend\n"
       "object d:MainImage\n  ImageIndex=2\n  ImageName=plain.jpg\nend\n",
       "40x30 beach.jpg"},
      {"object a:Text\n  ImageIndex=0\n  Text=x\nend\n", "x "},
      {"object a:MainImage\n  ImageIndex=0\n  ImageName=plain.jpg\nend\n", "20x10 plain.jpg"},
  };
  for (const Case &c : cases) {
    TKelSlide &slide = Load(c.body + "object t:Text\n  Text=<%MainImg.Width%>x<%MainImg.Height%> <%MainImg.FileNameExt%>\nend\n");
    const auto texts = Texts(slide);
    // A text with an ImageIndex is not a picture; with no main picture the size and name are empty
    // and the last text reads "x ".
    EXPECT_EQ(texts.back(), c.expected) << c.body;
  }
}

TEST_F(TextMacroSlideTest, MissingOrDamagedMetadataGivesEmptyFields) {
  // A file without metadata, a damaged one and a missing one all give empty fields.
  for (const char *name : {"plain.jpg", "broken.jpg", "gone.jpg"}) {
    TKelSlide &slide = Load(std::string("object p:MainImage\n  ImageIndex=0\n  ImageName=") + name +
                            "\nend\nobject t:Text\n  Text=<%MainImg.Exif.Comment%>\nend\n"
                            "object u:Text\n  Text=[<%MainImg.IPTC.Headline%>]\nend\n");
    // The empty comment line is shown as a blank; the headline text keeps its brackets.
    EXPECT_EQ(Texts(slide), (std::vector<std::string>{" ", "[]"})) << name;
  }
}

TEST_F(TextMacroSlideTest, SlideIndexOnLaterPassesAndWithoutASlidePosition) {
  // Position 12 with 10 slides also gives 3, and a position of -1 gives an empty index, shown as a
  // blank.
  EXPECT_EQ(Texts(Load("object t:Text\n  Text=<%SlideIndex%>\nend\n", 12)), std::vector<std::string>{"3"});
  EXPECT_EQ(Texts(Load("object t:Text\n  Text=<%SlideIndex%>\nend\n", -1)), std::vector<std::string>{" "});
}

} // namespace
} // namespace kel
