// The show clock with sound: the engine's music player interface over TKelMusicPlayer
// (src/audio), and the factory the engine uses by default. A show with music or sound
// comments plays on the sound card's clock; a show without sound, or a machine without a
// usable sound device, plays on the millisecond timer (TTimerMusicPlayer).
//
// The engine's thread calls every operation (see IKelMusicPlayer); building the player
// never fails: anything that goes wrong while it is made gives the timer, logged.
#pragma once

#include <memory>

#include "audio/kel_music_player.h"
#include "engine/music_clock.h"

namespace kel {

class TSoundMusicPlayer : public IKelMusicPlayer {
public:
  explicit TSoundMusicPlayer(TKelSource *model, std::unique_ptr<TKelMusicPlayer> player);
  // Stops the player's threads and frees it before a model it owns.
  ~TSoundMusicPlayer() override;

  void Run() override { fPlayer->Run(); }
  void SetPlaying(bool playing) override { fPlayer->SetPlaying(playing); }
  void SetTime(double endTime, double position) override { fPlayer->SetTime(endTime, position); }
  void SetEndTime(double endTime) override { fPlayer->SetEndTime(endTime); }
  double GetTime() override { return fPlayer->GetTime(); }
  float GetVolume() const override { return fPlayer->GetVolume(); }
  void SetVolume(float volume) override { fPlayer->SetVolume(volume); }
  bool Ready() const override { return fPlayer->IsReady(); }
  double LastEndTime() const override { return fPlayer->LastEndTime(); }

  TKelMusicPlayer &Player() { return *fPlayer; }

private:
  std::unique_ptr<TKelMusicPlayer> fPlayer;
};

// The sound card's clock when the show has sound and a device works, else the timer.
std::unique_ptr<IKelMusicPlayer> CreateShowMusicPlayer(TKelSource *model);

} // namespace kel
