#include "audio/music_loader.h"

#include <algorithm>

#include "audio/sound_channel.h"
#include "audio/sound_player.h"
#include "audio/show_sound_streams.h"
#include "audio/timer_channel.h"
#include "core/log.h"
#include "show/file_accessor.h"

namespace kel {

namespace {
constexpr int32_t kEvLoaded = 2; // the player's event
} // namespace

std::unique_ptr<TStream> OpenShowSoundStream(TFileAccessor *accessor, UStringView name) {
  if (accessor) return OpenShowSound(*accessor, name);
  // Without a show only files on disk can be named.
  if (name.substr(0, kLoadFromDiskPrefix.size()) != kLoadFromDiskPrefix) return nullptr;
  std::string path = ToUtf8(name.substr(kLoadFromDiskPrefix.size()));
  std::replace(path.begin(), path.end(), '\\', '/');
  return OpenRegularFile(path);
}

TMusicLoader::TMusicLoader(TSoundPlayer *sound, std::unique_ptr<TFileAccessor> accessor, TStreamHandlers streams,
                           TThreadEventList &answers)
    : fSound(sound), fAccessor(std::move(accessor)), fAnswers(answers) {
  if (!fSound) return;
  if (!streams.Open && fAccessor) {
    TFileAccessor *a = fAccessor.get();
    // Called under the stream access lock, so the accessor is used by one thread at a time.
    streams.Open = [a](void *, UStringView name) { return OpenShowSoundStream(a, name); };
    streams.Close = [](void *, std::unique_ptr<TStream>) {};
  }
  if (streams.Open) {
    fSound->SetOpenStreamHandler(std::move(streams.Open));
    fSound->SetCloseStreamHandler(std::move(streams.Close));
  }
}

TMusicLoader::~TMusicLoader() {
  Stop();
  Work(); // what was posted before the end
  Reap(true);
}

void TMusicLoader::Release(TKelChannelRef channel) {
  if (Inbox().Closed()) {
    // The loader has ended: free it here.
    if (channel->Logical) Bury(std::exchange(channel->Logical, nullptr));
    return;
  }
  Inbox().Post(kEvRelease, std::make_unique<TChannelContainer>(std::move(channel)));
}

void TMusicLoader::MainLoop() {
  Inbox().WaitForItems(std::chrono::milliseconds(kTickMs));
  Work();
}

void TMusicLoader::Work() {
  Inbox().Drain();
  Reap(false);
}

void TMusicLoader::HandleEvent(int32_t id, TEventData *data) {
  auto *container = dynamic_cast<TChannelContainer *>(data);
  if (!container || !container->Channel) return;
  TKelChannel &channel = *container->Channel;
  try {
    switch (id) {
    case kEvLoad:
      if (channel.OwnerId.load() != -1) Create(channel);
      channel.Returned.store(true, std::memory_order_release);
      fAnswers.Post(kEvLoaded, std::make_unique<TChannelContainer>(container->Channel));
      return;
    case kEvPosition:
      // A stopped channel gets a fresh instance at the position it stopped at, decoded here
      // so that playing it again is only a start.
      if (channel.Logical) channel.Logical->SetPosition(channel.Logical->GetPosition());
      channel.Loaded = channel.Logical != nullptr;
      fAnswers.Post(kEvLoaded, std::make_unique<TChannelContainer>(container->Channel));
      return;
    case kEvRelease:
      if (channel.Logical) Bury(std::exchange(channel.Logical, nullptr));
      channel.Loaded = false;
      return;
    default: KelLog("TMusicLoader: Unknown EventID ", id); return;
    }
  } catch (const std::exception &e) {
    KelLog("+++++++++++++++++++ Channel Create ERROR ", channel.Name, " ", e.what());
    if (id == kEvLoad || id == kEvPosition) {
      channel.Returned.store(true, std::memory_order_release);
      fAnswers.Post(kEvLoaded, std::make_unique<TChannelContainer>(container->Channel));
    }
  }
}

void TMusicLoader::Create(TKelChannel &channel) {
  if (!fSound || channel.Logical) return;
  TSoundChannel *logical = fSound->CreateChannel(channel.Name, channel.FilePosition);
  if (!logical) {
    KelLog("+++++++++++++++++++ Channel Create ERROR ", channel.Name);
    return;
  }
  const double duration = logical->GetDuration();
  if (duration > 0) channel.End = std::min(channel.End, channel.Start + duration - channel.FilePosition);
  channel.Logical = logical;
  channel.Loaded = true;
}

void TMusicLoader::Bury(TSoundChannel *channel) {
  if (channel->IsPlaying()) channel->Stop(10);
  fGraves.push_back({channel, SteadyMilliseconds()});
  Reap(false);
}

void TMusicLoader::Reap(bool all) {
  const double now = SteadyMilliseconds();
  auto it = std::remove_if(fGraves.begin(), fGraves.end(), [&](const TGrave &g) {
    const bool sounding = g.channel->Sounding();
    // Freed once its fade has played out; freeing waits for the releaser otherwise.
    if (sounding && !all && now - g.since < kGraveTimeoutMs) return false;
    delete g.channel;
    return true;
  });
  fGraves.erase(it, fGraves.end());
}

} // namespace kel
