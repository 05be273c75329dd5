// The extractor: its thread fills the pool with the frames asked for, Take hands out the
// closest picture and asks for the next frame, failing frames and stopping wake every
// waiter, waits end at their time-out, lost pictures are filled again. Runs under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "media_fixtures.h"
#include "video/frame_source.h"
#include "video/kel_video_extractor.h"

namespace kel {
namespace {

// A source that writes the frame number into the first two bytes of Y; frames in `Failing`
// cannot be decoded; with a closed gate GetFrame waits until it opens.
class TFakeSource : public TFrameSource {
public:
  TFakeSource(double fps = 25, int32_t count = 100) {
    fParams.Width = 8;
    fParams.Height = 8;
    fParams.FramesPerSecond = fps;
    fParams.FrameCount = count;
  }
  bool GetFrame(int32_t index, TYUVImage &image) override {
    {
      std::unique_lock lock(Mutex);
      ++Calls;
      Nice.push_back(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
      Entered = true;
      Changed.notify_all();
      Changed.wait(lock, [&] { return GateOpen; });
      if (Failing.count(index)) return false;
    }
    int pitch = 0;
    const int plane = image.GreyOnly || image.GreyTexture ? TYUVImage::kPlaneGrey : TYUVImage::kPlaneY;
    uint8_t *y = image.LockPlane(plane, pitch);
    if (!y) return false;
    y[0] = static_cast<uint8_t>(index & 0xFF);
    y[1] = static_cast<uint8_t>(index >> 8);
    image.UnlockPlane(plane);
    image.Finish();
    return true;
  }
  bool GetFrameRGB(int32_t, TBitmap &) override { return false; }

  void WaitEntered() {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [&] { return Entered; });
  }
  void Open() {
    std::lock_guard lock(Mutex);
    GateOpen = true;
    Changed.notify_all();
  }

