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

class TShowMusicPlayer;
class TPlayList;

class TPlayItem {
public:
  explicit TPlayItem(TShowMusicPlayer &player);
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
  TShowMusicPlayer &fPlayer;
};

class TPlayComment : public TPlayItem {
public:
  TPlayComment(TShowMusicPlayer &player, const UString &name, double filePosition, double start, double end);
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
  TPlaySequence(TShowMusicPlayer &player, const TPlayList &list, bool freeRunning, double start, double offset);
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
