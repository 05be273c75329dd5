/*
 * Makes the engine's show clock from a model. When the model has sound and a sound player can be
 * made from the given playback services, it wraps a TShowMusicPlayer in a TSoundShowClock;
 * otherwise it gives a TTimerShowClock. The one-argument factory passes the built-in services.
 */
#include "engine/sound_show_clock.h"

#include "audio/built_in_services.h"
#include "audio/sound_player.h"
#include "core/log.h"
#include "model/kel_source.h"

namespace kel {

TSoundShowClock::TSoundShowClock(TKelSource *model, std::unique_ptr<TShowMusicPlayer> player)
    : fPlayer(std::move(player)) {
  Model = model;
}

TSoundShowClock::~TSoundShowClock() {
  // The player was built on *Model, so it goes before any owned model.
  fPlayer.reset();
  if (OwnsModel) delete Model;
}

std::unique_ptr<IShowClock> CreateShowClock(TKelSource *model) {
  return CreateShowClock(model, BuiltInPlaybackServices());
}

std::unique_ptr<IShowClock> CreateShowClock(TKelSource *model, const TPlaybackServices &services) {
  if (model) {
    try {
      auto source = std::make_unique<TKelMusicSource>(*model);
      if (source->HasSound()) {
        if (std::unique_ptr<TSoundPlayer> sound = CreateSoundPlayer(services)) {
          auto player = std::make_unique<TShowMusicPlayer>(*model, std::move(source), std::move(sound),
                                                          TShowMusicPlayer::TOptions());
          return std::make_unique<TSoundShowClock>(model, std::move(player));
        }
        KelLog("TKelEngine: no sound device, the show runs on the timer");
      }
    } catch (const std::exception &e) {
      // A show whose music cannot be played still plays, silently.
      KelLog("TKelEngine: the music player could not be made (", e.what(), "); the timer is the clock");
    }
  }
  // Reached on a null model, a silent show, no sound player or an exception; the timer gets the
  // same model.
  return std::make_unique<TTimerShowClock>(model);
}

} // namespace kel
