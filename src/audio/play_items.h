// What the music player keeps on the show's time line: a slide's sound comment
// (TPlayComment) and a playlist being played (TPlaySequence), each owning the TKelChannels it
// scheduled. They live on the player's thread only; the player (show_music_player.h) creates
// them while it looks ahead, watches them every tick and frees them once finished.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/music_loader.h"

namespace kel {

class TPlayList;
class TPlayItem;
class TPlayComment;
class TPlaySequence;

// How far ahead of the show time the music player schedules (ms).
constexpr double kMusicLookAheadMs = 5000;

// What the items ask of the music player that keeps them (TShowMusicPlayer); all on the
// player's thread.
class TPlayItemHost {
public:
  // A new item id (never negative).
  virtual int32_t NextId() = 0;
  // The sound clock (free-running sequences follow it).
  virtual double Clock() = 0;
  // The show time of the tick under way.
  virtual double TimeNow() const = 0;
  // Has the loader make and position a channel of `owner` for [start, end).
  virtual TKelChannelRef ScheduleChannel(TPlayItem &owner, const UString &name, double filePosition,
                                         double start, double end) = 0;
  virtual void StartChannel(const TKelChannelRef &channel, double t) = 0;
  // Stops a playing channel; `resume` has the loader position it again for a later start.
  virtual void StopChannel(const TKelChannelRef &channel, bool resume, double t) = 0;
  virtual void ReleaseChannel(const TKelChannelRef &channel) = 0;
  // The one sequence and the one comment that sound now: a new one finishes the old.
  virtual void MakeCurrent(TPlaySequence *sequence) = 0;
  virtual void MakeCurrent(TPlayComment *comment) = 0;

protected:
  ~TPlayItemHost() = default;
};

class TPlayItem {
public:
  explicit TPlayItem(TPlayItemHost &player);
  virtual ~TPlayItem() = default;
  TPlayItem(const TPlayItem &) = delete;
  TPlayItem &operator=(const TPlayItem &) = delete;

  // Stops and releases its channels (a free-running sequence only when forced).
  virtual void Finish(bool forced) = 0;
  // A channel of this item came back from the loader.
  virtual void ChannelLoaded(const TKelChannelRef &channel) = 0;
  // Every tick: start, stop and schedule for show time t.
  virtual void Watch(bool running, double t) = 0;

  const int32_t Id;
  bool Finished = false;
  bool Ready = false;

protected:
  TPlayItemHost &fPlayer;
};

class TPlayComment : public TPlayItem {
public:
  TPlayComment(TPlayItemHost &player, const UString &name, double filePosition, double start, double end);
  void Finish(bool forced) override;
  void ChannelLoaded(const TKelChannelRef &channel) override;
  void Watch(bool running, double t) override;

private:
  TKelChannelRef fChannel;
};

class TPlaySequence : public TPlayItem {
public:
  static constexpr int kMaxScheduledPerPass = 64;

  // Plays `list` (owned by the music source) from `offset` into it, starting at show time
  // `start`; free-running sequences follow the sound clock instead of the show time.
  TPlaySequence(TPlayItemHost &player, const TPlayList &list, bool freeRunning, double start, double offset);
  void Finish(bool forced) override;
  void ChannelLoaded(const TKelChannelRef &channel) override;
  void Watch(bool running, double t) override;

  bool FreeRunning() const { return fFreeRunning; }
  bool Started() const { return fStarted; }

private:
  // Schedules what starts before x + 5000 (playlist time x), starts what is due and drops
  // what has ended.
  void Schedule(double x);
  void UpdateReady();

  const TPlayList &fList;
  std::vector<TKelChannelRef> fChannels;
  int64_t fNext = 0;
  bool fStarted = false;
  const bool fFreeRunning;
  double fClockAtStart = 0;
  const double fStart;
  const double fOffset;
};

} // namespace kel
