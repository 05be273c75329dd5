// File sources, the mapping sections, the accessor, style folders and temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "core/partial_stream.h"
#include "show/file_accessor.h"
#include "show/file_names.h"
#include "show/packed_file_source.h"
#include "show/style_folder.h"
#include "show/temp_folders.h"
#include "show_fixtures.h"
#include "text/ini_file.h"

namespace kel {
namespace {

using test::Bytes;
using test::ContainerBuilder;
using test::Text;

// A missing stream becomes "(none)", so found and not-found cases compare as plain strings.
std::string ReadOrNone(std::unique_ptr<TStream> s) { return s ? Text(s->ReadAll()) : "(none)"; }

// EXPECT_TRUE does not stop the test, so a failed load still returns the partly filled ini for the
// caller's checks to report.
std::unique_ptr<TIniFile> ParseText(const std::string &text) {
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream s(text);
  EXPECT_TRUE(ini->LoadFromStream(s));
  return ini;
}

// ---- the mapping sections, line by line ----

TEST(FileMapLine, SplitsAtTheFirstUnquotedEqualsSign) {
  // Key and value are checked only for lines expected to parse.
  struct Case {
    const char16_t *line;
    bool ok;
    const char16_t *key, *value;
  };
  // An empty key or an empty value, a line with no "=", and an unclosed quote all make the parser
  // return false.
  const Case cases[] = {
      {u"a.jpg=b.jpg", true, u"a.jpg", u"b.jpg"},
      {u"  a.jpg  =  b.jpg  ", true, u"a.jpg", u"b.jpg"},
      {u";a.jpg=b.jpg", true, u"a.jpg", u"b.jpg"},                       // comment form
      {u"\"C:\\x=y.jpg\"=z.jpg", true, u"C:\\x=y.jpg", u"z.jpg"},        // quoted key keeps its "="
      {u";\"my pic.jpg\" = \"other pic.jpg\"", true, u"my pic.jpg", u"other pic.jpg"},
      {u"a.jpg=b=c.jpg", true, u"a.jpg", u"b=c.jpg"},                    // later "=" belong to the value
      {u"a.jpg=", false, nullptr, nullptr},
      {u"=b.jpg", false, nullptr, nullptr},
      {u"no equals sign", false, nullptr, nullptr},
      {u"\"unclosed=x", false, nullptr, nullptr},
      {u"  ;a=b", true, u";a", u"b"}, // only a ";" in the first column is skipped
  };
  for (const Case &c : cases) {
    UString key, value;
    EXPECT_EQ(filemap::ParseFileMapLine(c.line, key, value), c.ok) << ToUtf8(c.line);
    if (c.ok) {
      EXPECT_EQ(key, c.key) << ToUtf8(c.line);
      EXPECT_EQ(value, c.value) << ToUtf8(c.line);
    }
  }
}

TEST(RotationLine, NeedsQuotedNameAndAKnownCode) {
  struct Case {
    const char16_t *line;
    bool ok;
    const char16_t *name;
    int code;
  };
  // A line must be ";" followed at once by a quoted, non-empty name, then "=", then code 1, 3 or
  // 6. Spaces after the code are allowed. Code 2, a letter, a space after ";", an unquoted name or
  // a missing "=" all fail.
  const Case cases[] = {
      {u";\"C:\\a.jpg\"=6", true, u"C:\\a.jpg", 6},
      {u";\"b.jpg\"=3  ", true, u"b.jpg", 3},
      {u";\"b.jpg\"=1", true, u"b.jpg", 1},
      {u";\"b.jpg\"=2", false, nullptr, 0},
      {u";\"b.jpg\"=x", false, nullptr, 0},
      {u";\"\"=6", false, nullptr, 0},
      {u"; \"b.jpg\"=6", false, nullptr, 0},
      {u";b.jpg=6", false, nullptr, 0},
      {u";\"b.jpg\"6", false, nullptr, 0},
  };
  for (const Case &c : cases) {
    UString name;
    int code = 0;
    EXPECT_EQ(filemap::ParseRotationLine(c.line, name, code), c.ok) << ToUtf8(c.line);
    if (c.ok) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(code, c.code);
    }
  }
}

TEST(MappedFileSource, LoadsBothMapsFromTheProjectText) {
  // Keys are folded, so a.jpg and A.JPG collect both values in the order they appear. Both the
  // comment-form and the plain quoted key keep their inner "=". The map holds exactly three keys,
  // so the lines after the blank line add none.
  auto text = ParseText("[Main]\r\nKelVersion=1\r\n[FileMap]\r\n"
                            "a.jpg=first.jpg\r\n"
                            "A.JPG=second.jpg\r\n"
                            ";\"C:\\x=y.jpg\"=z.jpg\r\n"
                            "\"D:\\p=q.jpg\"=r.jpg\r\n"
                            "\r\n"
                            "object o:t\r\n  in=object.jpg\r\nend\r\n"
                            "[RotationState]\r\n"
                            ";\"Turned.jpg\"=6\r\n"
                            ";\"upside.jpg\"=3\r\n"
                            ";\"plain.jpg\"=1\r\n"
                            "ignored.jpg=8\r\n"
                            ";\"turned.jpg\"=8\r\n");
  auto source = MakeRef<TMappedFileSource>();
  source->LoadMaps(*text);
  const auto &map = source->FileMap();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(FoldName(u"a.jpg")), (std::vector<UString>{u"first.jpg", u"second.jpg"}));
  EXPECT_EQ(map.at(FoldName(u"C:\\X=Y.JPG")), (std::vector<UString>{u"z.jpg"}));
  EXPECT_EQ(map.at(FoldName(u"d:\\P=Q.jpg")), (std::vector<UString>{u"r.jpg"})); // a key line

