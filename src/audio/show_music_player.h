// TShowMusicPlayer plays a show's music and sound comments on the show's time line and
// provides the show's time: the sound card's clock (the sound player's), or the
// millisecond timer without a sound player.
//
// Its thread looks 5 s ahead every 5 ms: it schedules the playlist items, the slides'
// comments and personal playlists that start within that window, has the loader thread
// create and position their channels in advance, starts each channel when its time comes
// and stops it at its end. Synchronised music follows the show (pause, jumps, repetitions);
// free music starts with the show and runs on its own clock.
//
// Threads: the engine's thread calls SetPlaying, SetTime, SetEndTime, GetTime, IsReady,
// GetVolume and SetVolume; none of them waits for the player's thread (state changes are
// posted; the time and readiness are visible at once). Everything else happens on the
// player's thread, or on the caller's in Step when the player runs without threads (offline
// rendering and tests: deterministic). Bad sounds and failing decoders never stop the show:
// the item stays silent, is still ready, and the show plays on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/music_loader.h"
#include "audio/music_source.h"
#include "audio/play_items.h"
#include "audio/timer_channel.h"

namespace kel {

class TKelSource;
class TSoundPlayer;

class TShowMusicPlayer : private TPlayItemHost {
public:
  static constexpr double kLookAheadMs = kMusicLookAheadMs;
  static constexpr int kTickMs = 5;
  static constexpr double kFadeMs = 10;
  static constexpr double kNoEnd = 2147483647;
  static constexpr int32_t kEvLoaded = 2;
  static constexpr int32_t kEvRun = 10;
  static constexpr int32_t kEvPause = 11;
  static constexpr int32_t kEvSetTime = 12;

  struct TOptions {
    bool Threaded = true;
    // The sound player's stream hooks; empty: made from the show's accessor.
    TStreamHandlers Streams;
    // The millisecond timer that stands in without a sound player (steady clock if empty).
    std::function<double()> Timer;
  };

  // `sound` may be null: the show then runs silently on the timer. The source model must
  // outlive the player.
  TShowMusicPlayer(const TKelSource &source, std::unique_ptr<TSoundPlayer> sound, TOptions options);
  TShowMusicPlayer(const TKelSource &source, std::unique_ptr<TSoundPlayer> sound);
  // With its music source already read (from `source`).
  TShowMusicPlayer(const TKelSource &source, std::unique_ptr<TKelMusicSource> music, std::unique_ptr<TSoundPlayer> sound,
                  TOptions options);
  // Stop, then frees the sound player (and every channel with it).
  ~TShowMusicPlayer();
  TShowMusicPlayer(const TShowMusicPlayer &) = delete;
  TShowMusicPlayer &operator=(const TShowMusicPlayer &) = delete;

  // Owner's thread: starts the loader, then the player's thread (nothing without threads).
  void Run();
  // Owner's thread: ends both threads and frees every item; idempotent.
  void Stop();
  // Without threads: one pass of the loader, then one tick of the player.
  void Step();

  // Engine's thread.
  void SetPlaying(bool playing);
  // end >= 0 becomes the end time; position >= 0 resets to it (pausing, all items finished,
  // not ready until the player has rescheduled).
  void SetTime(double end, double position);
  void SetEndTime(double end) { SetTime(end, -2147483647.0); }
  double GetTime();
  bool IsReady() const { return fReady.load() && fPendingResets.load() == 0; }
  double LastEndTime() const { return fLastEndTime.load(); }
  float GetVolume() const;
  void SetVolume(float volume);

  const TKelMusicSource &Source() const { return *fSource; }
  TSoundPlayer *SoundPlayer() const { return fSound.get(); }
  // A line for each thing the player does to a channel (scheduled, played, stopped,
  // released), with the show time; the player's thread. Tests follow the schedule with it.
  std::function<void(const std::string &line)> Journal;
  // Player's thread (or Step's caller): items alive now.
  size_t ItemCount() const { return fItems.size(); }
  // Any thread: how long the last tick took (ms; measurements).
  double LastTickMs() const { return fLastTickMs.load(); }

private:
  class TThread;

  void Tick();
  void HandleEvent(int32_t id, TEventData *data);
  void Reset(double position, bool finishItems);
  void Schedule(bool first, double to, double from);
  // What the items see of this player.
  TPlayItemHost &Host() { return *this; }
  double Clock() override;
  int32_t NextId() override;

  // The items' services (player's thread).
  TKelChannelRef ScheduleChannel(TPlayItem &owner, const UString &name, double filePosition, double start,
                                 double end) override;
  void StartChannel(const TKelChannelRef &channel, double t) override;
  void StopChannel(const TKelChannelRef &channel, bool resume, double t) override;
  void ReleaseChannel(const TKelChannelRef &channel) override;
  void MakeCurrent(TPlaySequence *sequence) override;
  void MakeCurrent(TPlayComment *comment) override;
  void Note(const std::string &line);
  double TimeNow() const override { return fTickTime; }

  const TKelSource &fModel;
  std::unique_ptr<TKelMusicSource> fSource;
  std::unique_ptr<TSoundPlayer> fSound;
  TOptions fOptions;
  TSystemTimerChannel fTimer;
  TThreadEventList fInbox;
  std::unique_ptr<TMusicLoader> fLoader;
  std::unique_ptr<TThread> fThread;
  bool fStopped = false;

  std::vector<std::unique_ptr<TPlayItem>> fItems;
  std::vector<TKelChannelRef> fStartQueue;
  TPlaySequence *fCurrentSequence = nullptr;
  TPlayComment *fCurrentComment = nullptr;
  double fHorizon = 0;
  double fTickTime = 0;
  int32_t fIdCounter = 0;

  // Shared with the engine's thread.
  mutable std::mutex fLock;
  bool fRunning = false;   // under fLock
  double fOffset = 0;      // under fLock: clock - time while running, the time while paused
  double fEndTime = kNoEnd; // under fLock
  std::atomic<bool> fRequested{false};
  std::atomic<bool> fReady{false};
  std::atomic<int> fPendingResets{0};
  std::atomic<double> fLastEndTime{kNoEnd};
  std::atomic<double> fLastTickMs{0};
};

} // namespace kel
