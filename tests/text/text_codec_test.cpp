#include <gtest/gtest.h>

#include <algorithm>

#include "text/text_parser.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace kel {
namespace {

struct TLine {
  UString text;
  TLineEnd end;
  bool operator==(const TLine &) const = default;
};

std::vector<TLine> Lines(const std::string &bytes) {
  TMemoryStream stream(bytes);
  TTextParser parser;
  parser.Attach(stream);
  std::vector<TLine> lines;
  for (bool more = parser.Start(); more; more = parser.Next()) {
    EXPECT_EQ(parser.LineNumber(), static_cast<int>(lines.size()));
    lines.push_back({UString(parser.Line()), parser.LineEnd()});
  }
  return lines;
}

TEST(TextReader, ChosenByByteOrderMark) {
  struct Case {
    std::string bytes;
    UString text;
  } cases[] = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", u"caf\u00e9"},             // UTF-8 without its mark
      {"caf\xC3\xA9", u"caf\u00c3\u00a9"},                      // no mark: ANSI, never UTF-8
      {"\x80\x9F\xE9", u"\u20ac\u0178\u00e9"},                  // Windows-1252
      {std::string("\xFF\xFE" "a\0\xAC\x20", 6), u"a\u20ac"},   // UTF-16 LE
      {std::string("\xFE\xFF\0a\x20\xAC", 6), u"a\u20ac"},      // UTF-16 BE
      {std::string("\xFF\xFE" "a\0b", 5), u"a"},                // an odd last byte is ignored
      {"\xEF\xBB", u"\u00ef\u00bb"},                            // a short mark is ANSI text
  };
  for (const auto &c : cases) {
    auto lines = Lines(c.bytes);
    ASSERT_EQ(lines.size(), 1u) << c.bytes;
    EXPECT_EQ(lines[0].text, c.text) << c.bytes;
  }
}

TEST(TextReader, RefusingClassesLeaveTheStreamAlone) {
  TMemoryStream stream(std::string("xyz"));
  stream.SetPosition(1);
  EXPECT_FALSE(TUnicodeReader::CanRead(stream));
  EXPECT_FALSE(TUTF8Reader::CanRead(stream));
  EXPECT_EQ(stream.Position(), 1);
  TMemoryStream marked(std::string("\xEF\xBB\xBFz"));
  EXPECT_TRUE(TUTF8Reader::CanRead(marked));
  EXPECT_EQ(marked.Position(), 3);
}

TEST(TextReader, LineEnds) {
  EXPECT_EQ(Lines("a\r\nb\n\rc\rd\ne"),
            (std::vector<TLine>{{u"a", TLineEnd::CRLF}, {u"b", TLineEnd::LFCR}, {u"c", TLineEnd::CR},
                                {u"d", TLineEnd::LF}, {u"e", TLineEnd::None}}));
  EXPECT_EQ(Lines("a\r\rb"), (std::vector<TLine>{{u"a", TLineEnd::CR}, {u"", TLineEnd::CR}, {u"b", TLineEnd::None}}));
  EXPECT_EQ(Lines("x\r\n"), (std::vector<TLine>{{u"x", TLineEnd::CRLF}}));
  EXPECT_TRUE(Lines("").empty());
  EXPECT_TRUE(Lines("\xEF\xBB\xBF").empty());
}

TEST(TextReader, LinesAndLineEndsAcrossBufferEdges) {
  // Lines longer than the 4096-character buffer and a CR LF split between two pieces.
  std::string first(4095, 'a');
  std::string text = "\xEF\xBB\xBF" + first + "\r\n" + std::string(10000, 'b') + "\xC3\xA9";
  auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), 4095u);
  EXPECT_EQ(lines[0].end, TLineEnd::CRLF);
  EXPECT_EQ(lines[1].text.size(), 10001u);
  EXPECT_EQ(lines[1].text.back(), u'\u00e9');
}

TEST(TextReader, Utf8SequencesAcrossTheByteBuffer) {
  // Multi-byte sequences straddling the 32 KiB buffer edge decode whole.
  std::string text = "\xEF\xBB\xBF";
  UString expected;
  while (text.size() < 70000) {
    text += "\xE2\x82\xAC\xF0\x9F\x98\x80";
    expected += u"\u20ac\U0001F600";
  }
  auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, expected);
}

// A stream that hands out at most a few bytes a read once its byte-order mark is read,
// like a pipe.
class TDribbleStream : public TMemoryStream {
public:
  TDribbleStream(const std::string &bytes, int64_t most) : TMemoryStream(bytes), fMost(most) {}
  int64_t Read(void *buffer, int64_t count) override {
    return TMemoryStream::Read(buffer, Position() < 4 ? count : std::min(count, fMost));
  }

private:
  int64_t fMost;
};

TEST(TextReader, SequencesSplitByShortReadsWhileTheBufferGrows) {
  // A character split between two reads is kept for the next; the buffer grows from a
  // few hundred bytes to its full size on the way through the text.
  UString expected;
  std::string utf8 = "\xEF\xBB\xBF", le("\xFF\xFE", 2), be("\xFE\xFF", 2);
  for (int i = 0; utf8.size() < 70000; ++i) {
    utf8 += "x\xE2\x82\xAC\xF0\x9F\x98\x80";
    expected += u"x\u20ac\U0001F600";
  }
  for (char16_t c : expected) {
    le += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    be += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  }
  for (const std::string *bytes : {&utf8, &le, &be})
    for (int64_t most : {int64_t{1}, int64_t{3}, int64_t{5}, int64_t{1 << 20}}) {
      SCOPED_TRACE(testing::Message() << (bytes == &utf8 ? "UTF-8" : bytes == &le ? "UTF-16 LE" : "UTF-16 BE") << ", reads of "
                                      << most);
      TDribbleStream stream(*bytes, most);
      auto reader = CreateTextReader(stream);
      UString got;
      // Pieces of odd lengths, so that reads end anywhere in the buffer.
      for (int n = 1; reader->Read(got, got.size(), n) > 0; n = n % 997 + 13) {
      }
      ASSERT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
    }
}

