// The container reader: the end, the directory, the integrity test and the entries.
#include <gtest/gtest.h>

#include <thread>

#include "core/partial_stream.h"
#include "show/kel_unpack.h"
#include "show/raw_deflate.h"
#include "show_fixtures.h"

namespace kel {
namespace {

using test::Bytes;
using test::ContainerBuilder;
using test::Text;

class KelUnpackTest : public ::testing::Test {
protected:
  // Every call writes to the same file name in the fixture's folder, so each Open replaces the
  // previous container.
  std::unique_ptr<TKelUnpack> Open(const std::vector<uint8_t> &bytes) {
    std::string path = dir.Write("show.KlShow", bytes);
    return TKelUnpack::OpenContainer(path);
  }
  // "(none)" marks an entry that OpenEntry could not find.
  static std::string Read(const TKelUnpack &u, const std::u16string &name) {
    auto s = u.OpenEntry(name);
    return s ? Text(s->ReadAll()) : "(none)";
  }
  test::ScratchFolder dir;
};

// A carrier followed by entries in pack modes 1, 2 and 0, plus an unknown mode 5 whose bytes are
// expected to read back unchanged.
ContainerBuilder ThreeModes() {
  ContainerBuilder b;
  b.carrier = Bytes("MZ-the-player-program");
  b.Add("Project.kel", "[Main]\r\nKelVersion=5.6\r\n", 1);
  b.Add("C:\\Show\\a.jpg", std::string(1000, 'a') + "tail", 2);
  b.Add("VectTxt2: Arial", "glyphs", 0);
  b.Add("odd.bin", "read unchanged", 5);
  return b;
}

// Without any bytes inserted in front, both end layouts must report shift 0 and read the same
// entries.
TEST_F(KelUnpackTest, ReadsEveryPackModeWithAndWithoutTheTrailingInt64) {
  for (bool trailing : {true, false}) {
    ContainerBuilder b = ThreeModes();
    b.trailing = trailing;
    auto u = Open(b.Build());
    ASSERT_TRUE(u->Valid()) << u->ErrorText();
    EXPECT_EQ(u->ErrorText(), "");
    EXPECT_EQ(u->End().trailing, trailing);
    EXPECT_EQ(u->End().shift, 0);
    EXPECT_EQ(u->EntryShift(), 0);
    EXPECT_EQ(u->Version(), u"5.6");
    EXPECT_EQ(Read(*u, u"Project.kel"), "[Main]\r\nKelVersion=5.6\r\n");
    EXPECT_EQ(Read(*u, u"C:\\Show\\a.jpg"), std::string(1000, 'a') + "tail");
    EXPECT_EQ(Read(*u, u"VectTxt2: Arial"), "glyphs");
    EXPECT_EQ(Read(*u, u"odd.bin"), "read unchanged");
    EXPECT_EQ(Read(*u, u"missing.jpg"), "(none)");
  }
}

// Content cycles through 23 letters, so a slice taken at the wrong offset cannot match by chance.
TEST_F(KelUnpackTest, ScrambledEntryStoresXoredBytesAndReadsFromItsMiddle) {
  ContainerBuilder b;
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>('A' + i % 23);
  b.Add("m.bin", content, 2);
  auto u = Open(b.Build());
  TEntryInfo e;
  ASSERT_TRUE(u->FindEntry(u"m.bin", e));
  EXPECT_EQ(e.packMode, 2);
  // The stored bytes are not the content...
  auto raw = ReadFileBytes(u->Path());
  // The file's bytes at the entry's position differ from the plain content, which shows that mode
  // 2 does transform what it stores.
  EXPECT_NE(std::string(raw.begin() + e.position, raw.begin() + e.position + 10), content.substr(0, 10));
  // ...the entry stream gives it back from any position.
  auto s = u->OpenEntry(u"m.bin");
  // A seek into the middle followed by a read must give the plain slice, so unscrambling cannot
  // depend on reading from the start.
  s->SetPosition(1234);
  std::vector<uint8_t> mid(100);
  ASSERT_EQ(s->Read(mid.data(), 100), 100);
  EXPECT_EQ(Text(mid), content.substr(1234, 100));
}

// Lookup ignores letter case and treats "[" and "<" as the same, while Entries reports each name
// as it was added, with its brackets.
TEST_F(KelUnpackTest, NamesWithBracketsAndAnyLetterCase) {
  ContainerBuilder b;
  b.Add("C:\\Show\\pic[1].jpg", "one");
  b.Add("media\\Photo.JPG", "two");
  auto u = Open(b.Build());
  EXPECT_EQ(Read(*u, u"C:\\Show\\pic[1].jpg"), "one");
  EXPECT_EQ(Read(*u, u"c:\\show\\PIC[1].JPG"), "one");
  EXPECT_EQ(Read(*u, u"C:\\Show\\pic<1>.jpg"), "one"); // the directory's own spelling
  EXPECT_EQ(Read(*u, u"MEDIA\\photo.jpg"), "two");
  auto entries = u->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, u"C:\\Show\\pic[1].jpg");
  EXPECT_EQ(entries[1].first, u"media\\Photo.JPG");
}

// Bytes inserted before the container: the trailing int64 finds the directory, and the
// integrity test decides whether the entries may move with it.
TEST_F(KelUnpackTest, MovedContainerNeedsAllowModify) {
  // Only allowmodify=1 lets a moved container open; a missing flag or 0 yields kShowFileModified.
  // An invalid reader has no directory.
  struct Case {
    std::string protection;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"allowmodify=1\r\n", ""},
      {"", std::string(kShowFileModified)},
      {"allowmodify=0\r\n", std::string(kShowFileModified)},
  };
  for (const auto &c : cases) {
    ContainerBuilder b = ThreeModes();
    b.protectionExtra = c.protection;
    std::vector<uint8_t> bytes = b.Build();
    std::vector<uint8_t> moved(777, 'x');
    moved.insert(moved.end(), bytes.begin(), bytes.end());
    auto u = Open(moved);
    EXPECT_EQ(u->ErrorText(), c.error) << c.protection;
    EXPECT_EQ(u->Valid(), c.error.empty());
    if (!u->Valid()) {
      EXPECT_EQ(u->Directory(), nullptr);
      continue;
    }
    // The 777 inserted bytes become the entry shift, so Project.kel is found at the carrier size
    // plus 777.
    EXPECT_EQ(u->EntryShift(), 777);
    TEntryInfo e;
    ASSERT_TRUE(u->FindEntry(u"Project.kel", e));
    EXPECT_EQ(e.position, static_cast<int64_t>(b.carrier.size()) + 777);
    EXPECT_EQ(Read(*u, u"C:\\Show\\a.jpg"), std::string(1000, 'a') + "tail");
    EXPECT_EQ(Read(*u, u"Project.kel"), "[Main]\r\nKelVersion=5.6\r\n");
  }
}