  std::mutex Mutex;
  std::condition_variable Changed;
  std::set<int32_t> Failing;
  bool GateOpen = true;
  bool Entered = false;
  int Calls = 0;
  std::vector<int> Nice; // the decoding thread's nice value at each GetFrame
};

int32_t Written(const TVideoPoolEntry &e) {
  auto *image = static_cast<TMemoryYUVImage *>(e.Image);
  const int plane = image->GreyOnly ? TYUVImage::kPlaneGrey : TYUVImage::kPlaneY;
  return image->At(plane, 0, 0) | (image->At(plane, 1, 0) << 8);
}

// A picture whose contents the test can declare lost.
class TLosableImage : public TMemoryYUVImage {
public:
  using TMemoryYUVImage::TMemoryYUVImage;
  bool ContentsLost() const override { return fLost.load(); }
  void ClearContentsLost() override { fLost = false; }
  void Lose() {
    fLost = true;
    if (OnInvalidate) OnInvalidate(*this);
  }

private:
  std::atomic<bool> fLost{false};
};

double Ms(int32_t frame) { return frame * 40.0; } // 25 fps

TEST(VideoExtractor, RequestTakeReturnAndReadAhead) {
  auto *fake = new TFakeSource;
  TKelVideoExtractor ex{std::unique_ptr<TFrameSource>(fake)};
  TVideoPoolEntry entry;
  EXPECT_FALSE(ex.Request(true, 0)) << "no pictures yet";
  EXPECT_FALSE(ex.Take(entry, 60, 0));
  EXPECT_FALSE(entry);
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  ASSERT_TRUE(ex.Request(true, Ms(10)));
  ASSERT_TRUE(ex.Take(entry, 60, Ms(10)));
  EXPECT_EQ(entry.Frame, 10);
  EXPECT_EQ(entry.Wanted, 10);
  EXPECT_EQ(Written(entry), 10);
  // Taking asked for the frame 1000/60 ms ahead: still frame 10 at 25 fps, so frame 11.
  ex.Return(entry);
  EXPECT_FALSE(entry);
  ASSERT_TRUE(ex.Request(true, Ms(11)));
  // Far away: the closest picture is handed out, not exact, and the frame after the wanted
  // one is asked for.
  EXPECT_FALSE(ex.Take(entry, 60, Ms(50)));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry.Frame, 11);
  EXPECT_EQ(entry.Wanted, 50);
  ex.Return(entry);
  ASSERT_TRUE(ex.Request(true, Ms(51)));
  // With a playback rate of 10 frames a second, the read-ahead is 100 ms: 2.5 frames.
  ASSERT_TRUE(ex.Request(true, Ms(60)));
  ex.Take(entry, 10, Ms(60));
  EXPECT_EQ(entry.Frame, 60);
  ex.Return(entry);
  EXPECT_TRUE(ex.Request(true, Ms(60) + 100)); // frame 62 (62.5 rounds to even)
  EXPECT_EQ(ex.FrameIndex(Ms(60) + 100), 62);
  // Returning an entry twice, or one never handed out, changes nothing.
  ex.Return(entry);
  TVideoPoolEntry stranger{7, nullptr, 3, 3};
  ex.Return(stranger);
  EXPECT_EQ(ex.ImageCount(), 2u);
  EXPECT_EQ(ex.FailedCount(), 0);
}

TEST(VideoExtractor, EndOfClipAndLooping) {
  TKelVideoExtractor ex{std::make_unique<TFakeSource>(25, 100)};
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  TVideoPoolEntry entry;
  ASSERT_TRUE(ex.Request(true, 4500));
  ASSERT_TRUE(ex.Take(entry, 60, 4500));
  EXPECT_EQ(Written(entry), 99); // the last frame
  ex.Return(entry);
  ex.Loop = true;
  ASSERT_TRUE(ex.Request(true, 4500));
  ASSERT_TRUE(ex.Take(entry, 60, 4500));
  EXPECT_EQ(Written(entry), 12); // 112 mod 100
  ex.Return(entry);
}

TEST(VideoExtractor, FailingFrameWakesWaitersAndIsNotRetriedAtOnce) {
  auto *fake = new TFakeSource;
  fake->Failing = {5};
  TKelVideoExtractor ex{std::unique_ptr<TFrameSource>(fake)};
  ex.WaitTimeoutMs = 600000; // a waiter left hanging would hang the test
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  EXPECT_FALSE(ex.Request(true, Ms(5)));
  EXPECT_EQ(ex.FailedCount(), 1);
  // Asked again at once it answers without decoding; the read-ahead skips it too.
  EXPECT_FALSE(ex.Request(true, Ms(5)));
  EXPECT_EQ(ex.FailedCount(), 1);
  // Once another frame was decoded, the failed one may be tried once more (the read-ahead
  // of a Take may do it), never over and over.
  ASSERT_TRUE(ex.Request(true, Ms(4)));
  TVideoPoolEntry entry;
  EXPECT_TRUE(ex.Take(entry, 60, Ms(4)));
  ex.Return(entry);
  ASSERT_TRUE(ex.Request(true, Ms(6)));
  const int64_t failed = ex.FailedCount();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(ex.Request(true, Ms(5)));
  EXPECT_LE(ex.FailedCount(), failed + 1);
  EXPECT_LE(failed, 3);
}

TEST(VideoExtractor, WaitsTimeOutAndStopWakesEveryone) {
  auto *fake = new TFakeSource;
  fake->GateOpen = false;
  TKelVideoExtractor ex{std::unique_ptr<TFrameSource>(fake)};
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  ex.WaitTimeoutMs = 20;
  EXPECT_FALSE(ex.Request(true, Ms(3))); // the decoder is stuck: the wait ends
  fake->WaitEntered();
  ex.WaitTimeoutMs = 600000;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (!ex.Request(true, Ms(3))) ++woken;
    });
  // A picture handed out while the other is being written: the busy one is never handed out.
  TVideoPoolEntry entry;
  EXPECT_FALSE(ex.Take(entry, 60, Ms(3)));
  std::thread stopper([&] { ex.Stop(); });
  for (auto &w : waiters) w.join(); // Stop woke them while the decoder was still stuck
  EXPECT_EQ(woken.load(), 3);
  fake->Open();
  stopper.join();
  EXPECT_TRUE(ex.Finished());
  // After Stop nothing is served and nothing crashes.
  EXPECT_FALSE(ex.Request(true, 0));
  EXPECT_FALSE(ex.Take(entry, 60, 0));
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  EXPECT_EQ(ex.ImageCount(), 0u);
  ex.Stop();
}