  // The rotation lines install an orientation query.
  ASSERT_TRUE(source->OrientationQuery());
  struct Case {
    const char16_t *name;
    int code, width, height;
  };
  // Turned.jpg is listed with 6 and then turned.jpg with 8. Names are folded, so TURNED.jpg
  // answers with the later 8, which swaps 10 × 20 to 20 × 10. Code 3 keeps the sizes. The line
  // with code 1 and the line without ";" and quotes both answer 0, like an unlisted name.
  for (const Case &c : {Case{u"TURNED.jpg", 8, 20, 10}, Case{u"upside.jpg", 3, 10, 20},
                        Case{u"plain.jpg", 0, 10, 20}, Case{u"ignored.jpg", 0, 10, 20},
                        Case{u"other.jpg", 0, 10, 20}}) {
    int w = 10, h = 20;
    EXPECT_EQ(source->OrientationQuery()(c.name, w, h), c.code) << ToUtf8(c.name);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  // Without rotation lines no query is installed.
  auto plain = MakeRef<TMappedFileSource>();
  // With no rotation section, the query stays empty.
  plain->LoadMaps(*ParseText("[FileMap]\r\na=b\r\n"));
  EXPECT_FALSE(plain->OrientationQuery());
}

// ---- sources over a container ----

class PackedSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Two entries are packed into a container file in the scratch folder. The container is opened
    // and checked as valid before the source takes ownership of it.
    ContainerBuilder b;
    b.Add("real.jpg", "REAL");
    b.Add("other.jpg", "OTHER", 2);
    std::string path = dir.Write("s.KlShow", b.Build());
    auto unpack = TKelUnpack::OpenContainer(path);
    ASSERT_TRUE(unpack->Valid());
    source = MakeRef<TPackedFileSource>(std::move(unpack));
  }
  test::ScratchFolder dir;
  TRef<TPackedFileSource> source;
};

TEST_F(PackedSourceTest, FileMapChainsAndLoopsFindNothing) {
  // Keys are folded, and a map lookup comes before a container lookup. ALIAS.JPG uses its first
  // value, other.jpg. chain1 leads to CHAIN2 and then to chain2, ending at other.jpg. real.jpg is
  // remapped even though it has an entry of its own.
  source->LoadMaps(*ParseText("[FileMap]\r\n"
                             "alias.jpg=other.jpg\r\n"
                             "alias.jpg=real.jpg\r\n" // the first value is the one used
                             "chain1.jpg=CHAIN2.jpg\r\n"
                             "chain2.jpg=other.jpg\r\n"
                             "loop1.jpg=loop2.jpg\r\n"
                             "loop2.jpg=LOOP1.jpg\r\n"
                             "self.jpg=self.jpg\r\n"
                             "real.jpg=other.jpg\r\n"));
  EXPECT_EQ(ReadOrNone(source->Open(u"ALIAS.JPG")), "OTHER");
  EXPECT_EQ(ReadOrNone(source->Open(u"unmapped.jpg")), "(none)");
  EXPECT_EQ(ReadOrNone(source->Open(u"chain1.jpg")), "OTHER");
  EXPECT_EQ(ReadOrNone(source->Open(u"real.jpg")), "OTHER"); // the map comes before the entry
  // A name that maps back to itself, directly or through another key, opens nothing and leaves an
  // error mentioning "loops".
  for (const char16_t *name : {u"loop1.jpg", u"loop2.jpg", u"self.jpg"}) {
    EXPECT_EQ(ReadOrNone(source->Open(name)), "(none)") << ToUtf8(name);
    EXPECT_NE(source->LastError().find("loops"), std::string::npos);
  }
  // An unmapped name with no container entry fails with "no entry".
  EXPECT_EQ(ReadOrNone(source->Open(u"missing.jpg")), "(none)");
  EXPECT_NE(source->LastError().find("no entry"), std::string::npos);
}

