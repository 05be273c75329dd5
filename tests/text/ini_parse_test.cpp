#include <gtest/gtest.h>

#include "ini_test_util.h"

namespace kel {
namespace {

using test::LoadIni;
using test::SaveIni;
using test::TIniErrorRecord;
using test::Utf8Bom;

TEST(IniParse, SectionsAndKeysIgnoreCaseAndLaterWins) {
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, "[ My Section ]\nKey=first\nkey = second \n[OTHER]\nx=1\n"));
  TIniSection *s = ini.FindSection(u"my section");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Name(), u"My Section"); // blanks inside the brackets are not part of it
  EXPECT_EQ(s->ReadString(u"KEY"), u"second");
  EXPECT_TRUE(ini.SectionExists(u"other"));
  EXPECT_EQ(ini.ReadInteger(u"Other", u"X", 0), 1);
  EXPECT_EQ(ini.ReadString(u"missing", u"x", u"def"), u"def");
  std::vector<UString> names;
  ini.ReadSections(names);
  EXPECT_EQ(names, (std::vector<UString>{u"My Section", u"OTHER"}));
}

// The indexes grow with the text: at every size the later of two equal keys or sections
// wins, removed items are gone, and the rest is still found.
TEST(IniParse, LargeTextsKeepTheLookupRules) {
  for (int count : {5, 13, 600, 70000}) {
    std::string text = "[Main]\nkey0=early\n";
    for (int i = 1; i < count; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    text += "KEY0=late\n";
    for (int i = 1; i < count; ++i) text += "[s" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
    text += "[S1]\nv=again\n";
    TIniFile ini;
    ASSERT_TRUE(LoadIni(ini, text)) << count;
    TIniSection *main = ini.FindSection(u"main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->ReadString(u"key0"), u"late") << count;
    EXPECT_EQ(main->ReadInteger(u"key" + FromUtf8(std::to_string(count - 1)), -1), count - 1) << count;
    EXPECT_EQ(ini.ReadString(u"s1", u"v", u""), u"again") << count;
    EXPECT_EQ(ini.ReadInteger(u"s" + FromUtf8(std::to_string(count / 2 + 1)), u"v", -1), count / 2 + 1) << count;
    main->FindKey(u"key0")->Remove(); // the later line goes: the earlier one is found again
    EXPECT_EQ(main->ReadString(u"key0"), u"early") << count;
    ini.FindSection(u"s1")->Remove();
    EXPECT_EQ(ini.ReadString(u"s1", u"v", u""), u"1") << count;
  }
}

TEST(IniParse, LineKindsAndErrors) {
  // Each line of the text with the kind it must become (or an error code when dropped).
  struct Case {
    const char *line;
    TIniItemKind kind;
    int error; // -1: no error
  } cases[] = {
      {"", TIniItemKind::EmptyLine, -1},
      {" \t ", TIniItemKind::EmptyLine, -1},
      {"  ; note", TIniItemKind::Comment, -1},
      {"=starts with equals", TIniItemKind::TextLine, -1},
      {"[", TIniItemKind::TextLine, -1},
      {"[  ]", TIniItemKind::TextLine, -1},
      {"[name", TIniItemKind::TextLine, -1},
      {"a=b", TIniItemKind::Ident, -1},
      {"a =b=c", TIniItemKind::Ident, -1},
      {"bad key=1", TIniItemKind::EmptyLine, 2},
      {"just words", TIniItemKind::EmptyLine, 2},
      {"end", TIniItemKind::EmptyLine, 0},
  };
  for (const auto &c : cases) {
    TIniFile ini;
    std::vector<TIniErrorRecord> errors;
    ASSERT_TRUE(LoadIni(ini, std::string("[s]\n") + c.line + "\n", &errors));
    TIniSection *s = ini.FindSection(u"s");
    bool bracketText = c.line[0] == '[';
    if (bracketText) {
      // A failed header stays a text line of the section before it.
      ASSERT_NE(s->FirstChild(), nullptr) << c.line;
      EXPECT_EQ(s->FirstChild()->Kind(), c.kind) << c.line;
      continue;
    }
    if (c.error >= 0) {
      EXPECT_EQ(s->FirstChild(), nullptr) << c.line; // dropped
      ASSERT_EQ(errors.size(), 1u) << c.line;
      EXPECT_EQ(errors[0].code, c.error) << c.line;
      EXPECT_EQ(errors[0].line, 1) << c.line;
    } else {
      EXPECT_TRUE(errors.empty()) << c.line;
      ASSERT_NE(s->FirstChild(), nullptr) << c.line;
      EXPECT_EQ(s->FirstChild()->Kind(), c.kind) << c.line;
    }
  }
}

TEST(IniParse, KeyAndValueColumns) {
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, "[s]\n  Left  =  12 , 3  \nempty=\nv=a=b\n"));
  TIniSection *s = ini.FindSection(u"s");
  TIniIdent *left = s->FindKey(u"left");
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->Key(), u"Left");
  EXPECT_EQ(left->KeyStart(), 3);
  EXPECT_EQ(left->ValueStart(), 12);
  EXPECT_EQ(left->Value(), u"12 , 3");
  EXPECT_EQ(s->ReadString(u"empty", u"def"), u"");
  EXPECT_EQ(s->ReadString(u"v"), u"a=b");
}

