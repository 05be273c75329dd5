/*
 * Plays a show's music against the show clock. The engine's thread calls SetPlaying, SetTime,
 * GetTime and the volume calls, which update the shared clock fields under fLock and post events
 * to fInbox. Tick runs every kTickMs on TThread, or through Step when unthreaded. It drains those
 * events, extends the look-ahead window through Schedule, lets each play item watch the time,
 * starts queued channels and drops finished items. Items ask for channels through ScheduleChannel;
 * the loader works on them and sends loaded ones back as kEvLoaded. The clock is the sound
 * player's time, or the system timer without one.
 */
#include "audio/show_music_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/sound_channel.h"
#include "audio/composite_converter.h"
#include "audio/sound_player.h"
#include "audio/play_items.h"
#include "core/log.h"
#include "model/kel_source.h"
#include "show/file_accessor.h"

namespace kel {

namespace {

// Positions scheduled by one look-ahead at most: a show of a few milliseconds that repeats
// would otherwise schedule thousands of comments per window.
constexpr int64_t kMaxPositionsPerSchedule = 256;
// Repetitions of synchronised music started by one look-ahead at most.
constexpr int64_t kMaxRepetitionsPerSchedule = 8;

// Payload of kEvSetTime; a negative End or Position leaves that part unchanged.
class TSetTimeData : public TEventData {
public:
  TSetTimeData(double end, double position) : End(end), Position(position) {}
  double End, Position;
};

// A sound's name for the journal: composites by their pieces' names.
std::string SoundName(const UString &name) {
  // For example, a composite of a.wav and b.wav gives "composite(a.wav+b.wav)". The length-9 test
  // detects that no piece has been appended yet, and a composite with no pieces stays "composite".
  if (!IsCompositeName(name)) return ToUtf8(name);
  TCompositeParams p;
  p.Read(name);
  std::string out = "composite";
  for (const TCompositeItem &i : p.Items) out += (out.size() == 9 ? "(" : "+") + ToUtf8(i.FileName);
  return p.Items.empty() ? out : out + ")";
}

double Elapsed(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

class TShowMusicPlayer::TThread : public TKelThread {
public:
  explicit TThread(TShowMusicPlayer &player) : fPlayer(player) {}
  // Stopped on destruction so MainLoop no longer calls into the player.
  ~TThread() override { Stop(); }

protected:
  // One tick and then a fixed sleep, so ticks are kTickMs apart plus each tick's own duration.
  void MainLoop() override {
    fPlayer.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }

private:
  TShowMusicPlayer &fPlayer;
};

TShowMusicPlayer::TShowMusicPlayer(const TKelSource &source, std::unique_ptr<TSoundPlayer> sound)
    : TShowMusicPlayer(source, std::move(sound), TOptions()) {}

TShowMusicPlayer::TShowMusicPlayer(const TKelSource &source, std::unique_ptr<TSoundPlayer> sound, TOptions options)
    : TShowMusicPlayer(source, std::make_unique<TKelMusicSource>(source), std::move(sound), std::move(options)) {}

TShowMusicPlayer::TShowMusicPlayer(const TKelSource &source, std::unique_ptr<TKelMusicSource> music,
                                 std::unique_ptr<TSoundPlayer> sound, TOptions options)
    : fModel(source), fSource(std::move(music)), fSound(std::move(sound)), fOptions(std::move(options)),
      fTimer(fOptions.Timer ? TSystemTimerChannel::TNow(fOptions.Timer) : TSystemTimerChannel::TNow(nullptr)) {
  // fTimer gets a null function when Options.Timer is empty. It runs from construction and serves
  // as the clock only without a sound player.
  fTimer.Play();
  fInbox.SetHandler([this](int32_t id, TEventData *data) { HandleEvent(id, data); });
  // The loader gets its own clone of the file accessor, if any, and posts loaded channels into
  // fInbox.
  fLoader = std::make_unique<TMusicLoader>(fSound.get(), source.Accessor ? source.Accessor->Clone() : nullptr,
                                           fOptions.Streams, fInbox);
  // Free music starts with the show; synchronised music is laid out by the look-ahead.
  if (!fSource->SyncMode && !fSource->MainPlaylist.Items.empty()) {
    fItems.push_back(std::make_unique<TPlaySequence>(Host(), fSource->MainPlaylist, true, 0, 0));
    fCurrentSequence = static_cast<TPlaySequence *>(fItems.back().get());
  }
  // Lays out the first window from 0 with first set and leaves the clock stopped.
  Reset(0, false);
}

TShowMusicPlayer::~TShowMusicPlayer() {
  // Stopped before loader and sound are destroyed, so items release their channels while both
  // still exist.
  Stop();
  fLoader.reset();
  fSound.reset();
}

void TShowMusicPlayer::Run() {
  // Only a threaded player runs. A stopped player never restarts, and a second Run does nothing.
  if (!fOptions.Threaded || fStopped || fThread) return;
  fLoader->Start();
  fThread = std::make_unique<TThread>(*this);
  fThread->Start();
}

void TShowMusicPlayer::Stop() {
  if (fStopped) return;
  fStopped = true;
  if (fThread) fThread->Stop();
  fThread.reset();
  fLoader->Stop();
  // The loader has ended: releases now free the channels on this thread.
  for (auto &item : fItems) item->Finish(true);
  fStartQueue.clear();
  fCurrentSequence = nullptr;
  fCurrentComment = nullptr;
  fItems.clear();
  fInbox.Close();
  fLoader->Work();
}

void TShowMusicPlayer::Step() {
  // The unthreaded driver: one loader pass and one tick, both on the caller's thread.
  if (fOptions.Threaded || fStopped) return;
  fLoader->Work();
  Tick();
}

int32_t TShowMusicPlayer::NextId() {
  if (++fIdCounter < 0) fIdCounter = 0;
  return fIdCounter;
}

double TShowMusicPlayer::Clock() { return fSound ? fSound->GetTime() : fTimer.GetTime(); }

// ---- the engine's side ----

void TShowMusicPlayer::SetPlaying(bool playing) {
  // Posts only on a real change, so repeated calls with the same state send nothing.
  if (fRequested.exchange(playing) == playing) return;
  fInbox.Post(playing ? kEvRun : kEvPause);
}

void TShowMusicPlayer::SetTime(double end, double position) {
  // A seek marks the request as paused, so the engine's next SetPlaying(true) posts kEvRun. It
  // also counts a reset still to be applied on the player's thread.
  if (position >= 0) {
    fRequested = false;
    ++fPendingResets;
  }
  {
    std::lock_guard lock(fLock);
    if (end >= 0) fEndTime = end;
    // The new time shows at once; the items follow on the player's thread.
    if (position >= 0) {
      fRunning = false;
      fOffset = position;
    }
  }
  if (end >= 0) fLastEndTime = end;
  // Posted even when only the end changes; the handler resets only for a non-negative Position.
  fInbox.Post(kEvSetTime, std::make_unique<TSetTimeData>(end, position));
}

double TShowMusicPlayer::GetTime() {
  std::lock_guard lock(fLock);
  // While running, fOffset is the clock reading at show time 0; when paused, it is the show time
  // itself.
  const double t = fRunning ? Clock() - fOffset : fOffset;
  return std::min(t, fEndTime);
}

float TShowMusicPlayer::GetVolume() const { return fSound ? fSound->GetVolume() : 0.0f; }

void TShowMusicPlayer::SetVolume(float volume) {
  if (fSound) fSound->SetVolume(volume);
}

// ---- the player's thread ----

void TShowMusicPlayer::HandleEvent(int32_t id, TEventData *data) {
  switch (id) {
  case kEvLoaded: {
    auto *container = dynamic_cast<TChannelContainer *>(data);
    if (!container || !container->Channel) return;
    const TKelChannelRef &channel = container->Channel;
    KelLog("Receive Channel: ", channel->Name);
    channel->Preparing = false;
    // ReleaseChannel may have set the owner to -1. That matches no item, so the channel is
    // released again.
    const int32_t owner = channel->OwnerId.load();
    for (auto &item : fItems)
      if (item->Id == owner && !item->Finished) {
        item->ChannelLoaded(channel);
        return;
      }
    // Its owner is gone: the loader frees it.
    ReleaseChannel(channel);
    return;
  }
  case kEvRun:
  case kEvPause: {
    std::lock_guard lock(fLock);
    const bool run = id == kEvRun;
    if (fRunning != run) {
      // Switches fOffset between its two meanings. Paused at 5000 and resumed at clock 12000 gives
      // 7000, so clock 13000 reads 6000.
      fOffset = Clock() - fOffset;
      fRunning = run;
    }
    return;
  }
  case kEvSetTime: {
    auto *d = dynamic_cast<TSetTimeData *>(data);
    if (!d) return;
    if (d->Position >= 0) {
      KelLog("Set Time ", d->Position);
      Reset(d->Position, true);
      // Pairs with the increment in SetTime, made only after the reset has been applied.
      --fPendingResets;
    }
    return;
  }
  default: KelLog("TKelMusicPlayer: Unknown EventID ", id); return;
  }
}

void TShowMusicPlayer::Reset(double position, bool finishItems) {
  {
    std::lock_guard lock(fLock);
    fRunning = false;
    fOffset = position;
  }
  fTickTime = position;
  // Items are finished only on a seek; in the constructor only a free-music sequence exists, and
  // it must survive.
  if (finishItems)
    for (auto &item : fItems) item->Finish(false);
  fHorizon = position + kLookAheadMs;
  // first=true looks back, so comments already sounding at `position` are laid out too. fReady
  // stays false until a tick finds every item ready or the clock running.
  Schedule(true, position + kLookAheadMs, position);
  fReady = false;
}

void TShowMusicPlayer::Tick() {
  const auto start = std::chrono::steady_clock::now();
  fInbox.Drain();
  double end;
  bool running;
  {
    std::lock_guard lock(fLock);
    end = fEndTime;
    running = fRunning;
  }
  // Held 1 ms below the end; with end 60000 and the clock past it, t is 59999.
  const double t = std::min(GetTime(), end - 1);
  fTickTime = t;
  if (running) {
    try {
      // Schedules only the span from the previous horizon to t + kLookAheadMs. After a failure the
      // horizon still advances, so that span is not tried again.
      Schedule(false, t + kLookAheadMs, fHorizon);
    } catch (const std::exception &e) {
      KelLog("TKelMusicPlayer: scheduling failed: ", e.what());
    }
    fHorizon = t + kLookAheadMs;
  }
  if (const double ms = Elapsed(start); ms > 1) KelLog("+++++++++++++++++++ Main Synch Time ", ms);

  const auto watch = std::chrono::steady_clock::now();
  for (size_t i = 0; i < fItems.size(); ++i) {
    TPlayItem &item = *fItems[i];
    if (item.Finished) continue;
    try {
      item.Watch(running, t);
    } catch (const std::exception &e) {
      // The item ends; the player goes on.
      KelLog("TKelMusicPlayer: an item failed and ends: ", e.what());
      item.Finish(true);
    }
  }
  // Channels that items started during Watch play here, each with a kFadeMs fade. One whose
  // Playing dropped, or that has no Logical, is skipped.
  for (const TKelChannelRef &c : fStartQueue) {
    c->Queued = false;
    if (!c->Playing || !c->Logical) continue;
    try {
      c->Logical->Play(kFadeMs);
    } catch (const std::exception &e) {
      KelLog("TKelMusicPlayer: playing ", c->Name, " failed: ", e.what());
    }
    c->Stopped = false;
    KelLog("+++++++++++++++++++ Play Channel ", c->Name, " Time ", t);
    if (Journal) Note("play " + SoundName(c->Name) + " at " + std::to_string(std::lrint(t)));
  }
  fStartQueue.clear();
  if (const double ms = Elapsed(watch); ms > 1) KelLog("+++++++++++++++++++ Total Synch Time ", ms);

  const auto pack = std::chrono::steady_clock::now();
  bool allReady = true;
  // Finished items are removed, and the current pointers to them are cleared so they never dangle.
  // fReady is true when every item left is ready or the clock is running.
  auto it = std::remove_if(fItems.begin(), fItems.end(), [&](const std::unique_ptr<TPlayItem> &item) {
    if (!item->Finished) {
      allReady = allReady && item->Ready;
      return false;
    }
    if (item.get() == fCurrentSequence) {
      KelLog("Clear CurSequence");
      fCurrentSequence = nullptr;
    } else if (item.get() == fCurrentComment) {
      KelLog("Clear CurComment !!!!!!!!!!!");
      fCurrentComment = nullptr;
    } else if (dynamic_cast<TPlayComment *>(item.get())) {
      KelLog("Dispose noncurrent channel !!!!!!!!!!!");
    }
    if (dynamic_cast<TPlaySequence *>(item.get())) KelLog("TPlaySequence.Disposed");
    return true;
  });
  fItems.erase(it, fItems.end());
  fReady = allReady || running;
  if (const double ms = Elapsed(pack); ms > 1) KelLog("+++++++++++++++++++ Total Free and Pack Time ", ms);
  fLastTickMs = Elapsed(start);
}

void TShowMusicPlayer::Schedule(bool first, double to, double from) {
  const double total = fModel.TotalTime;
  const bool showRepeats = fModel.RepeatMode == TRepeatMode::Repeat && total > 0;
  // Synchronised music: a sequence for every repetition of the show that begins.
  if (fSource->SyncMode && !fSource->MainPlaylist.Items.empty()) {
    // k0 is the repetition containing `from`. After the first call it moves to the next one, since
    // that one was laid out before. For example, with total 60000, from 119000 and to 125000, k0
    // and k1 are both 2, giving one sequence at 120000 with offset 0.
    int64_t k0 = total > 0 ? static_cast<int64_t>(std::trunc(std::max(from, 0.0) / total)) : 0;
    if (!first) ++k0;
    // Without repeats k1 is 0, so a sequence is made only for repetition 0, and never again once
    // k0 has moved past it.
    const int64_t k1 = showRepeats ? static_cast<int64_t>(std::trunc(std::max(to, 0.0) / total)) : 0;
    // At most kMaxRepetitionsPerSchedule + 1 repetitions per call, keeping the latest.
    k0 = std::max(k0, k1 - kMaxRepetitionsPerSchedule);
    for (int64_t k = k0; k <= k1; ++k) {
      const double s = static_cast<double>(k) * total;
      // A repetition already under way at `from` starts now, `from - s` into the playlist; a later
      // one starts at its own beginning.
      if (from > s)
        fItems.push_back(std::make_unique<TPlaySequence>(Host(), fSource->MainPlaylist, false, from, from - s));
      else
        fItems.push_back(std::make_unique<TPlaySequence>(Host(), fSource->MainPlaylist, false, s, 0));
    }
  }
  const int32_t n = fSource->SlideCount();
  if (n <= 0) return;
  const int64_t i0 = fModel.FindSlide(from);
  // Index i counts slides across repetitions: slide i % n of repetition i / n. The first call
  // looks back up to n slides so a comment still sounding at `from` is found; later calls start
  // after the slide containing the old horizon.
  int64_t iStart = first ? std::max<int64_t>(0, i0 - n) : i0 + 1;
  iStart = std::max<int64_t>(iStart, 0);
  int64_t iEnd = fModel.FindSlide(to);
  // Without repeats, indices stop at the last slide; either way, one call covers at most
  // kMaxPositionsPerSchedule slides.
  if (!showRepeats) iEnd = std::min<int64_t>(iEnd, n - 1);
  iEnd = std::min(iEnd, iStart + kMaxPositionsPerSchedule - 1);
  for (int64_t i = iStart; i <= iEnd; ++i) {
    const TSlideMusicInfo &slide = fSource->GetSlide(static_cast<int32_t>(i % n));
    // For example, with n 4 and total 60000, i 6 is slide 2 of repetition 1 and starts at 60000
    // plus that slide's start.
    const double start = static_cast<double>(i / n) * total + slide.Times.Start;
    if (!slide.Comment.empty()) {
      KelLog("New Comment begin ", slide.Comment.size() > 64 ? UString(u"(composite)") : slide.Comment);
      const double offset = from > start ? from - start : 0;
      // A comment that has already ended by `from` is dropped. One begun earlier starts now, at
      // its offset into the sound.
      if (offset < slide.CommentLength) {
        KelLog("~~~~~~~~~~~~~~~~~~~~~~~New Comment params ", start, " ", offset, " ", slide.CommentLength);
        fItems.push_back(std::make_unique<TPlayComment>(Host(), slide.Comment, offset, std::max(start, from),
                                                        start + slide.CommentLength));
      }
    }
    // Personal playlists start only from the slide containing `from`, so the look-back adds
    // comments only.
    if (i >= i0 && slide.Personal && !slide.Personal->Items.empty())
      fItems.push_back(std::make_unique<TPlaySequence>(Host(), *slide.Personal, true, std::max(start, from), 0));
  }
}

// ---- channels ----

TKelChannelRef TShowMusicPlayer::ScheduleChannel(TPlayItem &owner, const UString &name, double filePosition,
                                                double start, double end) {
  // The channel is owned by the item's id and goes to the loader at once. The item learns it is
  // ready through kEvLoaded.
  auto channel = std::make_shared<TKelChannel>(owner.Id, name, filePosition, start, end);
  if (Journal)
    Note("load " + SoundName(name) + " from " +
       std::to_string(std::lrint(filePosition)) + " for " + std::to_string(std::lrint(start)) + ".." +
       std::to_string(std::lrint(end)));
  fLoader->Load(channel);
  return channel;
}

void TShowMusicPlayer::StartChannel(const TKelChannelRef &channel, double) {
  // Only a loaded channel that is not playing starts. Queued keeps it from being queued twice, and
  // the actual start waits for the end of Watch in Tick.
  if (!channel->Loaded || channel->Playing) return;
  channel->Playing = true;
  if (!channel->Queued) {
    channel->Queued = true;
    fStartQueue.push_back(channel);
  }
}

void TShowMusicPlayer::StopChannel(const TKelChannelRef &channel, bool resume, double t) {
  if (!channel->Playing) return;
  channel->Playing = false;
  if (channel->Queued) {
    // Not started yet: only taken out of the queue.
    channel->Queued = false;
    fStartQueue.erase(std::remove(fStartQueue.begin(), fStartQueue.end(), channel), fStartQueue.end());
    return;
  }
  if (channel->Logical) {
    try {
      channel->Logical->Stop(kFadeMs);
    } catch (const std::exception &e) {
      KelLog("TKelMusicPlayer: stopping ", channel->Name, " failed: ", e.what());
    }
  }
  KelLog("+++++++++++++++++++ Channel ", channel->Name, " Stop Time ", t);
  if (Journal) Note("stop " + SoundName(channel->Name) + " at " + std::to_string(std::lrint(t)));
  channel->Stopped = true;
  // With resume, the channel returns to the loader for positioning and cannot start again until it
  // is loaded once more.
  if (resume && channel->Logical) {
    // Positioning anew decodes: that is the loader's work, never this thread's.
    channel->Loaded = false;
    channel->Preparing = true;
    fLoader->Position(channel);
  }
}

void TShowMusicPlayer::ReleaseChannel(const TKelChannelRef &channel) {
  // A channel not yet returned loses its owner, so a load result still coming is released rather
  // than given to an item.
  if (!channel->Returned) channel->OwnerId = -1; // the loader makes nothing for it
  if (channel->Queued) {
    channel->Queued = false;
    fStartQueue.erase(std::remove(fStartQueue.begin(), fStartQueue.end(), channel), fStartQueue.end());
  }
  if (channel->Preparing) {
    // With the loader: its answer finds no owner and comes back here.
    channel->OwnerId = -1;
    return;
  }
  fLoader->Release(channel);
}

void TShowMusicPlayer::MakeCurrent(TPlaySequence *sequence) {
  // Making another sequence current finishes the previous one at once.
  if (fCurrentSequence == sequence) return;
  if (fCurrentSequence) fCurrentSequence->Finish(true);
  fCurrentSequence = sequence;
}

void TShowMusicPlayer::MakeCurrent(TPlayComment *comment) {
  if (fCurrentComment == comment) return;
  // A newer comment cuts one that still sounds.
  if (fCurrentComment) fCurrentComment->Finish(true);
  fCurrentComment = comment;
}

void TShowMusicPlayer::Note(const std::string &line) {
  if (Journal) Journal(line + " (t=" + std::to_string(std::lrint(fTickTime)) + ")");
}

} // namespace kel