TEST_F(PackedSourceTest, IdentitiesDiffer) {
  auto a = MakeRef<TRealFileSource>();
  auto b = MakeRef<TMappedFileSource>();
  // The real, mapped and packed sources each report a different identity.
  EXPECT_NE(a->Identity(), b->Identity());
  EXPECT_NE(a->Identity(), source->Identity());
  EXPECT_NE(b->Identity(), source->Identity());
}

TEST(FileSource, PictureProvidersAreAskedInOrderUntilOneAnswers) {
  auto source = MakeRef<TRealFileSource>();
  // Stand-ins for pictures: only their addresses are compared.
  alignas(8) static char first[8], second[8];
  std::vector<std::string> asked;
  // Providers are asked in the order they were added until one returns a non-null picture. The
  // asked log shows b is never asked for one.jpg, since a answered first.
  auto a = source->AddPictureProvider([&](UStringView name) -> TImage * {
    asked.push_back("a " + ToUtf8(name));
    return name == u"one.jpg" ? reinterpret_cast<TImage *>(first) : nullptr;
  });
  auto b = source->AddPictureProvider([&](UStringView name) -> TImage * {
    asked.push_back("b " + ToUtf8(name));
    return reinterpret_cast<TImage *>(second);
  });
  EXPECT_EQ(source->ProvidePicture(u"one.jpg"), reinterpret_cast<TImage *>(first));
  EXPECT_EQ(source->ProvidePicture(u"two.jpg"), reinterpret_cast<TImage *>(second));
  EXPECT_EQ(asked, (std::vector<std::string>{"a one.jpg", "a two.jpg", "b two.jpg"}));
  // Each AddPictureProvider result is a handle. Resetting it unregisters that provider, so one.jpg
  // then falls through to b.
  a.reset(); // freeing the handle removes its provider
  EXPECT_EQ(source->PictureProviderCount(), 1u);
  EXPECT_EQ(source->ProvidePicture(u"one.jpg"), reinterpret_cast<TImage *>(second));
  b.reset();
  EXPECT_EQ(source->ProvidePicture(u"one.jpg"), nullptr);
  // Once both handles are gone, only the local reference to the source is left.
  EXPECT_EQ(source->RefCount(), 1); // handles held the source only while they lived
}

// ---- the accessor ----

TEST_F(PackedSourceTest, AccessorWrapsHooksAndFallsBack) {
  // The accessor wraps each stream from the source in a TPartialStream, using DefCallBack and
  // 256-byte pieces.
  TFileAccessor accessor(source);
  auto stream = accessor.Open(u"real.jpg");
  ASSERT_TRUE(stream);
  auto *window = dynamic_cast<TPartialStream *>(stream.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Callback(), &DefCallBack);
  EXPECT_EQ(window->PieceSize(), 256);
  EXPECT_EQ(Text(window->ReadAll()), "REAL");

  std::vector<std::string> calls;
  // The hook sees every open, with the stream the source found or null, and its result stands in
  // for that stream. It is called before the fallback, so replace.me's replacement means the
  // fallback is never asked.
  accessor.SetPostOpenHook([&](UStringView name, std::unique_ptr<TStream> s) -> std::unique_ptr<TStream> {
    calls.push_back("hook " + ToUtf8(name) + (s ? " found" : " missing"));
    if (name == u"replace.me") return std::make_unique<TMemoryStream>(std::string("REPLACED"));
    return s;
  });
  // The fallback runs only when the hook's result is null. The call log shows it runs after the
  // hook and is skipped for other.jpg and replace.me.
  accessor.SetFallbackOpener([&](UStringView name) -> std::unique_ptr<TStream> {
    calls.push_back("fallback " + ToUtf8(name));
    return name == u"spare.jpg" ? std::make_unique<TMemoryStream>(std::string("SPARE")) : nullptr;
  });
  EXPECT_EQ(ReadOrNone(accessor.Open(u"other.jpg")), "OTHER");
  EXPECT_EQ(ReadOrNone(accessor.Open(u"replace.me")), "REPLACED");
  EXPECT_EQ(ReadOrNone(accessor.Open(u"spare.jpg")), "SPARE");
  EXPECT_EQ(ReadOrNone(accessor.Open(u"gone.jpg")), "(none)");
  EXPECT_EQ(calls, (std::vector<std::string>{"hook other.jpg found", "hook replace.me missing",
                                             "hook spare.jpg missing", "fallback spare.jpg",
                                             "hook gone.jpg missing", "fallback gone.jpg"}));

  // A clone shares the source and the base folder, not the hooks.
  accessor.SetBaseFolder(u"/some/folder");
  // SetBaseFolder appends a trailing backslash.
  EXPECT_EQ(accessor.BaseFolder(), u"/some/folder\\");
  // The clone takes the source and the base folder but neither hook, so spare.jpg no longer opens
  // through the fallback.
  auto clone = accessor.Clone();
  EXPECT_EQ(clone->Source(), accessor.Source());
  EXPECT_EQ(clone->BaseFolder(), accessor.BaseFolder());
  EXPECT_FALSE(clone->HasPostOpenHook());
  EXPECT_EQ(ReadOrNone(clone->Open(u"spare.jpg")), "(none)");
  EXPECT_EQ(source->RefCount(), 3); // the fixture, the accessor and the clone
}

