// TShowSoundRenderer: a show's whole sound track rendered offline, exactly as the player
// plays it: the show's music player (the same look-ahead, channels, decoders, composites
// and mixer) without threads, on the offline device, stepped by a virtual clock in periods
// of 5 ms (the player's own tick). No sound card; deterministic; faster than real time.
//
// The show plays straight through from the start time to the end time (slides that wait or
// loop are not waited for: nobody is there to press a key). Output frame 0 is the start
// time; a sound starts within one period of its place on the time line.
//
// One thread at a time. Bad sounds are silent; nothing here throws on show data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/show_music_player.h"

namespace kel {

class TKelSource;
class TOfflineSoundDevice;

class TShowSoundRenderer {
public:
  static constexpr uint32_t kPeriodFrames = 220; // 4.99 ms
  static constexpr int kMaxPreparePeriods = 2000;

  // `streams`: how sounds are opened; empty: the show's own accessor.
  explicit TShowSoundRenderer(const TKelSource &model, TStreamHandlers streams = {});
  ~TShowSoundRenderer();

  // Positions the show at `fromMs` and lets the music get ready (preloading as the player
  // does before it plays); `toMs` is where the show's time stops. False when the music never
  // became ready (it is then rendered as far as it is).
  bool Start(double fromMs, double toMs);
  // Appends up to `frames` frames (interleaved 16-bit stereo, 44 100 Hz); returns how many.
  size_t Render(std::vector<int16_t> &out, size_t frames);
  // Frames from the start time to the end time.
  uint64_t TotalFrames() const { return fTotalFrames; }
  uint64_t FramesRendered() const { return fRendered; }

  TShowMusicPlayer &Player() { return *fPlayer; }

private:
  void Period(int16_t *out);

  TOfflineSoundDevice *fDevice = nullptr;
  std::unique_ptr<TShowMusicPlayer> fPlayer;
  std::vector<int16_t> fPending; // frames of the last period not handed out yet
  uint64_t fTotalFrames = 0;
  uint64_t fRendered = 0;
};

// The end of a show's sound track by default: its total time (one pass of a repeating show).
double DefaultSoundTrackEnd(const TKelSource &model);

} // namespace kel
