#include "core/utf.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"

namespace kel {
namespace {

std::string AssertionText(auto f) {
  try {
    f();
  } catch (const EAssertion &e) {
    return e.Text();
  }
  return "no assertion";
}

TEST(Utf, ExactConversionEncodesEachUnitOnItsOwn) {
  EXPECT_EQ(UTF16ToUTF8(u"A\u00e9\u20ac"), "A\xC3\xA9\xE2\x82\xAC");
  // A surrogate pair becomes two three-byte sequences.
  EXPECT_EQ(UTF16ToUTF8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Utf, ExactConversionBackAcceptsFourByteSequences) {
  EXPECT_EQ(UTF8ToUTF16("A\xC3\xA9\xF0\x9F\x98\x80"), u"A\u00e9\U0001F600");
  EXPECT_EQ(UTF8CharCount("A\xC3\xA9\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(UTF8CharCount(""), 0u);
}

TEST(Utf, ExactConversionFailures) {
  struct Case {
    std::string bytes, error;
  } cases[] = {
      {"\x80", "Invalid UTF8 Char"},         // continuation byte as lead
      {"\xF8\x88\x80\x80\x80", "Invalid UTF8 Char"}, // five-byte lead
      {"\xC3", "Invalid UTF8 Char"},         // runs past the end
      {"\xC3\x41", "Invalid UTF8 Char"},     // bad continuation byte
      {"\xF7\xBF\xBF\xBF", "Invalud Unicode Range"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AssertionText([&] { UTF8ToUTF16(c.bytes); }), c.error) << c.bytes.size();
}

TEST(Utf, LenientConversionsRoundTrip) {
  UString s = u"Sch\u00f6n \U0001F600 \u20ac";
  EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx"); // lone surrogate
  EXPECT_EQ(FromUtf8("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(FromUtf8("\xC0\x80"), u"\uFFFD\uFFFD"); // overlong
}

TEST(Utf, LowerCaseAndSameText) {
  EXPECT_EQ(LowerCase(u"Opt_SynchPos1 \u00c9\u0100\u0416\u0391"), u"opt_synchpos1 \u00e9\u0101\u0436\u03b1");
  EXPECT_EQ(LowerChar(u'\u00d7'), u'\u00d7'); // multiplication sign has no case
  EXPECT_TRUE(SameText(u"Project.KEL", u"project.kel"));
  EXPECT_FALSE(SameText(u"a", u"ab"));
}

TEST(Utf, ElfHashUsesTheLowByteOfEachCharacter) {
  EXPECT_EQ(ElfHash(u""), 0u);
  EXPECT_EQ(ElfHash(u"a"), 0x61u);
  EXPECT_EQ(ElfHash(u"ab"), 0x672u);
  EXPECT_EQ(ElfHash(u"\u0161"), ElfHash(u"a")); // 0x161: only the low byte counts
  EXPECT_EQ(ElfHash(std::string_view("slide12345678")), ElfHash(u"slide12345678"));
  // Long names fold the high nibble back in: the value stays below 2^28.
  EXPECT_LT(ElfHash(u"a_rather_long_section_name_that_wraps"), 1u << 28);
}

} // namespace
} // namespace kel