// ResolveRealFile tries the path as given, then the path under the base folder, then the file name
// alone under the base folder. An authoring path or another folder therefore still finds
// only-name.txt in the base folder. A name found nowhere, or an empty path, gives no value.
TEST(FileAccessor, ResolvesRealFilesInOrder) {
  test::ScratchFolder dir;
  std::string direct = dir.Write("direct.txt", "d");
  dir.Write("base/media/rel.txt", "r");
  dir.Write("base/only-name.txt", "n");
  TFileAccessor accessor(MakeRef<TRealFileSource>());
  accessor.SetBaseFolder(FromUtf8(dir.Path("base")));
  struct Case {
    UString path;
    std::string expected; // empty: not found
  };
  const std::vector<Case> cases = {
      {FromUtf8(direct), direct},
      {u"media\\rel.txt", dir.Path("base") + "/media/rel.txt"},
      {u"C:\\Authoring\\Show\\only-name.txt", dir.Path("base") + "/only-name.txt"},
      {u"elsewhere\\only-name.txt", dir.Path("base") + "/only-name.txt"},
      {u"C:\\Authoring\\missing.txt", ""},
      {u"", ""},
  };
  for (const auto &c : cases) {
    auto resolved = accessor.ResolveRealFile(c.path);
    EXPECT_EQ(resolved.value_or(""), c.expected) << ToUtf8(c.path);
  }
  EXPECT_EQ(ReadOrNone(accessor.OpenRealFile(u"C:\\Authoring\\Show\\only-name.txt")), "n");
  // The source itself opens a name only as written ("\" read as "/").
  std::string backslashed = dir.Path() + "\\direct.txt";
  EXPECT_EQ(ReadOrNone(accessor.Open(FromUtf8(backslashed))), "d");
  EXPECT_EQ(ReadOrNone(accessor.Open(u"media\\rel.txt")), "(none)");
}

TEST(FileAccessor, GlobalRealFileAccessorStartsInTheProgramFolder) {
  // The shared accessor starts in the program folder, with a trailing backslash. A new one gets
  // the same folder but a source of its own.
  std::string folder = ProgramFolder();
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_EQ(GlobalRealFileAccessor().BaseFolder(), IncludeTrailingBackslash(FromUtf8(folder)));
  auto fresh = NewRealFileAccessor();
  EXPECT_EQ(fresh->BaseFolder(), GlobalRealFileAccessor().BaseFolder());
  EXPECT_NE(fresh->Source(), GlobalRealFileAccessor().Source());
}

TEST(MappedFileSource, FindsAuthoringPathsInItsSearchFolder) {
  test::ScratchFolder dir;
  dir.Write("media/b.png", "B");
  dir.Write("a.jpg", "A");
  auto source = MakeRef<TMappedFileSource>();
  // Paths are looked up under the search folder. The authoring path C:\Authoring\a.jpg is found by
  // its name alone, media\b.png is found by its relative path, and shown.jpg reaches a.jpg through
  // the map.
  source->SetSearchFolder(FromUtf8(dir.Path()));
  source->LoadMaps(*ParseText("[FileMap]\r\nshown.jpg=C:\\Authoring\\a.jpg\r\n"));
  EXPECT_EQ(ReadOrNone(source->Open(u"C:\\Authoring\\a.jpg")), "A");
  EXPECT_EQ(ReadOrNone(source->Open(u"media\\b.png")), "B");
  EXPECT_EQ(ReadOrNone(source->Open(u"shown.jpg")), "A");
  EXPECT_EQ(ReadOrNone(source->Open(u"C:\\Authoring\\c.jpg")), "(none)");
}

