// The show clock with sound: the engine's clock interface over the show's music player
// (TShowMusicPlayer in src/audio), and the factory the engine uses by default. A show with music or sound
// comments plays on the sound card's clock; a show without sound, or a machine without a
// usable sound device, plays on the millisecond timer (TTimerShowClock).
//
// The engine's thread calls every operation (see IShowClock); building the player
// never fails: anything that goes wrong while it is made gives the timer, logged.
#pragma once

#include <memory>

#include "audio/playback_services.h"
#include "audio/show_music_player.h"
#include "engine/show_clock.h"

namespace kel {

class TSoundShowClock : public IShowClock {
public:
  explicit TSoundShowClock(TKelSource *model, std::unique_ptr<TShowMusicPlayer> player);
  // Stops the player's threads and frees it before a model it owns.
  ~TSoundShowClock() override;

  void Run() override { fPlayer->Run(); }
  void SetPlaying(bool playing) override { fPlayer->SetPlaying(playing); }
  void SetTime(double endTime, double position) override { fPlayer->SetTime(endTime, position); }
  void SetEndTime(double endTime) override { fPlayer->SetEndTime(endTime); }
  double GetTime() override { return fPlayer->GetTime(); }
  float GetVolume() const override { return fPlayer->GetVolume(); }
  void SetVolume(float volume) override { fPlayer->SetVolume(volume); }
  bool Ready() const override { return fPlayer->IsReady(); }
  double LastEndTime() const override { return fPlayer->LastEndTime(); }

  TShowMusicPlayer &Player() { return *fPlayer; }

private:
  std::unique_ptr<TShowMusicPlayer> fPlayer;
};

// The sound card's clock when the show has sound and a device works, else the timer. The
// sound player is made with `services`; without them, with the built-in ones.
std::unique_ptr<IShowClock> CreateShowClock(TKelSource *model, const TPlaybackServices &services);
std::unique_ptr<IShowClock> CreateShowClock(TKelSource *model);

} // namespace kel