// A strucpos that is not a number, lies past the file or is negative counts as damage even with
// allowmodify=1. writeStrucpos is off so that the builder does not add its own correct line.
TEST_F(KelUnpackTest, StrucposThatIsNoPositionIsDamage) {
  for (const char *strucpos : {"abc", "99999999", "-5"}) {
    ContainerBuilder b = ThreeModes();
    b.writeStrucpos = false;
    b.protectionExtra = std::string("allowmodify=1\r\nstrucpos=") + strucpos + "\r\n";
    auto u = Open(b.Build());
    EXPECT_FALSE(u->Valid()) << strucpos;
    EXPECT_EQ(u->ErrorText(), kShowFileDamaged) << strucpos;
  }
  // Without strucpos nothing is tested.
  ContainerBuilder b = ThreeModes();
  b.writeStrucpos = false;
  // Without a strucpos line the container opens, because there is nothing to test.
  EXPECT_TRUE(Open(b.Build())->Valid());
}

TEST_F(KelUnpackTest, FilesWithoutAContainer) {
  auto missing = TKelUnpack::OpenContainer(dir.Path("nothing-here"));
  EXPECT_FALSE(missing->Valid());
  EXPECT_EQ(missing->ErrorText(), kShowFileNotFound);
  // Files too small or lacking the end marker, including one whose last letter differs, are not
  // containers: invalid, with an empty error rather than damage.
  for (const std::string &content : {std::string(), std::string("short"), std::string(100, 'z'),
                                     std::string("12345678.dnX")}) {
    auto u = Open(Bytes(content));
    EXPECT_FALSE(u->Valid());
    EXPECT_EQ(u->ErrorText(), "");
  }
  UString version;
  EXPECT_FALSE(ReadContainerVersion(dir.Path("nothing-here"), version));
}

TEST_F(KelUnpackTest, DirectoryPositionOutsideTheFileIsDamage) {
  // Each file is 50 filler bytes, the directory position and the end marker. Every position
  // outside the file, down to the extremes of int64, must yield kShowFileDamaged rather than a
  // wrapped offset.
  for (int64_t d : {int64_t(-1), int64_t(1) << 40, INT64_MIN, INT64_MAX}) {
    std::vector<uint8_t> bytes(50, 'q');
    ContainerBuilder::PutInt64(bytes, d);
    bytes.insert(bytes.end(), {'.', 'd', 'n', 'e'});
    auto u = Open(bytes);
    EXPECT_EQ(u->ErrorText(), kShowFileDamaged) << d;
  }
  // A trailing int64 that moves the directory out of the file.
  std::vector<uint8_t> bytes = ThreeModes().Build();
  // Overwriting the trailing int64 shifts the directory to a place outside the file.
  for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = 0x80;
  EXPECT_EQ(Open(bytes)->ErrorText(), kShowFileDamaged);
}

