/*
 * A clock that stands in for a music player. While playing, the position grows with the clock from
 * fStartTick; on pause it freezes in fPosition. SetTime restarts the count from the given
 * position.
 */
#include "engine/music_clock.h"

#include "model/kel_source.h"

namespace kel {

TTimerMusicPlayer::TTimerMusicPlayer(TKelSource *model, TNow now) : fNow(now ? std::move(now) : TNow(SteadyNow)) {
  Model = model;
}

TTimerMusicPlayer::~TTimerMusicPlayer() {
  if (OwnsModel) delete Model;
}

double TTimerMusicPlayer::SteadyNow() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void TTimerMusicPlayer::SetPlaying(bool playing) {
  if (playing == fPlaying) return;
  if (playing) {
    fStartTick = fNow();
  } else {
    // The position is stored before fPlaying is cleared, because GetTime adds the elapsed time
    // only while playing.
    fPosition = GetTime();
  }
  fPlaying = playing;
}

void TTimerMusicPlayer::SetTime(double endTime, double position) {
  fEndTime = endTime;
  fPosition = position;
  fStartTick = fNow();
}

double TTimerMusicPlayer::GetTime() { return fPlaying ? fPosition + (fNow() - fStartTick) : fPosition; }

} // namespace kel
