/*
 * Makes the engine's show clock from a model. When the model has sound and a music player can be
 * made, it wraps a TKelMusicPlayer in a TSoundMusicPlayer; otherwise it gives a TTimerMusicPlayer.
 */
#include "engine/show_music_player.h"

#include "audio/music_player.h"
#include "core/log.h"
#include "model/kel_source.h"

namespace kel {

TSoundMusicPlayer::TSoundMusicPlayer(TKelSource *model, std::unique_ptr<TKelMusicPlayer> player)
    : fPlayer(std::move(player)) {
  Model = model;
}

TSoundMusicPlayer::~TSoundMusicPlayer() {
  // The player was built on *Model, so it is freed before any model this object owns is deleted.
  fPlayer.reset();
  if (OwnsModel) delete Model;
}

std::unique_ptr<IKelMusicPlayer> CreateShowMusicPlayer(TKelSource *model) {
  if (model) {
    try {
      auto source = std::make_unique<TKelMusicSource>(*model);
      if (source->HasSound()) {
        if (std::unique_ptr<TMusicPlayer> sound = CreateMusicPlayer()) {
          auto player = std::make_unique<TKelMusicPlayer>(*model, std::move(source), std::move(sound),
                                                          TKelMusicPlayer::TOptions());
          return std::make_unique<TSoundMusicPlayer>(model, std::move(player));
        }
        KelLog("TKelEngine: no sound device, the show runs on the timer");
      }
    } catch (const std::exception &e) {
      // A show whose music cannot be played still plays, silently.
      KelLog("TKelEngine: the music player could not be made (", e.what(), "); the timer is the clock");
    }
  }
  // Reached on a null model, a model without sound, no device or an exception; the timer gets the
  // same model.
  return std::make_unique<TTimerMusicPlayer>(model);
}

} // namespace kel