TEST(TextReader, Utf8Failures) {
  struct Case {
    const char *bytes;
  } cases[] = {{"\x80"}, {"\xFE"}, {"\xC3\x41"}, {"ab\xE2\x82"} /* ends inside a sequence */};
  for (const auto &c : cases) {
    TMemoryStream stream(std::string("\xEF\xBB\xBF") + c.bytes);
    TTextParser parser;
    parser.Attach(stream);
    EXPECT_THROW(parser.Start(), EInvalidChar) << c.bytes;
  }
  // Five- and six-byte forms decode, but values beyond U+10FFFF cannot become a pair.
  TMemoryStream beyond(std::string("\xEF\xBB\xBF\xF8\x88\x80\x80\x80"));
  TTextParser parser;
  parser.Attach(beyond);
  try {
    parser.Start();
    FAIL() << "no failure";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "Illegal char range for surrogates");
  }
}

TEST(TextReader, PairsOneCharacterAtATimeAndPositions) {
  TMemoryStream stream(std::string("\xEF\xBB\xBF" "a\xF0\x9F\x98\x80z"));
  auto reader = CreateTextReader(stream);
  UString got;
  ASSERT_EQ(reader->Read(got, 0, 1), 1);
  ASSERT_EQ(reader->Read(got, 1, 1), 1);
  EXPECT_EQ(got, u"a\xD83D");
  auto between = reader->GetPosition(); // between the two halves
  ASSERT_EQ(reader->Read(got, 2, 1), 1);
  EXPECT_EQ(got[2], u'\xDE00');
  ASSERT_EQ(reader->Read(got, 3, 5), 1);
  EXPECT_EQ(got, u"a\U0001F600z");
  reader->SetPosition(*between); // the low half comes first again
  UString again;
  ASSERT_EQ(reader->Read(again, 0, 5), 2);
  EXPECT_EQ(again, u"\xDE00z");

  // A position of another reader is refused.
  TMemoryStream other(std::string("plain"));
  auto ansi = CreateTextReader(other);
  EXPECT_THROW(ansi->SetPosition(*between), EIncorrectPositionValue);
  auto ansiStart = ansi->GetPosition();
  EXPECT_EQ(ansi->Skip(3), 3);
  ansi->SetPosition(*ansiStart);
  UString text;
  EXPECT_EQ(ansi->Read(text, 0, 10), 5);
  EXPECT_EQ(text.substr(0, 5), u"plain");
}

TEST(TextReader, DoubleByteCodePagesDecodePairsAcrossRefills) {
  std::array<char16_t, 256> single{};
  for (int b = 0; b < 256; ++b) single[b] = static_cast<char16_t>(b);
  std::array<std::unique_ptr<TDBCSInfo>, 256> leads;
  leads[0x81] = std::make_unique<TDBCSInfo>();
  leads[0x81]->trail[0x40] = u'\u4e00';
  TAnsiCodePage page(single, &leads);
  // The lead byte is the last byte of the first 4096-byte buffer.
  std::string bytes(4095, 'a');
  bytes += "\x81\x40z\x81";
  TMemoryStream stream(bytes);
  TAnsiReader reader(stream, page);
  UString text;
  int n = reader.Read(text, 0, 5000);
  ASSERT_EQ(n, 4095 + 3);
  EXPECT_EQ(text.substr(4095, 3), u"\u4e00z\u0081"); // a lead byte at the very end stands alone
  EXPECT_EQ(TAnsiConverter(page).Convert(reinterpret_cast<const uint8_t *>("\x81\x40x"), 3), u"\u4e00x");
}

std::string Written(auto write, bool utf16 = false) {
  TMemoryStream out;
  {
    std::unique_ptr<TTextWriter> w;
    if (utf16) w = std::make_unique<TUnicodeWriter>(out);
    else w = std::make_unique<TUTF8Writer>(out);
    write(*w);
  }
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

TEST(TextWriter, Utf8AndUtf16Output) {
  EXPECT_EQ(Written([](TTextWriter &w) { w.WriteLine(u"x"); }), "\xEF\xBB\xBFx\r\n");
  EXPECT_EQ(Written([](TTextWriter &w) {
              w.WriteLine(u"\u00e9\u20ac\U0001F600", TLineEnd::LF);
              w.WriteLine(u"a", TLineEnd::LFCR);
              w.WriteLine(u"\xD83D", TLineEnd::None); // a lone high surrogate at the end
            }),
            "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n" "a\n\r" "\xED\xA0\xBD");
  EXPECT_EQ(Written([](TTextWriter &w) { w.WriteLine(u"a\u20ac", TLineEnd::CR); }, true),
            std::string("\xFF\xFE" "a\0\xAC\x20\r\0", 8));
  EXPECT_THROW(Written([](TTextWriter &w) { w.WriteLine(u"\xD83Dx"); }), EInvalidChar);
}

TEST(TextWriter, ShortWritesRaise) {
  const char data[] = "read only";
  TMemoryViewStream readOnly(data, 9);
  TUTF8Writer writer(readOnly);
  writer.WriteLine(u"abc");
  EXPECT_THROW(writer.Flush(), EWriteError);
}

} // namespace
} // namespace kel
