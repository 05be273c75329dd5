// The streams of a show's sounds: "LoadFromDisk:" names open regular files found by the
// accessor's real-file rule, and nothing else on disk; other names are the show's entries.
#include "audio/show_sound_streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "show/file_accessor.h"

namespace kel {
namespace {

TEST(ShowSoundStreams, LoadFromDiskOpensRegularFilesOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("kel_sound_streams_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "dir.wav");
  const std::string song = (dir / "song.wav").string();
  ASSERT_TRUE(WriteFileBytes(song, "RIFF", 4));
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  auto accessor = NewRealFileAccessor();
  accessor->SetBaseFolder(FromUtf8(dir.string()));
  const struct {
    UString Name;
    bool Opens;
  } cases[] = {
      {u"LoadFromDisk:song.wav", true},                      // in the base folder
      {u"LoadFromDisk:" + FromUtf8(song), true},             // as named
      {u"LoadFromDisk:C:\\Users\\Author\\song.wav", true},   // a foreign path: its file name in the base folder
      {u"LoadFromDisk:pipe.wav", false},                     // a pipe would block the loader
      {u"LoadFromDisk:dir.wav", false},
      {u"LoadFromDisk:missing.wav", false},
      {u"LoadFromDisk:", false},
      {FromUtf8(song), true},                                // a plain name goes to the show's source
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(ToUtf8(c.Name));
    std::unique_ptr<TStream> s = OpenShowSound(*accessor, c.Name);
    EXPECT_EQ(s != nullptr, c.Opens);
    if (s) {
      char head[4] = {};
      EXPECT_EQ(s->Read(head, 4), 4);
      EXPECT_EQ(std::string(head, 4), "RIFF");
    }
  }
  // The same through the hooks the sound player takes.
  const TStreamHandlers handlers = ShowSoundHandlers(*accessor);
  std::unique_ptr<TStream> s = StreamWrapper().Open(handlers, nullptr, u"LoadFromDisk:song.wav?3");
  ASSERT_NE(s, nullptr);
  StreamWrapper().Close(handlers, nullptr, std::move(s));
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kel
