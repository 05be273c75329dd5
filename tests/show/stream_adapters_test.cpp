// The stream adapters under every show file: windows, scrambling, lazy caching, buffered
// files, raw deflate and the loading-progress callback.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <numeric>

#include "core/cache_stream.h"
#include "core/crypt_stream.h"
#include "core/load_progress.h"
#include "core/partial_stream.h"
#include "show/buffered_file_stream.h"
#include "show/raw_deflate.h"
#include "show_fixtures.h"

namespace kel {
namespace {

using test::Bytes;
using test::Text;

// Builds n bytes from (i * 7 + i / 251) cut to a byte, so the pattern does not repeat every 256
// bytes: byte 0 is 0 but byte 256 is 1793 mod 256 = 1. A piece read from the wrong offset
// therefore shows up as a mismatch.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// Runs f and returns the what() text of any std::exception it throws, or "(no error)" when it
// returns normally. Table cases can then compare the exact refusal text. Exceptions not derived
// from std::exception pass through.
std::string ErrorText(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "(no error)";
}

// ---- TPartialStream ----

TEST(PartialStream, ReadsItsWindowOnly) {
  TMemoryStream source(std::string("0123456789"));
  // The window covers source bytes 3 to 6, so ReadAll yields "3456".
  TPartialStream window(&source, 3, 4, false);
  EXPECT_EQ(window.Size(), 4);
  EXPECT_EQ(window.Position(), 0);
  EXPECT_EQ(Text(window.ReadAll()), "3456");
  // Positioned at its size it reads nothing; the source's further bytes stay outside.
  char c = 0;
  // ReadAll left the window at its end, 4.
  EXPECT_EQ(window.Position(), 4);
  EXPECT_EQ(window.Read(&c, 1), 0);
  // Seeking from the end gives 4 - 1 = 3. Asking for 5 bytes there returns only 1, source byte 3 +
  // 3, which is '6'.
  EXPECT_EQ(window.Seek(-1, TSeekOrigin::End), 3);
  EXPECT_EQ(window.Read(&c, 5), 1);
  EXPECT_EQ(c, '6');
  // Position follows the source's position.
  source.SetPosition(5);
  // The window's position is the source's position minus the start, 5 - 3 = 2, so moving the
  // source moves the window.
  EXPECT_EQ(window.Position(), 2);
}

TEST(PartialStream, RefusesWithItsTexts) {
  TMemoryStream source(std::string("0123456789"));
  struct Case {
    const char *what;
    std::function<void()> run;
    const char *text;
  };
  TPartialStream window(&source, 2, 5, false);
  // Each case builds or moves a window and expects one text. "Overflowing end" checks that 5 +
  // INT64_MAX is refused rather than wrapping, and "relative overflow" does the same for the size
  // plus INT64_MAX.
  std::vector<Case> cases = {
      {"window past the end", [&] { TPartialStream(&source, 6, 5, false); }, "Insufficient Source Size"},
      {"negative start", [&] { TPartialStream(&source, -1, 2, false); }, "Insufficient Source Size"},
      {"negative size", [&] { TPartialStream(&source, 2, -1, false); }, "Insufficient Source Size"},
      {"overflowing end", [&] { TPartialStream(&source, 5, INT64_MAX, false); }, "Insufficient Source Size"},
      {"position -1", [&] { window.SetPosition(-1); }, "Incorrect Position"},
      {"position past the size", [&] { window.SetPosition(6); }, "Incorrect Position"},
      {"relative overflow", [&] { window.Seek(INT64_MAX, TSeekOrigin::End); }, "Incorrect Position"},
      {"resize", [&] { window.SetSize(3); }, "Stream Cannot be resized"},
  };
  // The case name is printed with any mismatch so the failing row can be found.
  for (const auto &c : cases) EXPECT_EQ(ErrorText(c.run), c.text) << c.what;
  // Position 5 (the size) is allowed.
  EXPECT_EQ(window.Seek(5, TSeekOrigin::Begin), 5);
}

// This form takes ownership of its source, so a constructor that throws must still free it.
TEST(PartialStream, FreesAnOwnedSourceItRefuses) {
  // The leak checker of the test build reports the source if the refusal loses it.
  EXPECT_THROW(TPartialStream(std::make_unique<TMemoryStream>(std::string("abc")), 2, 5), EPartialStreamError);
}

// Shared by both callbacks below; each test resets it before counting.
int gCalls = 0;
bool CountingCallback() {
  ++gCalls;
  return true;
}
int gStopAfter = 0;
// Returns false once the count reaches gStopAfter. With gStopAfter 2, the first call returns true
// and the second returns false.
bool StoppingCallback() { return ++gCalls < gStopAfter; }

TEST(PartialStream, PieceSizesAndCallback) {
  struct Case {
    TDefCallBack callback;
    int64_t requested;
    int64_t piece;
  };
  // The cases expect 32768 with no callback whatever is requested. With a callback they expect the
  // request held between 1 and 256: 32768 gives 256, 100 gives 100, 0 gives 1.
  for (const Case &c : {Case{nullptr, 100, 32768}, Case{CountingCallback, 32768, 256},
                        Case{CountingCallback, 100, 100}, Case{CountingCallback, 0, 1}}) {
    TMemoryStream source(Counting(10));
    TPartialStream window(&source, 0, 10, false);
    window.SetCallback(c.callback, c.requested);
    EXPECT_EQ(window.PieceSize(), c.piece) << c.requested;
  }
  // One callback per piece moved.
  TMemoryStream source(Counting(1000));
  TPartialStream window(&source, 0, 1000, false);
  window.SetCallback(CountingCallback, 32768);
  gCalls = 0;
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(window.Read(out.data(), 1000), 1000);
  // 1000 = 3 * 256 + 232, so the read moves four pieces and calls the callback four times.
  EXPECT_EQ(gCalls, 4); // 256 + 256 + 256 + 232
  EXPECT_EQ(out, Counting(1000));
  // A callback that says stop ends the read with a silent abort.
  window.SetPosition(0);
  window.SetCallback(StoppingCallback, 256);
  gCalls = 0;
  gStopAfter = 2;
  // The second callback call returns false, which throws EAbort instead of returning a short
  // count.
  EXPECT_THROW(window.Read(out.data(), 1000), EAbort);
}

TEST(PartialStream, WritesInsideTheWindowOnly) {
  TMemoryStream target(std::string("abcdefgh"));
  TPartialStream window(&target, 2, 3, false);
  // Only the 3 bytes inside the window are written; the returned count reports the shortfall.
  EXPECT_EQ(window.Write("XYZW", 4), 3);
  EXPECT_EQ(Text(target.Bytes()), "abXYZfgh");
  TMemoryStream source(std::string("12345"));
  window.SetPosition(0);
  // Write reports a short count, but CopyFrom turns the same shortfall into EWriteError.
  EXPECT_THROW(window.CopyFrom(source, 5), EWriteError);
}

// ---- TCryptStream ----

TEST(CryptStream, CombinesEachByteWithTheKeyAtItsPosition) {
  std::string key(kContainerScramblingKey);
  std::vector<uint8_t> plain = Counting(100);
  TMemoryStream stored(plain);
  TCryptStream crypt(&stored, key, false);
  // Writing scrambles: the stored byte is plain ^ key[p mod 32].
  stored.SetSize(0);
  crypt.WriteBuffer(plain.data(), 100);
  for (size_t p = 0; p < 100; ++p)
    ASSERT_EQ(stored.Bytes()[p], plain[p] ^ static_cast<uint8_t>(key[p % key.size()])) << p;
  // Reading through the crypt stream applies the same combination again, which gives back the
  // plain bytes.
  EXPECT_EQ(test::ReadAllOf(crypt), plain);
}

TEST(CryptStream, ReadingFromTheMiddleMatchesReadingFromTheStart) {
  std::vector<uint8_t> plain = Counting(5000);
  TMemoryStream stored;
  {
    // The writer is scoped so it is gone before the reading stream wraps the same storage.
    TCryptStream writer(&stored, std::string(kContainerScramblingKey), false);
    writer.WriteBuffer(plain.data(), 5000);
  }
  // Through a window as container entries are read, with small pieces.
  TPartialStream window(&stored, 0, 5000, false);
  // Pieces of 256 bytes make some reads below cross piece boundaries inside the window.
  window.SetCallback(CountingCallback, 256);
  TCryptStream crypt(&window, std::string(kContainerScramblingKey), false);
  // The starts straddle the key length (31, 32, 33) and the piece size (255, 256). The key offset
  // must follow the absolute position, not the start of each read or piece.
  for (int64_t start : {0, 1, 31, 32, 33, 255, 256, 1000, 4999}) {
    for (int64_t length : {1, 7, 32, 300}) {
      crypt.SetPosition(start);
      std::vector<uint8_t> got(static_cast<size_t>(length));
      int64_t n = crypt.Read(got.data(), length);
      // Reads are clipped at the end: start 4999 with length 300 returns 1 byte.
      int64_t want = std::min<int64_t>(length, 5000 - start);
      ASSERT_EQ(n, want);
      got.resize(static_cast<size_t>(n));
      ASSERT_EQ(got, std::vector<uint8_t>(plain.begin() + start, plain.begin() + start + n))
          << start << "+" << length;
    }
  }
}

TEST(CryptStream, MissingSourceOrEmptyKeyIsAnInternalError) {
  TMemoryStream s;
  // Both refusals happen in the constructor.
  EXPECT_THROW(TCryptStream(nullptr, "K", false), EAssertion);
  EXPECT_THROW(TCryptStream(&s, "", false), EAssertion);
}

// ---- TCacheStream ----

TEST(CacheStream, PullsOnlyWhatIsRead) {
  std::vector<uint8_t> data = Counting(10000);
  // The cache owns its source and reports the full size before pulling anything.
  TCacheStream cache(std::make_unique<TMemoryStream>(data));
  EXPECT_EQ(cache.Size(), 10000);
  EXPECT_EQ(cache.Pulled(), 0);
  std::vector<uint8_t> head(10);
  EXPECT_EQ(cache.Read(head.data(), 10), 10);
  // Reading 10 bytes pulls the whole first 4096-byte piece.
  EXPECT_EQ(cache.Pulled(), 4096);
  EXPECT_EQ(head, std::vector<uint8_t>(data.begin(), data.begin() + 10));
  // Across a piece boundary.
  cache.SetPosition(4090);
  std::vector<uint8_t> mid(20);
  EXPECT_EQ(cache.Read(mid.data(), 20), 20);
  // Bytes 4090 to 4109 span pieces 0 and 1, so the second piece is pulled: 2 * 4096 = 8192.
  EXPECT_EQ(cache.Pulled(), 8192);
  EXPECT_EQ(mid, std::vector<uint8_t>(data.begin() + 4090, data.begin() + 4110));
  // Reads are clipped to the size; seeking to the size pulls the rest.
  EXPECT_EQ(cache.Seek(0, TSeekOrigin::End), 10000);
  EXPECT_EQ(cache.Pulled(), 10000);
  cache.SetPosition(9990);
  std::vector<uint8_t> tail(50);
  // 9990 + 50 passes the size 10000, so only 10 bytes come back.
  EXPECT_EQ(cache.Read(tail.data(), 50), 10);
  // Seeking beyond the source's size is a silent abort.
  EXPECT_THROW(cache.SetPosition(10001), EAbort);
  // The cache does not accept writes; Write returns 0 rather than throwing.
  EXPECT_EQ(cache.Write("x", 1), 0);
}

// ---- TBufferedFileStream ----

TEST(BufferedFileStream, ReadsLikeTheFile) {
  test::ScratchFolder dir;
  std::vector<uint8_t> data = Counting(200000);
  std::string path = dir.Write("data.bin", data);
  TBufferedFileStream f(path);
  EXPECT_EQ(f.Size(), 200000);
  std::vector<uint8_t> got;
  // Small, odd and large reads mixed.
  for (int64_t n : {1, 255, 256, 70000, 3, 100000, 50000}) {
    std::vector<uint8_t> piece(static_cast<size_t>(n));
    int64_t r = f.Read(piece.data(), n);
    got.insert(got.end(), piece.begin(), piece.begin() + r);
  }
  EXPECT_EQ(got, data);
  f.SetPosition(199990);
  std::vector<uint8_t> tail(20);
  EXPECT_EQ(f.Read(tail.data(), 20), 10);
  // Seeking back after reading near the end must give the file's byte again, not a stale buffer.
  f.SetPosition(5);
  uint8_t b = 0;
  EXPECT_EQ(f.Read(&b, 1), 1);
  EXPECT_EQ(b, data[5]);
  EXPECT_EQ(f.Write("x", 1), 0);
}

// ---- raw deflate ----

TEST(RawDeflate, RoundTripsAndRefusesBadData) {
  std::vector<uint8_t> data = Counting(100000);
  std::vector<uint8_t> packed = RawDeflate(data.data(), data.size());
  // The limit of 1 MiB is above the 100000 bytes the data inflates to.
  EXPECT_EQ(RawInflate(packed.data(), packed.size(), 1 << 20), data);
  // Empty input deflates to a valid stream.
  std::vector<uint8_t> none = RawDeflate("", 0);
  // Deflating nothing still yields a stream, and it inflates to nothing.
  EXPECT_TRUE(RawInflate(none.data(), none.size(), 10).empty());

  // Half of a valid stream ends mid-block, which counts as a decompression error.
  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  EXPECT_THROW(RawInflate(truncated.data(), truncated.size(), 1 << 20), EDecompressionError);
  std::vector<uint8_t> garbage = Bytes("\xff\xff\xff\xff this is no deflate data");
  EXPECT_THROW(RawInflate(garbage.data(), garbage.size(), 1 << 20), EDecompressionError);
  // A small input that inflates beyond the limit stops at the limit.
  std::vector<uint8_t> zeros(8 << 20, 0);
  std::vector<uint8_t> bomb = RawDeflate(zeros.data(), zeros.size());
  EXPECT_LT(bomb.size(), 64u << 10);
  EXPECT_THROW(RawInflate(bomb.data(), bomb.size(), 1 << 20), EDecompressionError);
}

// ---- loading progress ----

TEST(LoadProgress, ModesDecideAfterEachPiece) {
  struct Case {
    int mode;
    int64_t now, last;
    TLoadStep step;
  };
  // The cases give the distance now - last. Mode 1 yields at 6 but not at 5; mode 2 sleeps at 6
  // but not at 4; mode 3 stops at 0. Mode 7, like mode 0, does nothing.
  for (const Case &c : {Case{0, 100, 0, TLoadStep::None}, Case{1, 100, 94, TLoadStep::Yield},
                        Case{1, 100, 95, TLoadStep::None}, Case{2, 100, 94, TLoadStep::Sleep},
                        Case{2, 100, 96, TLoadStep::None}, Case{3, 100, 100, TLoadStep::Stop},
                        Case{7, 100, 0, TLoadStep::None}})
    EXPECT_EQ(LoadProgressStep(c.mode, c.now, c.last), c.step) << c.mode << " " << c.now - c.last;
}

TEST(LoadProgress, CallbackFollowsTheMode) {
  SetLoadProgressMode(0);
  // DefCallBack's result means go on: true in mode 0, false in mode 3.
  EXPECT_TRUE(DefCallBack());
  SetLoadProgressMode(3);
  EXPECT_FALSE(DefCallBack());
  // A first piece on this thread is always "long since the last yield".
  int64_t sleeps = LoadProgressSleepCount();
  SetLoadProgressMode(2);
  EXPECT_TRUE(DefCallBack());
  // In mode 2 the first call on this thread sleeps once, which raises the sleep counter by one.
  EXPECT_EQ(LoadProgressSleepCount(), sleeps + 1);
  SetLoadProgressMode(0);
  EXPECT_EQ(LoadProgressMode(), 0);
  SetLoadProgressMode(9); // out of range counts as 0
  EXPECT_EQ(LoadProgressMode(), 0);
}

TEST(LoadProgress, ModeTwoRaisesThePriorityWherePermittedAndRestoresIt) {
  SetLoadProgressMode(0);
  // getpriority may legitimately return -1, so errno is cleared first and checked afterwards to
  // tell a failure from that value.
  errno = 0;
  int before = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  SetLoadProgressMode(2);
  int during = ::getpriority(PRIO_PROCESS, 0);
  // A lower value means a higher priority. The raise can be refused without the needed permission,
  // so the test checks whichever outcome LoadProgressPriorityRaised reports.
  if (LoadProgressPriorityRaised())
    EXPECT_LT(during, before);
  else
    EXPECT_EQ(during, before); // not permitted here: left as it was
  // Leaving mode 2 undoes any raise and brings back the priority read before.
  SetLoadProgressMode(1);
  EXPECT_FALSE(LoadProgressPriorityRaised());
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
  // The mode outlives this test, so it is set back to 0 for the tests that follow.
  SetLoadProgressMode(0);
}

} // namespace
} // namespace kel