TEST(IniParse, ObjectsNestAndEndInPlace) {
  TIniFile ini;
  std::vector<TIniErrorRecord> errors;
  ASSERT_TRUE(LoadIni(ini,
                      "[slide1]\n"
                      "OBJECT pic : Image\n"
                      "  Left=10\n"
                      "  object a:b:Text\n"
                      "    Text=hi\n"
                      "  End\n"
                      "end\n"
                      "object NoColonType\n"
                      "end\n",
                      &errors));
  EXPECT_TRUE(errors.empty());
  TIniSection *s = ini.FindSection(u"slide1");
  TIniObject *pic = s->FirstObject();
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Name(), u"pic");
  EXPECT_EQ(pic->Type(), u"Image");
  EXPECT_EQ(pic->ReadInteger(u"left", 0), 10);
  EXPECT_EQ(s->ReadInteger(u"left", -1), -1); // object keys stay in the object
  TIniObject *inner = pic->FirstObject();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Name(), u"a:b"); // split at the last colon
  EXPECT_EQ(inner->Type(), u"Text");
  EXPECT_EQ(inner->LastChild()->Text(), u"  End"); // the end line is the object's last child
  EXPECT_EQ(pic->LastChild()->Text(), u"end");
  TIniObject *second = pic->NextSibling();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Name(), u"");
  EXPECT_EQ(second->Type(), u"NoColonType");
  EXPECT_EQ(second->NextSibling(), nullptr);
  EXPECT_EQ(inner->Indent(), 2);
}

TEST(IniParse, UnclosedObjectsAndSectionsInsideObjects) {
  TIniFile ini;
  std::vector<TIniErrorRecord> errors;
  ASSERT_TRUE(LoadIni(ini, "[a]\nobject x:T\n  k=1\n[b]\nend\ny=2\n", &errors));
  // The header of [b] makes b current; its "end" is an error; at the end x is still open.
  EXPECT_EQ(errors, (std::vector<TIniErrorRecord>{{0, 0, 4}, {1, 0, 1}}));
  TIniObject *x = ini.FindSection(u"a")->FirstObject();
  ASSERT_NE(x, nullptr); // stays in the tree
  EXPECT_EQ(x->ReadInteger(u"k", 0), 1);
  EXPECT_EQ(ini.ReadInteger(u"b", u"y", 0), 2);
}

TEST(IniParse, LinesBeforeTheFirstSectionBelongToTheRoot) {
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, "top=5\n[s]\n"));
  EXPECT_EQ(ini.ReadInteger(u"top", 0), 5);
}

TEST(IniParse, RoundTripReproducesTheText) {
  std::string text =
      "; header comment\r\n"
      "top=1\r\n"
      "\r\n"
      "[Main]\r\n"
      "KelVersion = 7.5\r\n"
      "=odd\r\n"
      "[slide1]\r\n"
      "object pic:Image\r\n"
      "  Left=10\r\n"
      "  object t:Text\r\n"
      "  end\r\n"
      "end\r\n";
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, Utf8Bom(text)));
  EXPECT_EQ(SaveIni(ini), Utf8Bom(text));
  // LF line ends become CR LF, blank-only lines become empty, the mark is added.
  TIniFile plain;
  ASSERT_TRUE(LoadIni(plain, "[a]\n  \nk=v"));
  EXPECT_EQ(SaveIni(plain), Utf8Bom("[a]\r\n\r\nk=v\r\n"));
}

TEST(IniParse, EmptyAndUndecodableTexts) {
  TIniFile ini;
  EXPECT_TRUE(LoadIni(ini, ""));
  EXPECT_EQ(ini.FirstChild(), nullptr);
  // Malformed UTF-8 fails the load; the lines before it stay.
  EXPECT_FALSE(LoadIni(ini, Utf8Bom("[a]\nk=1\nbad=\xFF\n")));
  EXPECT_EQ(ini.ReadInteger(u"a", u"k", 0), 1);
  // Loading again clears the tree first.
  EXPECT_TRUE(LoadIni(ini, "[b]\n"));
  EXPECT_FALSE(ini.SectionExists(u"a"));
}

TEST(IniParse, DeepNestingAndLongLinesStayBounded) {
  // 200 000 nested objects: loading, saving, copying and freeing must not recurse.
  std::string text = "[s]\n";
  for (int i = 0; i < 200000; ++i) text += "object o:T\n";
  TIniFile ini;
  std::vector<TIniErrorRecord> errors;
  ASSERT_TRUE(LoadIni(ini, text, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1);
  TIniFile copy;
  copy.CopyFrom(ini);
  EXPECT_EQ(SaveIni(copy), SaveIni(ini));

  std::string longLine = "[s]\nk=" + std::string(3'000'000, 'x') + "\n";
  ASSERT_TRUE(LoadIni(ini, longLine));
  EXPECT_EQ(ini.FindSection(u"s")->FindKey(u"k")->Value().size(), 3'000'000u);
}

} // namespace
} // namespace kel