// ---- style folders ----

TEST(StyleFolder, ProgramThemesFirstThenThePerUserFolder) {
  test::ScratchFolder dir;
  dir.Write("program/All/Themes/Buttons/btn.ini", "x");
  TStyleFolders folders;
  folders.programFolder = FromUtf8(dir.Path("program"));
  folders.localAppData = FromUtf8(dir.Path("user"));
  folders.appData = u"/cfg";
  folders.programData = u"/usr/local/share";

  // %styles% is matched without regard to case. It expands to the program's All/Themes folder when
  // the file exists there, and otherwise to a Styles folder under localAppData, whether or not
  // that file exists.
  UString found = ExpandStyleFolder(u"%styles%\\Buttons\\btn.ini", folders);
  EXPECT_EQ(ToFileSystemPath(found), dir.Path("program") + "/All/Themes/Buttons/btn.ini");
  UString missing = ExpandStyleFolder(u"%STYLES%\\Buttons\\other.ini", folders);
  EXPECT_EQ(ToFileSystemPath(missing), dir.Path("user") + "/Brisel/Styles/Buttons/other.ini");
  // Other tokens stay; text without tokens is unchanged.
  EXPECT_EQ(ExpandStyleFolder(u"%temp%\\x%styles", folders), u"%temp%\\x%styles");
  EXPECT_EQ(ExpandStyleFolder(u"plain\\name.png", folders), u"plain\\name.png");

  UString folder;
  // A single token maps to its field in folders. %appdata% gives appData, while an unknown token
  // returns false.
  EXPECT_TRUE(ExpandFolderToken(u"%appdata%", folders, folder));
  EXPECT_EQ(folder, u"/cfg");
  EXPECT_FALSE(ExpandFolderToken(u"%WINDIR%", folders, folder));
}

// ---- temporary folders ----

TEST(TempFolders, UniqueFoldersRemovedWithTheirContents) {
  // The shared instance makes folders under Root, each named as a bracketed group of uppercase hex
  // digits. Passing true adds a trailing slash.
  auto &temp = TTempFolders::Instance();
  std::string a = temp.NewFolder();
  std::string b = temp.NewFolder(true);
  EXPECT_NE(a + "/", b);
  EXPECT_EQ(b.back(), '/');
  std::regex shape(R"(.*/\[[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\]/?)");
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_EQ(a.substr(0, temp.Root().size()), temp.Root());
  ASSERT_TRUE(DirectoryExists(a));
  // Files and nested folders are placed inside, so RemoveAll is shown to delete folders that are
  // not empty.
  WriteFileBytes(a + "/ffmpeg.dll", "x", 1);
  std::filesystem::create_directories(b + "sub/deeper");
  temp.RemoveAll();
  EXPECT_FALSE(DirectoryExists(a));
  EXPECT_FALSE(DirectoryExists(b));
}

TEST(TempFolders, RootFollowsTheEnvironment) {
  test::ScratchFolder dir;
  std::filesystem::create_directories(dir.Path("tmp"));
  // "\x01" marks a variable that was unset, so restore unsets it again instead of setting it to a
  // value.
  auto saved = [](const char *n) { const char *v = std::getenv(n); return v ? std::string(v) : std::string("\x01"); };
  std::string tmpdir = saved("TMPDIR"), tmp = saved("TMP"), temp = saved("TEMP");
  ::setenv("TMPDIR", dir.Path("missing").c_str(), 1);
  ::setenv("TMP", dir.Path("tmp").c_str(), 1);
  // TMPDIR names a folder that does not exist, so FindRoot passes over it and takes TMP.
  EXPECT_EQ(TTempFolders::FindRoot(), dir.Path("tmp")); // a missing folder is passed over
  ::unsetenv("TMPDIR");
  ::unsetenv("TMP");
  ::unsetenv("TEMP");
  // With TMPDIR, TMP and TEMP all unset, FindRoot falls back to /tmp.
  EXPECT_EQ(TTempFolders::FindRoot(), "/tmp");
  auto restore = [](const char *n, const std::string &v) {
    if (v == "\x01") ::unsetenv(n); else ::setenv(n, v.c_str(), 1);
  };
  restore("TMPDIR", tmpdir);
  restore("TMP", tmp);
  restore("TEMP", temp);
}

} // namespace
} // namespace kel