TEST(VideoExtractor, LostPicturesAreFilledAgain) {
  TKelVideoExtractor ex{std::make_unique<TFakeSource>()};
  auto first = std::make_unique<TLosableImage>(8, 8), second = std::make_unique<TLosableImage>(8, 8);
  TLosableImage *a = first.get(), *b = second.get();
  ex.AddImage(std::move(first));
  ex.AddImage(std::move(second));
  ASSERT_TRUE(ex.Request(true, Ms(20)));
  ASSERT_TRUE(ex.Request(true, Ms(21)));
  const int64_t decoded = ex.DecodedCount();
  // The device dropped both: each is filled again with its frame before it is shown.
  a->Lose();
  b->Lose();
  ASSERT_TRUE(ex.Request(true, Ms(20)));
  ASSERT_TRUE(ex.Request(true, Ms(21)));
  EXPECT_GE(ex.DecodedCount(), decoded + 2);
  EXPECT_FALSE(a->ContentsLost());
  EXPECT_FALSE(b->ContentsLost());
  TVideoPoolEntry entry;
  EXPECT_TRUE(ex.Take(entry, 60, Ms(21)));
  EXPECT_EQ(Written(entry), 21);
  ex.Return(entry);
}

TEST(VideoExtractor, DecodesOneStepLowerUntilItsFirstFrameIsOut) {
  const pid_t self = ::gettid();
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
  if (base >= 19) GTEST_SKIP() << "already at the lowest priority";
  // Whether this process may go back up a step (not so for an unprivileged one whose nice
  // limit is 0): then the thread stays one step lower.
  bool mayRestore = false;
  std::thread([&] {
    const auto tid = static_cast<id_t>(::gettid());
    mayRestore = ::setpriority(PRIO_PROCESS, tid, base + 1) == 0 && ::setpriority(PRIO_PROCESS, tid, base) == 0;
  }).join();
  auto source = std::make_unique<TFakeSource>();
  TFakeSource &fake = *source;
  fake.Failing = {0};
  TKelVideoExtractor x(std::move(source));
  x.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  x.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  // Frame 0 fails: no frame is out yet. Frame 1 is the first one out; frame 2 comes after.
  EXPECT_FALSE(x.Request(true, 0));
  EXPECT_TRUE(x.Request(true, 40));
  EXPECT_TRUE(x.Request(true, 80));
  std::lock_guard lock(fake.Mutex);
  EXPECT_EQ(fake.Nice, (std::vector<int>{base + 1, base + 1, mayRestore ? base : base + 1}));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(self)), base) << "the caller keeps its priority";
}

TEST(VideoExtractor, NoSourceNoFrames) {
  TKelVideoExtractor ex{nullptr};
  ex.AddImage(std::make_unique<TMemoryYUVImage>(8, 8));
  TVideoPoolEntry entry;
  EXPECT_FALSE(ex.Request(true, 0));
  EXPECT_FALSE(ex.Take(entry, 60, 0));
  EXPECT_EQ(ex.FrameIndex(1000), -1);
}

// Playback at 60 draws a second from a real clip while the thread decodes ahead: every
// picture handed out holds the frame it claims, and a frame asked for with waiting is exact.
TEST(VideoExtractor, PlaysARealClip) {
  test::TVideoTrack t;
  t.Codec = "mpeg4";
  t.Width = 96;
  t.Height = 64;
  t.Frames = 75;
  auto source = OpenVideo(std::make_unique<TMemoryStream>(test::EncodeVideo("mp4", t)), u"clip.mp4");
  ASSERT_TRUE(source);
  TKelVideoExtractor ex{std::move(source)};
  ex.AddImage(std::make_unique<TMemoryYUVImage>(96, 64));
  ex.AddImage(std::make_unique<TMemoryYUVImage>(96, 64));
  ex.Request(false, 0);
  int handed = 0;
  for (int draw = 0; draw < 180; ++draw) {
    const double ms = draw * 1000.0 / 60;
    TVideoPoolEntry entry;
    ex.Take(entry, 60, ms);
    if (entry) {
      ++handed;
      auto *image = static_cast<TMemoryYUVImage *>(entry.Image);
      EXPECT_EQ(test::ReadFrameNumber(image->Plane(0).data(), image->Pitch(0), 96, 64), entry.Frame);
      ex.Return(entry);
    }
    if (draw % 37 == 0) { // now and then a still: the exact frame
      ASSERT_TRUE(ex.Request(true, ms));
      ASSERT_TRUE(ex.Take(entry, 60, ms));
      auto *image = static_cast<TMemoryYUVImage *>(entry.Image);
      EXPECT_EQ(test::ReadFrameNumber(image->Plane(0).data(), image->Pitch(0), 96, 64), ex.FrameIndex(ms));
      ex.Return(entry);
    }
  }
  EXPECT_GT(handed, 0);
  EXPECT_EQ(ex.FailedCount(), 0);
}

} // namespace
} // namespace kel
