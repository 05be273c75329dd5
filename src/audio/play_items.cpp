/*
 * Play items respond to the player's tick. Watch compares show time with each channel's window and
 * asks the host to start, stop, release or make current. ChannelLoaded recomputes Ready as the
 * loader returns channels. A comment owns one channel, scheduled at construction. A sequence
 * schedules playlist items as they come within the look-ahead, measuring playlist time from show
 * time or, when free-running, from the sound clock, and drops channels whose end has passed.
 */
#include "audio/play_items.h"

#include <algorithm>
#include <cmath>

#include "audio/music_source.h"
#include "core/log.h"

namespace kel {

TPlayItem::TPlayItem(TPlayItemHost &player) : Id(player.NextId()), fPlayer(player) {}

// ---- TPlayComment ----

TPlayComment::TPlayComment(TPlayItemHost &player, const UString &name, double filePosition, double start,
                           double end)
    : TPlayItem(player) {
  fChannel = fPlayer.ScheduleChannel(*this, name, filePosition, start, end);
}

void TPlayComment::Finish(bool) {
  if (Finished) return;
  Finished = true;
  fPlayer.StopChannel(fChannel, false, fPlayer.TimeNow());
  fPlayer.ReleaseChannel(fChannel);
}

void TPlayComment::ChannelLoaded(const TKelChannelRef &channel) {
  if (channel != fChannel) return;
  Ready = true;
}

void TPlayComment::Watch(bool running, double t) {
  // Nothing happens until the loader has returned the channel; from 10 ms before its end, the
  // comment finishes itself.
  if (!fChannel->Returned.load(std::memory_order_acquire)) return;
  if (t >= fChannel->End - 10) {
    Finish(true);
    return;
  }
  if (!fChannel->Usable() || !fChannel->Loaded) return;
  // A pause stops the channel with resume so the loader repositions it. A later running tick past
  // Start restarts it and makes this the current comment.
  if (fChannel->Playing && !running) {
    fPlayer.StopChannel(fChannel, true, t);
  } else if (!fChannel->Playing && running && t >= fChannel->Start) {
    fPlayer.StartChannel(fChannel, t);
    fPlayer.MakeCurrent(this);
  }
}

// ---- TPlaySequence ----

TPlaySequence::TPlaySequence(TPlayItemHost &player, const TPlayList &list, bool freeRunning, double start,
                             double offset)
    : TPlayItem(player), fList(list), fFreeRunning(freeRunning), fStart(start), fOffset(offset) {
  UpdateReady();
}

void TPlaySequence::UpdateReady() {
  // Ready is true when every channel has returned from the loader, and also when there are none.
  Ready = std::all_of(fChannels.begin(), fChannels.end(), [](const TKelChannelRef &c) { return c->Returned.load(); });
}

void TPlaySequence::ChannelLoaded(const TKelChannelRef &) { UpdateReady(); }

void TPlaySequence::Finish(bool forced) {
  if (Finished) return;
  // A jump in the show leaves free-running music playing.
  if (fFreeRunning && !forced) return;
  Finished = true;
  KelLog("Finally sequence stop ", fPlayer.TimeNow() - fStart);
  for (const TKelChannelRef &c : fChannels) {
    if (c->Playing) KelLog("Stop Channel: ", c->Name);
    fPlayer.StopChannel(c, false, fPlayer.TimeNow());
    fPlayer.ReleaseChannel(c);
  }
  // With the list empty, UpdateReady sets Ready again.
  fChannels.clear();
  UpdateReady();
}

void TPlaySequence::Schedule(double x) {
  // A repeating list has no last index, so fNext runs on through its repeats; a finite list
  // finishes once x reaches its total.
  const bool repeats = fList.Repeats();
  const int64_t last = repeats ? INT64_MAX : static_cast<int64_t>(fList.Count());
  if (!repeats && x >= fList.Total) {
    Finish(true);
    return;
  }
  // At most kMaxScheduledPerPass items are taken per call, so a long backlog is worked off over
  // several ticks.
  for (int passes = 0; fNext < last && passes < kMaxScheduledPerPass; ++passes) {
    const TMusicItemInfo item = fList.GetItem(fNext);
    if (item.Start >= x + kMusicLookAheadMs) break;
    const double end = item.Start + item.Length;
    // Items already over at x get no channel. A channel joining mid-item opens at the matching
    // file offset: an item at 10000 with Begin 2000, scheduled at x = 12500, opens at 4500 and
    // starts at 12500.
    if (x < end) {
      KelLog("Preload ", item.FileName);
      KelLog("Preload to time start ", item.Start);
      fChannels.push_back(
          fPlayer.ScheduleChannel(*this, item.FileName, std::max(0.0, x - item.Start) + item.Begin,
                                  std::max(x, item.Start), end));
    }
    ++fNext;
  }
  if (fStarted) {
    for (const TKelChannelRef &c : fChannels)
      if (c->Usable() && c->Loaded && !c->Playing && c->Start <= x && x < c->End) {
        KelLog("Start Channel: ", c->Name, "   IntTime: ", x);
        fPlayer.StartChannel(c, x);
      }
    // Usable channels whose end is at or before x are stopped, released and taken out of the list.
    auto it = std::remove_if(fChannels.begin(), fChannels.end(), [&](const TKelChannelRef &c) {
      if (!c->Usable() || c->End > x) return false;
      KelLog("Release Channel Time ", x);
      fPlayer.StopChannel(c, false, x);
      fPlayer.ReleaseChannel(c);
      return true;
    });
    fChannels.erase(it, fChannels.end());
  }
  UpdateReady();
}

void TPlaySequence::Watch(bool running, double t) {
  if (fStarted) {
    // When the show stops, a show-timed sequence pauses its channels with resume and returns to
    // the not-started path, while a free-running one carries on by the sound clock.
    if (!running && !fFreeRunning) {
      for (const TKelChannelRef &c : fChannels)
        if (c->Playing) fPlayer.StopChannel(c, true, t);
      fStarted = false;
      return;
    }
    // Playlist time is the clock elapsed since the start for free-running sequences, and the show
    // time since fStart otherwise, plus the offset in both cases.
    Schedule(fFreeRunning ? fPlayer.Clock() - fClockAtStart + fOffset : t - fStart + fOffset);
    return;
  }
  if (t >= fStart) {
    if (running) {
      fStarted = true;
      // The clock is noted only on a running tick, so free-running time counts from the real
      // start.
      if (fFreeRunning) fClockAtStart = fPlayer.Clock();
      KelLog("Sequence started at abs Time ", t);
    }
    Schedule(fFreeRunning ? fOffset : t - fStart + fOffset);
    // The sequence becomes current once past its start, unless it has just finished or is
    // free-running while the show is stopped.
    if (!Finished && (running || !fFreeRunning)) fPlayer.MakeCurrent(this);
    return;
  }
  // Before its start, the sequence preloads the items near its offset.
  Schedule(fOffset); // preloads the first items
}

} // namespace kel