TEST_F(KelUnpackTest, DirectoryThatDoesNotInflate) {
  // Corrupt deflate data.
  std::vector<uint8_t> bytes = ThreeModes().Build();
  TContainerEnd end;
  bool damaged = false;
  TMemoryStream s(bytes);
  ASSERT_TRUE(ReadContainerEnd(s, end, damaged));
  // Flipping bits across the whole directory breaks its deflate stream. OpenContainer then throws,
  // while ReadContainerVersion only returns false.
  for (int64_t p = end.directory; p < end.directoryEnd; ++p) bytes[p] ^= 0x5A;
  std::string path = dir.Write("bad.KlShow", bytes);
  EXPECT_THROW(TKelUnpack::OpenContainer(path), EDecompressionError);
  UString version;
  EXPECT_FALSE(ReadContainerVersion(path, version));

  // A directory that inflates beyond the limit is refused before it is all in memory.
  ContainerBuilder huge;
  // One byte over kMaxDirectoryInflated is enough to be refused.
  huge.rawDirectory = std::string(kMaxDirectoryInflated + 1, ' ');
  EXPECT_THROW(Open(huge.Build()), EDecompressionError);
}

TEST_F(KelUnpackTest, EntryNumbersOutOfRange) {
  ContainerBuilder b;
  b.Add("ok", "fine");
  auto add = [&](const char *name, const char *lines) {
    // The lines are given as the entry's extra lines, which follow the builder's own _ps and _sz
    // lines and override them.
    ContainerBuilder::Entry e{name, {}, 0, lines, false};
    b.entries.push_back(e);
  };
  add("no-ps", "_sz=4\r\n"); // the builder's own _ps/_sz lines come first; these override
  b.entries.back().extraLines = "_ps=\r\n";
  add("hex-sz", "_sz=$2\r\n");
  add("neg-size", "_sz=-4\r\n");
  add("neg-pos", "_ps=-10\r\n");
  add("beyond", "_ps=2147483000\r\n");
  add("too-big", "_sz=4294967296\r\n");
  add("word", "_sz=four\r\n");
  // An entry with an empty _ps, a non-number or a size of 2^32 is dropped from lookup. "$2" uses
  // the project text's integer syntax and reads as 2. Negative values and a position past the file
  // are still found, but OpenEntry throws EPartialStreamError.
  auto u = Open(b.Build());
  ASSERT_TRUE(u->Valid());
  TEntryInfo e;
  EXPECT_TRUE(u->FindEntry(u"ok", e));
  EXPECT_FALSE(u->FindEntry(u"no-ps", e));
  EXPECT_FALSE(u->FindEntry(u"too-big", e));
  EXPECT_FALSE(u->FindEntry(u"word", e));
  ASSERT_TRUE(u->FindEntry(u"hex-sz", e)); // the integer syntax of the project text
  EXPECT_EQ(e.size, 2);
  for (const char16_t *name : {u"neg-size", u"neg-pos", u"beyond"}) {
    try {
      u->OpenEntry(name);
      ADD_FAILURE() << ToUtf8(name) << " opened";
    } catch (const EPartialStreamError &err) {
      EXPECT_STREQ(err.what(), "Insufficient Source Size");
    }
  }
}

TEST_F(KelUnpackTest, TruncatedContainersFailCleanly) {
  std::vector<uint8_t> bytes = ThreeModes().Build();
  // Cuts every 7 bytes, plus three near the end. Each cut must either give an invalid reader or
  // throw EDecompressionError, and must never crash.
  std::vector<size_t> cuts = {bytes.size() - 1, bytes.size() - 8, bytes.size() - 9};
  for (size_t cut = 0; cut < bytes.size(); cut += 7) cuts.push_back(cut);
  for (size_t cut : cuts) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    try {
      auto u = Open(part);
      // Only the cut that removes exactly the trailing int64 leaves a container (one
      // that ends in ".dne"), and that one is whole.
      EXPECT_EQ(u->Valid(), cut == bytes.size() - 8) << cut;
      if (u->Valid()) {
        EXPECT_EQ(Read(*u, u"C:\\Show\\a.jpg"), std::string(1000, 'a') + "tail");
      }
    } catch (const EDecompressionError &) {
    }
  }
}

// Four threads read 100000-byte scrambled entries from one reader at once, and each must get back
// its own letter only.
TEST_F(KelUnpackTest, EntriesReadConcurrently) {
  ContainerBuilder b;
  for (int i = 0; i < 4; ++i) b.Add("e" + std::to_string(i), std::string(100000, static_cast<char>('a' + i)), 2);
  auto u = Open(b.Build());
  std::vector<std::thread> threads;
  std::vector<std::string> got(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { got[i] = Read(*u, FromUtf8("e" + std::to_string(i))); });
  for (auto &t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], std::string(100000, static_cast<char>('a' + i)));
}

// The version comes from the directory's KelVersion with its inner space kept.
TEST_F(KelUnpackTest, ReadContainerVersionReportsKelversion) {
  ContainerBuilder b = ThreeModes();
  b.version = "7.1 beta";
  std::string path = dir.Write("v.KlShow", b.Build());
  UString version;
  EXPECT_TRUE(ReadContainerVersion(path, version));
  EXPECT_EQ(version, u"7.1 beta");
}

} // namespace
} // namespace kel
