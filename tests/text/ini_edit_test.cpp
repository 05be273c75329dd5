/*
 * Tests editing of a TIniFile tree in memory: writing keys and object values, adding sections,
 * renaming and retyping sections and objects, cloning, removing items, and loading and saving
 * files. Most tests load text with LoadIni, change the tree, and compare the SaveIni output with
 * the expected text. That output has CR LF line ends and the UTF-8 mark added by Utf8Bom.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/exceptions.h"
#include "ini_test_util.h"

namespace kel {
namespace {

using test::LoadIni;
using test::SaveIni;
using test::Utf8Bom;

TEST(IniEdit, WriteAddsKeysAfterTheLastKeyLine) {
  TIniFile ini;
  // A new key goes after the section's last key line, so "b" lands before the trailing comment. In
  // [t], which has no key, "c" lands right after the header.
  ASSERT_TRUE(LoadIni(ini, "[s]\na=1\n; trailing comment\n[t]\n; only a comment\n"));
  ini.WriteString(u"s", u"b", u"two");
  ini.WriteInteger(u"t", u"c", 3);
  // Key lookup ignores case: "A" finds the line "a", which keeps its spelling and only gets the
  // new value.
  ini.WriteString(u"s", u"A", u"one"); // existing key: the value is replaced in place
  EXPECT_EQ(SaveIni(ini), Utf8Bom("[s]\r\na=one\r\nb=two\r\n; trailing comment\r\n[t]\r\nc=3\r\n; only a comment\r\n"));
}

TEST(IniEdit, KeysInObjectsAreIndentedAndValuesKeepTheirPrefix) {
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, "[s]\n    object o:T\n      k =  old\n    end\n"));
  TIniObject *o = ini.FindSection(u"s")->FirstObject();
  // Only the text after "k =  " changes. The added line takes the same six-space indent as k in
  // this case.
  o->WriteValue(u"k", u"new");
  o->WriteValue(u"extra", u"x y");
  EXPECT_EQ(SaveIni(ini), Utf8Bom("[s]\r\n    object o:T\r\n      k =  new\r\n      extra=x y\r\n    end\r\n"));
}

TEST(IniEdit, FindOrAddSectionSeparatesWithABlankLine) {
  TIniFile ini;
  ini.FindOrAddSection(u"first"); // empty root: no blank line
  ini.WriteString(u"first", u"k", u"v");
  ini.FindOrAddSection(u"second");
  EXPECT_EQ(SaveIni(ini), Utf8Bom("[first]\r\nk=v\r\n\r\n[second]\r\n"));
  TIniFile lines;
  ASSERT_TRUE(LoadIni(lines, "top=1\n"));
  lines.FindOrAddSection(u"s"); // ends with a line, not a section: no blank line
  EXPECT_EQ(SaveIni(lines), Utf8Bom("top=1\r\n[s]\r\n"));
}

TEST(IniEdit, RenameAndSetType) {
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, "[ old ]\nobject pic:Image\nend\nobject Bare\nend\nobject named:\nend\n"));
  TIniSection *s = ini.FindSection(u"old");
  // The blanks inside the brackets are kept; only the name between them changes.
  s->Rename(u"New Name");
  EXPECT_EQ(ini.FindSection(u"old"), nullptr);
  EXPECT_EQ(ini.FindSection(u"new name"), s); // indexed again under the new name
  EXPECT_EQ(s->Text(), u"[ New Name ]");

  TIniObject *pic = s->FirstObject();
  pic->Rename(u"photo");
  pic->SetType(u"Text");
  EXPECT_EQ(pic->Text(), u"object photo:Text");
  EXPECT_EQ(pic->Type(), u"Text");

  // Without a colon the single word is the type. Setting a type rewrites that word, and renaming
  // then adds the name:type form.
  TIniObject *bare = pic->NextSibling(); // "object Bare": no name, the type is "Bare"
  bare->SetType(u"Box");
  EXPECT_EQ(bare->Text(), u"object Box");
  bare->Rename(u"b1");
  EXPECT_EQ(bare->Text(), u"object b1:Box");
  EXPECT_EQ(bare->Name(), u"b1");
  EXPECT_EQ(bare->Type(), u"Box");

  TIniObject *named = bare->NextSibling(); // a colon but no type part
  named->SetType(u"Frame");
  EXPECT_EQ(named->Text(), u"object named:Frame");
}

TEST(IniEdit, LineItemsRefuseChildren) {
  TIniEmptyLine line;
  try {
    // Line items cannot have children. AddChild throws EAssertion, and its exact message text is
    // checked.
    line.AddChild(new TIniEmptyLine);
    FAIL() << "no assertion";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "TIniEmptyLine cann`t has subitems");
  }
}

TEST(IniEdit, CloneIntoObjectsGoesBeforeTheirEnd) {
  TIniFile source;
  ASSERT_TRUE(LoadIni(source, "[s]\nobject a:T\n  k=1\n  object in:U\n  end\nend\n[t]\nobject b:T\nend\n"));
  TIniFile target;
  // A full copy must save to exactly the source's text.
  target.CopyFrom(source);
  EXPECT_EQ(SaveIni(target), SaveIni(source));
  TIniObject *a = source.FindSection(u"s")->FirstObject();
  TIniObject *b = target.FindSection(u"t")->FirstObject();
  // The clone of a, with its key, its nested object and both end lines, goes inside b just before
  // b's own end line.
  TIniStorage::CloneInto(*a, *b);
  EXPECT_EQ(SaveIni(target), Utf8Bom("[s]\r\nobject a:T\r\n  k=1\r\n  object in:U\r\n  end\r\nend\r\n"
                                     "[t]\r\nobject b:T\r\nobject a:T\r\n  k=1\r\n  object in:U\r\n  end\r\nend\r\nend\r\n"));
  // The clone is indexed: its keys are found.
  EXPECT_EQ(b->FirstObject()->ReadInteger(u"k", 0), 1);
}

TEST(IniEdit, RemovingItemsUnlinksIndexes) {
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, "[s]\nk=1\nk=2\n[t]\n"));
  TIniSection *s = ini.FindSection(u"s");
  // FindKey returns the later of the two equal keys, so removing it makes the first one visible
  // again.
  s->FindKey(u"k")->Remove(); // the later line goes: the earlier one is found again
  EXPECT_EQ(s->ReadInteger(u"k", 0), 1);
  s->Remove();
  EXPECT_FALSE(ini.SectionExists(u"s"));
  EXPECT_TRUE(ini.SectionExists(u"t"));
}

TEST(IniEdit, FilesLoadSaveAndTruncate) {
  // The file already holds 1000 bytes, so the save must cut the file to the new length, not
  // overwrite only its start.
  auto path = (std::filesystem::temp_directory_path() / "kel_ini_edit.kel").string();
  {
    TFileStream f(path, TFileMode::Create);
    std::string big(1000, 'x');
    f.WriteBuffer(big.data(), big.size());
  }
  TIniFile ini;
  ASSERT_TRUE(LoadIni(ini, "[a]\nk=v\n"));
  ASSERT_TRUE(ini.SaveToFile(path));
  TIniFile back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.FileName(), path);
  EXPECT_EQ(std::filesystem::file_size(path), Utf8Bom("[a]\r\nk=v\r\n").size()); // the old tail is cut
  std::filesystem::remove(path);
  // Loading a missing file reports false instead of throwing.
  EXPECT_FALSE(back.LoadFromFile(path));
  EXPECT_EQ(back.FileName(), path); // unchanged by the failure
  // Saving into a folder that does not exist also reports false.
  EXPECT_FALSE(ini.SaveToFile("/nonexistent-dir/x.kel"));
}

} // namespace
} // namespace kel
