/*
 * Checks the stream wrapper: parsing a "?number" suffix from stream names, turning exceptions from
 * the stream below into error returns, opening through handlers with a shifted origin, the shift
 * stream itself, and plain-file opening when no handler is set. Handler streams pass through
 * OpenShifted and go back through Close with the same requester.
 */
#include "audio/stream_wrapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "audio/mp3_shift_stream.h"
#include "core/exceptions.h"

namespace kel {
namespace {

TEST(StreamWrapper, StreamSuffixIsRemovedAndNumbered) {
  struct Case {
    UString name;
    UString bare;
    int number;
  };
  // The suffix is removed only when it follows the last "?" and holds only digits; a bare "?" is
  // removed and numbered 0. An oversized number yields 999999.
  const Case cases[] = {
      {u"music.mp3", u"music.mp3", 0},
      {u"clip.avi?2", u"clip.avi", 2},
      {u"a?b.wav?17", u"a?b.wav", 17},
      {u"odd?name.wav", u"odd?name.wav", 0},
      {u"clip.avi?", u"clip.avi", 0},
      {u"clip.avi?99999999999", u"clip.avi", 999999},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TStreamWrapper::StripStreamSuffix(c.name), c.bare);
    EXPECT_EQ(TStreamWrapper::StreamNumber(c.name), c.number);
  }
}

// A stream that fails every operation, as a damaged container entry may.
class TFailingStream : public TStream {
public:
  // Every operation throws, to check that the wrapper catches each kind.
  int64_t Read(void *, int64_t) override { throw EReadError(); }
  int64_t Write(const void *, int64_t) override { throw EWriteError(); }
  int64_t Seek(int64_t, TSeekOrigin) override { throw ESeekError(); }
  int64_t Size() override { throw ESeekError(); }
};

TEST(StreamWrapper, FailuresBelowReadAsTheEndOfTheData) {
  TStreamWrapper &w = StreamWrapper();
  TFailingStream s;
  char buffer[4];
  // A failed read returns 0 bytes and the other calls return -1, with a null stream treated like a
  // failing one.
  EXPECT_EQ(w.Read(&s, buffer, 4), 0);
  EXPECT_EQ(w.Position(&s), -1);
  EXPECT_EQ(w.Seek(&s, 0, TSeekOrigin::Begin), -1);
  EXPECT_EQ(w.Size(&s), -1);
  EXPECT_EQ(w.Read(nullptr, buffer, 4), 0);
  TMemoryStream m(std::string("abcdef"));
  // Integer origins 2, 1 and 0 mean end, current and begin: 6 - 2 = 4, 4 - 1 = 3, then 1. Origin 3
  // raises EAssertion.
  EXPECT_EQ(w.Seek(&m, -2, 2), 4);
  EXPECT_EQ(w.Seek(&m, -1, 1), 3);
  EXPECT_EQ(w.Seek(&m, 1, 0), 1);
  EXPECT_THROW(w.Seek(&m, 0, 3), EAssertion);
}

TEST(StreamWrapper, HandlersOpenAndCloseWithTheRequester) {
  int tag = 0;
  UString opened;
  int closed = 0;
  TStreamHandlers h;
  h.Open = [&](void *requester, UStringView name) -> std::unique_ptr<TStream> {
    EXPECT_EQ(requester, &tag);
    opened = UString(name);
    return std::make_unique<TMemoryStream>(std::string("0123456789"));
  };
  h.Close = [&](void *requester, std::unique_ptr<TStream> s) {
    EXPECT_EQ(requester, &tag);
    EXPECT_NE(dynamic_cast<TMemoryStream *>(s.get()), nullptr); // never the shift wrapper
    ++closed;
  };
  TStreamWrapper &w = StreamWrapper();
  // "?3" is removed before the handler sees the name. Origin 4 of a 10-byte stream leaves 6 bytes,
  // starting at "4".
  std::unique_ptr<TStream> s = w.OpenShifted(h, &tag, u"song.wav?3", 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(opened, u"song.wav");
  EXPECT_EQ(w.Size(s.get()), 6);
  EXPECT_EQ(w.Position(s.get()), 0);
  char buffer[3] = {};
  EXPECT_EQ(w.Read(s.get(), buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  // One byte before the end is shifted position 5, inner byte 9, so only one byte is read.
  EXPECT_EQ(w.Seek(s.get(), -1, TSeekOrigin::End), 5);
  EXPECT_EQ(w.Read(s.get(), buffer, 3), 1);
  EXPECT_EQ(buffer[0], '9');
  // From shifted position 6, -7 lands before the origin.
  EXPECT_EQ(w.Seek(s.get(), -7, TSeekOrigin::Current), -1); // before the origin
  w.Close(h, &tag, std::move(s));
  EXPECT_EQ(closed, 1);
  // An origin outside the stream opens nothing and closes what was opened.
  EXPECT_EQ(w.OpenShifted(h, &tag, u"song.wav", 11), nullptr);
  EXPECT_EQ(closed, 2);
}

TEST(Mp3ShiftStream, RefusesWritingAndPositionsBeforeTheOrigin) {
  // Position 0 maps to inner position 3 and the size shrinks from 10 to 7.
  TMp3ShiftStream s(std::make_unique<TMemoryStream>(std::string("0123456789")), 3);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Inner()->Position(), 3);
  EXPECT_EQ(s.Size(), 7);
  EXPECT_EQ(s.Seek(2, TSeekOrigin::Begin), 2);
  EXPECT_EQ(s.Inner()->Position(), 5);
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::Begin), ESeekError);
  EXPECT_THROW(s.Write("x", 1), EAssertion);
  EXPECT_THROW(TMp3ShiftStream(std::make_unique<TMemoryStream>(), -1), ESeekError);
}

TEST(StreamWrapper, WithoutAHandlerOnlyRegularFilesOpen) {
  namespace fs = std::filesystem;
  // The directory name includes the process id. The cleanup at the end is skipped if an ASSERT
  // fails first.
  const fs::path dir = fs::temp_directory_path() / ("kel_audio_open_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "tone.raw";
  ASSERT_TRUE(WriteFileBytes(file.string(), "abcd", 4));
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TStreamWrapper &w = StreamWrapper();
  const TStreamHandlers none;
  // The "?1" suffix is removed before the file is opened.
  std::unique_ptr<TStream> s = w.Open(none, nullptr, FromUtf8(file.string() + "?1"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(w.Size(s.get()), 4);
  w.Close(none, nullptr, std::move(s));
  // Show names use "\" as separator.
  UString backslashed = FromUtf8(file.string());
  std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');
  EXPECT_NE(w.Open(none, nullptr, backslashed), nullptr);
  // Directories, missing files and empty names also open nothing.
  EXPECT_EQ(w.Open(none, nullptr, FromUtf8(fifo.string())), nullptr); // would block forever
  EXPECT_EQ(w.Open(none, nullptr, FromUtf8(dir.string())), nullptr);
  EXPECT_EQ(w.Open(none, nullptr, FromUtf8((dir / "missing.wav").string())), nullptr);
  EXPECT_EQ(w.Open(none, nullptr, u""), nullptr);
  fs::remove_all(dir);
}

} // namespace
} // namespace kel
