// Opening a show: the locator over a container or a plain project text, the startup
// window's rewritten project text, and the packer that writes containers.
#include <gtest/gtest.h>

#include "show/file_names.h"
#include "show/kel_packer.h"
#include "show/kel_show_locator.h"
#include "show/packed_file_source.h"
#include "show/startup_transformation.h"
#include "show_fixtures.h"

namespace kel {
namespace {

using test::Bytes;
using test::ContainerBuilder;
using test::Text;

// Turns an opened stream into text, or into "(none)" when Open returned null, so a missing entry
// shows up as a readable mismatch instead of a null dereference.
std::string ReadOrNone(std::unique_ptr<TStream> s) { return s ? Text(s->ReadAll()) : "(none)"; }

// Shared project text: a Main section with KelVersion and opt_exefn, a FileMap line that maps
// old.jpg to new.jpg, and a RotationState line that gives new.jpg the value the orientation query
// is expected to return.
const char *kProject =
    "\xEF\xBB\xBF[Main]\r\n"
    "KelVersion=5.6.2\r\n"
    "opt_exefn=C:\\Shows\\Out\\show.exe\r\n"
    "[FileMap]\r\n"
    "C:\\Show\\old.jpg=C:\\Show\\new.jpg\r\n"
    "[RotationState]\r\n"
    ";\"C:\\Show\\new.jpg\"=6\r\n";

// The container holds only the project text and the map's target. Opening the old name in another
// letter case must reach the NEW bytes through FileMap. The base folder is the container's own
// folder with a trailing slash, and the orientation query installed from RotationState returns 6
// and swaps 4 × 3 to width 3.
TEST(KelShowLocator, PackedShowReadsProjectTextAndAppliesItsMaps) {
  test::ScratchFolder dir;
  ContainerBuilder b;
  // The last argument of Add is the entry's pack mode.
  b.Add("Project.kel", kProject, 1);
  b.Add("C:\\Show\\new.jpg", "NEW", 2);
  std::string path = dir.Write("show.KlShow", b.Build());
  std::string error;
  auto locator = OpenPackedShow(path, false, error);
  ASSERT_TRUE(locator) << error;
  EXPECT_EQ(locator->KelVersion(), u"5.6.2");
  EXPECT_EQ(locator->ProjectName(), u"Project.kel");
  ASSERT_NE(locator->ProjectText(), nullptr);
  EXPECT_EQ(ReadOrNone(locator->Accessor().Open(u"c:\\show\\OLD.jpg")), "NEW");
  EXPECT_EQ(ToFileSystemPath(locator->Accessor().BaseFolder()), dir.Path() + "/");
  int w = 4, h = 3;
  ASSERT_TRUE(locator->Accessor().Source()->OrientationQuery());
  EXPECT_EQ(locator->Accessor().Source()->OrientationQuery()(u"C:\\Show\\new.jpg", w, h), 6);
  EXPECT_EQ(w, 3);
}

// Each failure has its own error text. A plain text file is simply not a container, so the error
// is empty. A container without a project text gives the generic open error. A container shifted
// by 10 bytes without allowmodify gives kShowFileModified, and a path that does not exist gives
// kShowFileNotFound.
TEST(KelShowLocator, PackedShowErrors) {
  test::ScratchFolder dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  ContainerBuilder noProject;
  noProject.Add("a.jpg", "A", 2);
  ContainerBuilder moved;
  moved.Add("Project.kel", kProject, 1);
  std::vector<uint8_t> movedBytes = moved.Build();
  movedBytes.insert(movedBytes.begin(), 10, 'x');
  const std::vector<Case> cases = {
      {"plain.txt", Bytes("just text"), ""},
      {"noproject.KlShow", noProject.Build(), "Executable SlideShow Open Error"},
      {"moved.KlShow", movedBytes, std::string(kShowFileModified)},
  };
  for (const auto &c : cases) {
    // The error starts as "unset" to prove that OpenPackedShow overwrites it, including with an
    // empty string.
    std::string error = "unset";
    EXPECT_FALSE(OpenPackedShow(dir.Write(c.name, c.bytes), false, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  std::string error;
  EXPECT_FALSE(OpenPackedShow(dir.Path("absent.KlShow"), false, error));
  EXPECT_EQ(error, kShowFileNotFound);
}

// An uncontained project text is served from disk. The FileMap target C:\Show\new.jpg is found by
// its file name beside the project text, and relative names with backslashes resolve below the
// project's folder.
TEST(KelShowLocator, ProjectShowResolvesThroughTheFileSystem) {
  test::ScratchFolder dir;
  std::string project = dir.Write("authoring/Project.kel", kProject);
  dir.Write("authoring/new.jpg", "NEW ON DISK");
  dir.Write("authoring/media/b.png", "B");
  auto locator = OpenProjectShow(project, false);
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->KelVersion(), u"5.6.2");
  // "C:\Show\old.jpg" maps to "C:\Show\new.jpg", found beside the project text.
  EXPECT_EQ(ReadOrNone(locator->Accessor().Open(u"C:\\Show\\old.jpg")), "NEW ON DISK");
  EXPECT_EQ(ReadOrNone(locator->Accessor().Open(u"media\\b.png")), "B");
  // opt_exefn names a folder of another machine: the project's folder stands in.
  EXPECT_EQ(ToFileSystemPath(locator->Accessor().BaseFolder()), dir.Path("authoring") + "/");
  // A clone (the engine's accessor) still finds them.
  auto clone = locator->Accessor().Clone();
  EXPECT_EQ(ReadOrNone(clone->Open(u"C:\\Show\\old.jpg")), "NEW ON DISK");

  // A project text that does not exist gives a null locator rather than an empty one.
  EXPECT_FALSE(OpenProjectShow(dir.Path("authoring/missing.kel"), false));
}

// Counts live instances through a caller-owned int, so the test can see exactly when the locator
// destroys its settings.
class CountingSettings : public TShowSettings {
public:
  explicit CountingSettings(int *alive) : fAlive(alive) { ++*fAlive; }
  ~CountingSettings() override { --*fAlive; }
  int *fAlive;
};

// The factory is static and shared by every locator. It is not called when the show opens, only on
// the first Settings() call, and it receives the parsed project text. Later calls return the same
// object, which is destroyed with the locator, and the factory is reset at the end so other tests
// get none.
TEST(KelShowLocator, SettingsAreMadeOnceOnRequestAndFreedWithTheLocator) {
  test::ScratchFolder dir;
  std::string project = dir.Write("Project.kel", kProject);
  int alive = 0, made = 0;
  TKelShowLocator::SetSettingsFactory([&](TFileAccessor &, TIniFile &text) -> std::unique_ptr<TShowSettings> {
    ++made;
    EXPECT_EQ(text.ReadString(u"Main", u"KelVersion", u""), u"5.6.2");
    return std::make_unique<CountingSettings>(&alive);
  });
  {
    auto locator = OpenProjectShow(project, false);
    ASSERT_TRUE(locator);
    EXPECT_EQ(made, 0);
    TShowSettings *s = locator->Settings();
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(locator->Settings(), s);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
  TKelShowLocator::SetSettingsFactory(nullptr);
}

// ---- the startup window's project text ----

const char *kShowWithStartup =
    "[Main]\r\n"
    "opt_repeat=loop\r\n"
    "opt_scr_full=1\r\n"
    "opt_startupwidth=800\r\n"
    "stw_caption=Welcome\r\n"
    "opt_lockf1=0\r\n"
    "opt_customdialogscount=2\r\n"
    "custom_dialog0=About\r\n"
    "object Sound1:Music\r\n"
    "  file=a.mp3\r\n"
    "end\r\n"
    "object Other:video\r\n"
    "end\r\n"
    "[slide1]\r\n"
    "picture=show.jpg\r\n"
    "[dialog_startup]\r\n"
    "picture=welcome.jpg\r\n"
    "[FileMap]\r\n"
    "x.jpg=y.jpg\r\n"
    "[dialog_help]\r\n"
    "text=help\r\n"
    "[dialog_1_]\r\n"
    "text=one\r\n";

// Loads text into a TIniFile through a memory stream; EXPECT rather than ASSERT lets the helper
// still return the object.
std::unique_ptr<TIniFile> Parse(const std::string &text) {
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream s(text);
  EXPECT_TRUE(ini->LoadFromStream(s));
  return ini;
}

// BuildStartupText turns the dialog_startup section into the only slide. slide1 takes the dialog's
// picture, dialog_startup itself is gone, and Main, FileMap and the other dialog sections stay in
// their order.
TEST(StartupTransformation, BuildsTheOneSlideStartupShow) {
  auto opened = Parse(kShowWithStartup);
  TIniFile startup;
  ASSERT_TRUE(BuildStartupText(*opened, startup));
  std::vector<UString> sections;
  startup.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<UString>{u"Main", u"slide1", u"FileMap", u"dialog_help", u"dialog_1_"}));
  EXPECT_EQ(startup.ReadString(u"slide1", u"picture", u""), u"welcome.jpg");
  EXPECT_EQ(startup.ReadString(u"FileMap", u"x.jpg", u""), u"y.jpg");
  struct Case {
    const char16_t *key, *value;
  };
  // Main is rewritten. The window size comes from opt_startupwidth (800) and stw_caption becomes
  // the caption. opt_repeat stops after the one slide and full screen is off. opt_lockf1 is copied
  // as 0, the dialog count of 2 is kept, and custom_dialog1, absent from the input, is filled with
  // "NotFound".
  for (const Case &c : {Case{u"opt_fcp", u"0"}, Case{u"opt_repeat", u"stop"}, Case{u"opt_scr_full", u"0"},
                        Case{u"opt_scr_fullfixedsize", u"0"}, Case{u"opt_scr_width", u"800"},
                        Case{u"opt_scr_height", u"480"}, Case{u"opt_scr_caption", u"Welcome"},
                        Case{u"opt_hidecursor", u"0"}, Case{u"opt_synch_count", u"0"},
                        Case{u"opt_synchpos1", u"1000"}, Case{u"opt_synch_pointscount", u"1"},
                        Case{u"opt_slidescount", u"1"}, Case{u"opt_fx_enable", u"0"},
                        Case{u"opt_fx_neweffectscount", u"0"}, Case{u"opt_runapponexit", u"0"},
                        Case{u"opt_runapponexitiflastslide", u"1"}, Case{u"opt_runapponexitfn", u""},
                        Case{u"opt_usepass", u"0"}, Case{u"opt_logo", u"0"}, Case{u"opt_lockf1", u"0"},
                        Case{u"opt_customdialogscount", u"2"}, Case{u"custom_dialog0", u"About"},
                        Case{u"custom_dialog1", u"NotFound"}})
    EXPECT_EQ(startup.ReadString(u"Main", c.key, u"(missing)"), c.value) << ToUtf8(c.key);
  // The music object is gone, the other object stays.
  TIniSection *main = startup.FindSection(u"main");
  ASSERT_NE(main->FirstObject(), nullptr);
  EXPECT_EQ(main->FirstObject()->Type(), u"video");
  EXPECT_EQ(main->FirstObject()->NextSibling(), nullptr);
}

// From a nearly empty input the defaults appear: width 640, caption "Startup Window", opt_lockf1 1
// and no custom dialogs. The section keeps the name spelt "main" as written.
TEST(StartupTransformation, DefaultsAndUnchangedTexts) {
  auto opened = Parse("[main]\r\n[dialog_startup]\r\n");
  TIniFile startup;
  ASSERT_TRUE(BuildStartupText(*opened, startup));
  EXPECT_EQ(startup.ReadString(u"main", u"opt_scr_width", u""), u"640");
  EXPECT_EQ(startup.ReadString(u"main", u"opt_scr_caption", u""), u"Startup Window");
  EXPECT_EQ(startup.ReadString(u"main", u"opt_lockf1", u""), u"1");
  EXPECT_EQ(startup.ReadString(u"main", u"opt_customdialogscount", u""), u"0");

  // Without "dialog_startup" or "main" the stream comes back as it was, at position 0.
  for (const std::string text : {"[main]\r\nx=1\r\n", "[dialog_startup]\r\n", ""}) {
    auto stream = std::make_unique<TMemoryStream>(text);
    stream->SetPosition(stream->Size());
    TStream *raw = stream.get();
    auto result = TransformForStartup(std::move(stream));
    EXPECT_EQ(result.get(), raw);
    EXPECT_EQ(Text(result->ReadAll()), text);
  }
}

// A dialog count far above the limit is clamped to kMaxStartupCustomDialogs, so the startup text
// never promises billions of dialogs.
TEST(StartupTransformation, HugeDialogCountIsCut) {
  auto opened = Parse("[main]\r\nopt_customdialogscount=2000000000\r\n[dialog_startup]\r\n");
  TIniFile startup;
  ASSERT_TRUE(BuildStartupText(*opened, startup));
  EXPECT_EQ(startup.ReadInteger(u"main", u"opt_customdialogscount", 0), kMaxStartupCustomDialogs);
}

// With the startup flag set, only the project text is rewritten: its opt_repeat and slide1 change,
// while other.kel, which has the same text, is read back byte for byte.
TEST(StartupTransformation, InstalledForTheProjectTextOnly) {
  test::ScratchFolder dir;
  ContainerBuilder b;
  b.Add("Project.kel", kShowWithStartup, 1);
  b.Add("other.kel", kShowWithStartup, 0);
  std::string error;
  auto locator = OpenPackedShow(dir.Write("s.KlShow", b.Build()), true, error);
  ASSERT_TRUE(locator) << error;
  EXPECT_EQ(locator->ProjectText()->ReadString(u"main", u"opt_repeat", u""), u"stop");
  EXPECT_EQ(locator->ProjectText()->ReadString(u"slide1", u"picture", u""), u"welcome.jpg");
  EXPECT_EQ(ReadOrNone(locator->Accessor().Open(u"other.kel")), kShowWithStartup);
  // The startup text keeps the FileMap, so the maps still apply.
  auto *source = dynamic_cast<TMappedFileSource *>(locator->Accessor().Source());
  ASSERT_NE(source, nullptr);
  // Map keys are stored in folded form, so the lookup must fold the name the same way.
  EXPECT_EQ(source->FileMap().count(FoldName(u"x.jpg")), 1u);
}

// ---- the packer ----

TEST(KelPacker, WritesWhatTheReaderReads) {
  // The 5000-byte carrier is the first entry, at position 0 with pack mode 0, and the project text
  // follows at 5000. Positions after that depend on compressed sizes, so the expected -1 skips
  // those checks.
  test::ScratchFolder dir;
  std::string carrier = dir.Write("kelviewer", std::string(5000, 'P'));
  std::string media = dir.Write("pic.jpg", std::string(70000, 'J') + "end");
  TKelPacker packer;
  packer.SetCarrier(carrier);
  packer.SetVersion(u"5.6");
  packer.AddBytes(u"Project.kel", Bytes(kProject), TKelPacker::DefaultPackMode(u"Project.kel"));
  packer.AddFile(u"media\\pic[1].jpg", media, TKelPacker::DefaultPackMode(u"media\\pic[1].jpg"));
  // The expected bytes for this entry are 12: a 4-byte field holding 4, then the four characters
  // of "{ID}" as 16-bit units.
  packer.AddBytes(u"ExeGUID", TKelPacker::ExeGuidBytes(u"{ID}"), TKelPacker::DefaultPackMode(u"ExeGUID"));
  packer.AddBytes(u"VectTxt2: Arial", Bytes("glyphs"), TKelPacker::DefaultPackMode(u"VectTxt2: Arial"));
  std::string out = dir.Path("show.KlShow");
  packer.Write(out);

  // The reader must accept what the packer wrote: the trailing int64 is present, the version is
  // kept, and the five entries come back in the order they were added.
  auto u = TKelUnpack::OpenContainer(out);
  ASSERT_TRUE(u->Valid()) << u->ErrorText();
  EXPECT_TRUE(u->End().trailing);
  EXPECT_EQ(u->Version(), u"5.6");
  auto entries = u->Entries();
  ASSERT_EQ(entries.size(), 5u);
  struct Expected {
    const char16_t *name;
    int64_t position;
    int packMode;
  };
  const Expected expected[] = {{u"kelviewer", 0, 0}, {u"Project.kel", 5000, 1}, {u"media\\pic[1].jpg", -1, 2},
                               {u"ExeGUID", -1, 0}, {u"VectTxt2: Arial", -1, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i].first, expected[i].name);
    EXPECT_EQ(entries[i].second.packMode, expected[i].packMode);
    if (expected[i].position >= 0) {
      EXPECT_EQ(entries[i].second.position, expected[i].position);
    }
  }
  EXPECT_EQ(entries[0].second.size, 5000);
  EXPECT_EQ(ReadOrNone(u->OpenEntry(u"kelviewer")), std::string(5000, 'P'));
  // Lookups by lower-case or upper-case name still find the entries the packer added.
  EXPECT_EQ(ReadOrNone(u->OpenEntry(u"project.kel")), kProject);
  EXPECT_EQ(ReadOrNone(u->OpenEntry(u"MEDIA\\PIC[1].JPG")), std::string(70000, 'J') + "end");
  EXPECT_EQ(ReadOrNone(u->OpenEntry(u"ExeGUID")), std::string("\x04\0\0\0{\0I\0D\0}\0", 12));
  // The directory is a UTF-8 project text with a byte-order mark and CR LF line ends.
  auto bytes = ReadFileBytes(out);
  std::vector<uint8_t> text = RawInflate(bytes.data() + u->End().directory,
                                         static_cast<size_t>(u->End().directoryEnd - u->End().directory), 1 << 20);
  EXPECT_EQ(Text(text).substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(Text(text).find("strucpos=" + std::to_string(u->End().directory) + "\r\n"), std::string::npos);
}

// The packer refuses any name the directory could not tell apart or store. That covers a name
// equal to an existing one apart from letter case, an empty name, leading or trailing spaces, a
// line break, and the name "$Protection$".
TEST(KelPacker, RefusesNamesTheDirectoryCannotHold) {
  TKelPacker packer;
  packer.AddBytes(u"a.jpg", {}, 2);
  for (const char16_t *name : {u"A.JPG", u"", u" lead.jpg", u"trail.jpg ", u"line\nbreak", u"$Protection$"})
    EXPECT_THROW(packer.AddBytes(name, {}, 2), EPackError) << ToUtf8(name);
  // "[" and "<" are the same in the directory.
  packer.AddBytes(u"b[1].jpg", {}, 2);
  EXPECT_THROW(packer.AddBytes(u"b<1>.jpg", {}, 2), EPackError);
}

} // namespace
} // namespace kel
