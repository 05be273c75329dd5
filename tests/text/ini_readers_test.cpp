/*
 * Tests the typed readers of an INI section. The fixture loads a one-key text "[s]\nv=<value>" for
 * each case, and the test checks what each reader returns for that value. The reader's default
 * stands for a value it rejects. The cases cover integers in decimal and hex forms, booleans,
 * floats, choices, comma-separated lists, and colour, point, vector and rectangle tuples.
 */
#include <gtest/gtest.h>

#include "ini_test_util.h"

namespace kel {
namespace {

// One section holding `value` under key "v".
class IniReaders : public ::testing::Test {
protected:
  // Each call replaces fIni, so a section returned earlier belongs to a discarded file; every test
  // uses a result before calling With again. The dereference assumes the load produced section
  // "s".
  const TIniSection &With(const std::string &value) {
    fIni = std::make_unique<TIniFile>();
    EXPECT_TRUE(test::LoadIni(*fIni, "[s]\nv=" + value + "\n"));
    return *fIni->FindSection(u"s");
  }
  // Owns the file behind the section that With returns.
  std::unique_ptr<TIniFile> fIni;
};

TEST_F(IniReaders, Integer) {
  struct Case {
    const char *value;
    // "$FFFFFFFF" gives -1 because the 32-bit pattern is taken as signed. "2147483648" in decimal
    // is one past INT32_MAX and so gives the default. "$100000000" needs more than 32 bits and is
    // rejected the same way.
    int32_t expected; // 7777 is the default
  } cases[] = {
      {"42", 42},          {"42 ", 42} /* trailing blanks are not part of a value */,
      {"-17", -17},        {"+5", 5},
      {"0x1F", 31},        {"0X1f", 31},
      {"$FF", 255},        {"x10", 16},
      {"$FFFFFFFF", -1},   {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 7777}, {"12abc", 7777},
      {"", 7777},          {"1.5", 7777},
      {"0x", 7777},        {"--1", 7777},
      {"$100000000", 7777},
  };
  for (const auto &c : cases) EXPECT_EQ(With(c.value).ReadInteger(u"v", 7777), c.expected) << c.value;
  EXPECT_EQ(With("1").ReadInteger(u"missing", 7777), 7777);
  // "x" alone is not a number, so the default 0x100000005 comes back cut to its low 32 bits, which
  // is 5.
  EXPECT_EQ(With("x").ReadInteger64Def(u"v", 0x100000005ll), 5); // 64-bit default, 32-bit result
}

TEST_F(IniReaders, Boolean) {
  struct Case {
    const char *value;
    int expected; // -1: the default (true here) is returned
  } cases[] = {
      {"0", 0}, {"1", 1}, {"2", 1}, {"-3", 1}, {"true", -1}, {"", -1}, {"+1", -1}, {"$1", -1}, {"1\x01", 1},
  };
  for (const auto &c : cases) {
    // A negative entry means the default, true. Otherwise any nonzero integer reads as true ("2",
    // "-3"). A sign or a hex prefix ("+1", "$1") is rejected, unlike in ReadInteger.
    bool expected = c.expected < 0 ? true : c.expected != 0;
    EXPECT_EQ(With(c.value).ReadBool(u"v", true), expected) << c.value;
  }
  EXPECT_FALSE(With("true").ReadBool(u"v", false));
}

TEST_F(IniReaders, Float) {
  struct Case {
    const char *value;
    double expected; // -99 is the default
  } cases[] = {
      {"1.5", 1.5}, {"-2", -2}, {".5", 0.5}, {"3.", 3}, {"1e3", 1000}, {"2.5E-1", 0.25},
      {"1,5", -99}, {"abc", -99}, {"1e", -99}, {"", -99}, {"nan", -99}, {"inf", -99}, {"1e999", -99},
  };
  // Only plain decimals with a dot and an optional exponent parse. A comma, a bare "e", nan, inf
  // and an overflowing 1e999 all give the default.
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(With(c.value).ReadFloat(u"v", -99), c.expected) << c.value;
}

TEST_F(IniReaders, Choices) {
  std::vector<UString> choices = {u"fit", u"Cover", u"stretch"};
  // ReadChoice returns the index of the matching entry, so "Cover" is 1.
  EXPECT_EQ(With("Cover").ReadChoice(u"v", choices, -1), 1);
  EXPECT_EQ(With("cover").ReadChoice(u"v", choices, -1), -1); // exact compares case
  EXPECT_EQ(With("COVER").ReadChoiceAnyCase(u"v", choices, -1), 1);
  // A value matching no entry returns the caller's default, here 7.
  EXPECT_EQ(With("none").ReadChoiceAnyCase(u"v", choices, 7), 7);
}

TEST_F(IniReaders, Lists) {
  int32_t ints[3] = {};
  // Blanks after a comma are accepted, so "1, 2,3" fills all three slots.
  EXPECT_EQ(With("1, 2,3").ReadIntegerList(u"v", ints, 3), 3);
  EXPECT_EQ(ints[2], 3);
  // Counts every item but fills only the capacity.
  int32_t two[2] = {};
  // The return is 4 items although only two are stored.
  EXPECT_EQ(With("5,6,7,8").ReadIntegerList(u"v", two, 2), 4);
  EXPECT_EQ(two[1], 6);
  // A bad item gives the complement of its index; a blank after an item makes it bad.
  EXPECT_EQ(With("1,x,3").ReadIntegerList(u"v", ints, 3), ~1);
  // ~0 is -1: the first item "1 " is bad because of its trailing blank.
  EXPECT_EQ(With("1 ,2").ReadIntegerList(u"v", ints, 3), ~0);
  // An empty value is zero items, not an error.
  EXPECT_EQ(With("").ReadIntegerList(u"v", ints, 3), 0);
  // Left uninitialised; only the read fills it.
  double floats[2];
  EXPECT_EQ(With("0.5,1e1").ReadFloatList(u"v", floats, 2), 2);
  EXPECT_DOUBLE_EQ(floats[1], 10);
  std::vector<UString> items;
  // The blank after each comma is dropped, but the inner and trailing blanks of " b b " stay.
  EXPECT_EQ(With("a, b b ,c").ReadStringList(u"v", items), 3);
  EXPECT_EQ(items, (std::vector<UString>{u"a", u"b b ", u"c"}));
}

TEST_F(IniReaders, ColoursPointsVectorsRectangles) {
  // The fourth value, 4, is the alpha that ReadColor keeps from the default.
  const TIniColor def{1, 2, 3, 4};
  struct Case {
    const char *value;
    TIniColor rgb, rgba;
  } colours[] = {
      {"10, 20, 30", {10, 20, 30, 4}, def},
      {"300,-5,7", {255, 0, 7, 4}, def},
      {"10 ,20,30", def, def}, // a blank before a comma
      {"10,20", def, def},
      {"1,2,3,128", def, {1, 2, 3, 128}},
  };
  // ReadColor takes exactly three items and clamps each to 0..255 (300 → 255, -5 → 0).
  // ReadColorAlpha needs four items, so every three-item value gives it the whole default.
  for (const auto &c : colours) {
    EXPECT_EQ(With(c.value).ReadColor(u"v", def), c.rgb) << c.value;
    EXPECT_EQ(With(c.value).ReadColorAlpha(u"v", def), c.rgba) << c.value;
  }
  EXPECT_EQ(With("3,-4").ReadPoint(u"v", {}), (TIniPoint{3, -4}));
  // A point needs exactly two items; three give the default.
  EXPECT_EQ(With("3,4,5").ReadPoint(u"v", {9, 9}), (TIniPoint{9, 9}));
  EXPECT_EQ(With("0.5,2").ReadFloatPoint(u"v", {}), (TIniFloatPoint{0.5, 2}));
  EXPECT_EQ(With("1,2,3").ReadVector(u"v", {}), (TIniVector{1, 2, 3}));

  TIniRect rect;
  TIniFloatPoint pair;
  const TIniRect defRect{9, 9, 9, 9};
  // Four items fill the rectangle and set the pair to -1,-1. Six fill both. Five fail with false
  // and store both defaults.
  EXPECT_TRUE(With("1,2,3,4").ReadRect(u"v", rect, pair, defRect, {7, 7}));
  EXPECT_EQ(rect, (TIniRect{1, 2, 3, 4}));
  EXPECT_EQ(pair, (TIniFloatPoint{-1, -1}));
  EXPECT_TRUE(With("1,2,3,4,5,6").ReadRect(u"v", rect, pair, defRect, {7, 7}));
  EXPECT_EQ(pair, (TIniFloatPoint{5, 6}));
  EXPECT_FALSE(With("1,2,3,4,5").ReadRect(u"v", rect, pair, defRect, {7, 7}));
  EXPECT_EQ(rect, defRect);
  EXPECT_EQ(pair, (TIniFloatPoint{7, 7}));
}

} // namespace
} // namespace kel
