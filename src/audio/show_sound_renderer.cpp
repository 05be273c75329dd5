#include "audio/show_sound_renderer.h"

#include <algorithm>
#include <cmath>

#include "audio/built_in_services.h"
#include "audio/offline_sound_device.h"
#include "audio/sound_player.h"
#include "core/log.h"
#include "model/kel_source.h"

namespace kel {

TShowSoundRenderer::TShowSoundRenderer(const TKelSource &model, TStreamHandlers streams) {
  auto device = std::make_unique<TOfflineSoundDevice>(kPeriodFrames);
  fDevice = device.get();
  TShowMusicPlayer::TOptions options;
  options.Threaded = false;
  options.Streams = std::move(streams);
  fPlayer = std::make_unique<TShowMusicPlayer>(model, std::make_unique<TDeviceSoundPlayer>(std::move(device), BuiltInPlaybackServices()),
                                              std::move(options));
}

TShowSoundRenderer::~TShowSoundRenderer() { fPlayer.reset(); }

double DefaultSoundTrackEnd(const TKelSource &model) { return std::max(0.0, model.TotalTime); }

void TShowSoundRenderer::Period(int16_t *out) {
  fPlayer->Step();
  fDevice->Step(kPeriodFrames, out);
}

bool TShowSoundRenderer::Start(double fromMs, double toMs) {
  if (!(fromMs >= 0)) fromMs = 0;
  if (!(toMs >= fromMs)) toMs = fromMs;
  fTotalFrames = static_cast<uint64_t>(std::llround((toMs - fromMs) * kOutputRate / 1000.0));
  fRendered = 0;
  fPending.clear();
  fPlayer->SetTime(toMs, fromMs);
  // Ready, and the card's clock past its first position (it stands until the card reports
  // one): the show starts on a moving clock, so output frames and show time stay in step.
  bool ready = false;
  TSoundPlayer *sound = fPlayer->SoundPlayer();
  double last = sound->GetTime();
  int moving = 0;
  for (int i = 0; i < kMaxPreparePeriods && !(ready && moving >= 2); ++i) {
    Period(nullptr);
    ready = fPlayer->IsReady();
    const double now = sound->GetTime();
    moving = now > last ? moving + 1 : 0;
    last = now;
  }
  if (!ready) KelLog("Sound track: the music was not ready in time; rendering on");
  // The run request is taken at the next tick: the next period's first frame is the start.
  fPlayer->SetPlaying(true);
  return ready;
}

size_t TShowSoundRenderer::Render(std::vector<int16_t> &out, size_t frames) {
  frames = static_cast<size_t>(std::min<uint64_t>(frames, fTotalFrames - fRendered));
  size_t done = 0;
  while (done < frames) {
    if (fPending.empty()) {
      fPending.resize(2 * size_t{kPeriodFrames});
      Period(fPending.data());
    }
    const size_t n = std::min(frames - done, fPending.size() / 2);
    out.insert(out.end(), fPending.begin(), fPending.begin() + static_cast<ptrdiff_t>(2 * n));
    fPending.erase(fPending.begin(), fPending.begin() + static_cast<ptrdiff_t>(2 * n));
    done += n;
  }
  fRendered += done;
  return done;
}

} // namespace kel
