/*
 * Tests three text helpers against tables of cases. SplitAt cuts text at a delimiter of one or
 * more characters. TakeLeadingFields takes fields off the front of a view and moves the view past
 * them. ReadDecimal reads integers and reals from UTF-16 or UTF-8 text, either as a leading prefix
 * or as the whole text. Each failed read must leave its target untouched, so every read starts
 * from a known value.
 */
#include "core/text_fields.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(TextFields, SplitAtGivesOnePieceMoreThanDelimiters) {
  struct TCase {
    UStringView text, delimiter;
    std::vector<UStringView> pieces;
  };
  // The delimiter is matched left to right as a whole. In "x^^&y" the first full "^&" starts at
  // the second caret, leaving "x^". Empty text gives one empty piece, and an empty delimiter
  // returns the text as a single piece.
  const TCase cases[] = {
      {u"", u",", {u""}},
      {u"a", u",", {u"a"}},
      {u"a,b,,c", u",", {u"a", u"b", u"", u"c"}},
      {u",", u",", {u"", u""}},
      {u"one^&two^&", u"^&", {u"one", u"two", u""}},
      {u"x^^&y", u"^&", {u"x^", u"y"}},
      {u"\"a\"^&\"b\"", u"\"^&\"", {u"\"a", u"b\""}},
      {u"a,b", u"", {u"a,b"}},
  };
  for (const TCase &c : cases) EXPECT_EQ(SplitAt(c.text, c.delimiter), c.pieces) << ToUtf8(c.text);
}

TEST(TextFields, TakeLeadingFieldsLeavesTheRest) {
  struct TCase {
    UStringView text;
    size_t count;
    std::vector<UStringView> fields;
    UStringView rest;
  };
  // A field counts only when a separator follows it. So "a:b" with count 3 yields just "a", and
  // "b" is left as the rest. A count of 0 takes nothing and leaves the text whole.
  const TCase cases[] = {
      {u"a:b:c:d", 2, {u"a", u"b"}, u"c:d"},
      {u"a:b:", 2, {u"a", u"b"}, u""},
      {u"a:b", 3, {u"a"}, u"b"},
      {u"", 1, {}, u""},
      {u"::x", 2, {u"", u""}, u"x"},
      {u"a:b", 0, {}, u"a:b"},
  };
  for (const TCase &c : cases) {
    // A copy is taken because TakeLeadingFields advances the view it is given; the next check
    // reads what remains.
    UStringView text = c.text;
    EXPECT_EQ(TakeLeadingFields(text, u':', c.count), c.fields) << ToUtf8(c.text);
    EXPECT_EQ(text, c.rest) << ToUtf8(c.text);
  }
}

TEST(TextFields, ReadDecimalFollowsFromCharsWithoutLocale) {
  struct TCase {
    UStringView text;
    bool prefixOk, wholeOk;
    int64_t value; // when read
  };
  // "12px" and "0x10" succeed only as prefixes, reading 12 and 0. A leading space or plus sign
  // fails in both modes. INT64_MAX fits, but one more fails even as a prefix: overflow is a
  // failure, not a clamp.
  const TCase cases[] = {
      {u"42", true, true, 42},     {u"-7", true, true, -7},  {u"12px", true, false, 12},
      {u"", false, false, 0},      {u" 5", false, false, 0}, {u"+5", false, false, 0},
      {u"0x10", true, false, 0},   {u"abc", false, false, 0},
      {u"9223372036854775807", true, true, INT64_MAX},
      {u"9223372036854775808", false, false, 0},
  };
  for (const TCase &c : cases) {
    // Starting from -1 lets the following check show that a failed read wrote nothing.
    int64_t v = -1;
    EXPECT_EQ(ReadDecimal(c.text, v, TNumberMatch::Prefix), c.prefixOk) << ToUtf8(c.text);
    EXPECT_EQ(v, c.prefixOk ? c.value : -1) << ToUtf8(c.text);
    v = -1;
    EXPECT_EQ(ReadDecimal(c.text, v, TNumberMatch::Whole), c.wholeOk) << ToUtf8(c.text);
    EXPECT_EQ(v, c.wholeOk ? c.value : -1) << ToUtf8(c.text);
  }
  // The target's type sets the range: 2147483648 overflows int32_t, while -2147483648 is exactly
  // INT32_MIN.
  int32_t narrow = -1;
  EXPECT_FALSE(ReadDecimal(u"2147483648", narrow, TNumberMatch::Prefix));
  EXPECT_EQ(narrow, -1);
  EXPECT_TRUE(ReadDecimal(u"-2147483648", narrow, TNumberMatch::Whole));
  EXPECT_EQ(narrow, INT32_MIN);
}

TEST(TextFields, ReadDecimalRealsMustBeFinite) {
  double v = -1;
  EXPECT_TRUE(ReadDecimal(u"2.5e1", v, TNumberMatch::Whole));
  EXPECT_EQ(v, 25.0);
  EXPECT_TRUE(ReadDecimal(u"1.5x", v, TNumberMatch::Prefix));
  EXPECT_EQ(v, 1.5);
  v = -1;
  EXPECT_FALSE(ReadDecimal(u"1.5x", v, TNumberMatch::Whole));
  EXPECT_FALSE(ReadDecimal(u"1,5", v, TNumberMatch::Whole)); // no locale decimal comma
  // Infinities, NaN and the overflowing 1e999 are refused even as prefixes, so v keeps the -1 set
  // before the "1.5x" whole check.
  for (UStringView bad : {u"inf", u"nan", u"-inf", u"1e999"}) EXPECT_FALSE(ReadDecimal(bad, v, TNumberMatch::Prefix));
  EXPECT_EQ(v, -1);
}

TEST(TextFields, ReadDecimalReadsUtf8TextAlike) {
  int32_t i = -1;
  EXPECT_TRUE(ReadDecimal(std::string_view("-12"), i, TNumberMatch::Whole));
  EXPECT_EQ(i, -12);
  // The trailing space fails a whole read, and i keeps -12 from the previous call.
  EXPECT_FALSE(ReadDecimal(std::string_view("12 "), i, TNumberMatch::Whole));
  EXPECT_EQ(i, -12);
  int64_t l = -1;
  // 3000000000 is past the int32_t range but fits int64_t.
  EXPECT_TRUE(ReadDecimal(std::string_view("3000000000x"), l, TNumberMatch::Prefix));
  EXPECT_EQ(l, 3000000000);
  double d = -1;
  EXPECT_TRUE(ReadDecimal(std::string_view("0.25"), d, TNumberMatch::Whole));
  EXPECT_EQ(d, 0.25);
  EXPECT_FALSE(ReadDecimal(std::string_view("nan"), d, TNumberMatch::Whole));
  EXPECT_EQ(d, 0.25);
}

} // namespace
} // namespace kel
