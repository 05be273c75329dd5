// The music player's helper thread and what travels to it: TKelChannel (one scheduled
// sound) and TMusicLoader, which creates and positions the sound player's channels ahead of
// time (opening, probing and decoding the first 1.5 s) and frees them again, so the
// player's own thread never waits for a decoder or for a fade to play out.
//
// Hand-over discipline: a TKelChannel is created by the player thread and posted to the
// loader; the loader fills in its logical channel and posts it back; from then on only the
// player thread touches the logical channel (play, stop), until it posts the channel to the
// loader again (to position it anew, or to release it). The owner id is the only field
// both threads read at any time (atomic). Loader work never throws out of its thread: a
// sound that fails to open, or a decoder that throws, leaves the channel silent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/stream_wrapper.h"
#include "core/kel_thread.h"
#include "core/utf.h"

namespace kel {

class TSoundChannel;
class TSoundPlayer;
class TFileAccessor;

class TKelChannel {
public:
  TKelChannel(int32_t ownerId, UString name, double filePosition, double start, double end)
      : OwnerId(ownerId), Name(std::move(name)), FilePosition(filePosition), Start(start), End(end) {}

  std::atomic<int32_t> OwnerId; // -1: cancelled (the loader makes nothing for it)
  const UString Name;
  const double FilePosition; // ms into the sound
  const double Start;        // on its owner's time line
  double End;                // set by the loader from the sound's duration before Returned

  // The loader has answered (loaded or failed): the loader writes the fields below before it
  // sets this, the player reads them only after it saw it set, and not while Preparing.
  std::atomic<bool> Returned{false};
  TSoundChannel *Logical = nullptr;
  bool Loaded = false; // Logical is there and positioned
  // Player thread only.
  bool Playing = false;
  bool Stopped = true;
  bool Queued = false;
  bool Preparing = false; // with the loader to be positioned again

  // Player thread: the loader's answer is there and the channel is not with it again.
  bool Usable() const { return Returned.load(std::memory_order_acquire) && !Preparing; }
};

using TKelChannelRef = std::shared_ptr<TKelChannel>;

// The data of the loader's and the player's channel events.
class TChannelContainer : public TEventData {
public:
  explicit TChannelContainer(TKelChannelRef channel) : Channel(std::move(channel)) {}
  TKelChannelRef Channel;
};

class TMusicLoader : public TKelThread {
public:
  static constexpr int32_t kEvLoad = 1;
  static constexpr int32_t kEvRelease = 3;
  static constexpr int32_t kEvPosition = 4;
  static constexpr int kTickMs = 10;
  static constexpr double kGraveTimeoutMs = 3000;

  // `sound` may be null (no device: nothing is created, channels come back unloaded).
  // `streams`: the sound player's stream hooks; empty ones are made from `accessor`
  // ("LoadFromDisk:" names regular files on disk, others the show's entries). Answers go to
  // `answers` as event 2.
  TMusicLoader(TSoundPlayer *sound, std::unique_ptr<TFileAccessor> accessor, TStreamHandlers streams,
               TThreadEventList &answers);
  // Frees every logical channel it still holds.
  ~TMusicLoader() override;

  // Any thread.
  void Load(TKelChannelRef channel) { Inbox().Post(kEvLoad, std::make_unique<TChannelContainer>(std::move(channel))); }
  void Release(TKelChannelRef channel);
  void Position(TKelChannelRef channel) {
    Inbox().Post(kEvPosition, std::make_unique<TChannelContainer>(std::move(channel)));
  }

  // One pass of the loader's work: the inbox, then channels whose fades have played out.
  // The loader's thread, or the owner's when the loader runs without a thread.
  void Work();
  // Channels waiting for their fade-out before they are freed (tests).
  size_t Graves() const { return fGraves.size(); }

protected:
  void HandleEvent(int32_t id, TEventData *data) override;
  void MainLoop() override;

private:
  struct TGrave {
    TSoundChannel *channel;
    double since;
  };
  void Create(TKelChannel &channel);
  void Bury(TSoundChannel *channel);
  void Reap(bool all);

  TSoundPlayer *fSound;
  std::unique_ptr<TFileAccessor> fAccessor;
  TThreadEventList &fAnswers;
  std::vector<TGrave> fGraves;
};

// Opens a show's sound by name: "LoadFromDisk:" + path opens a regular file found by the
// accessor's real-file rule; any other name is the show's entry (nullptr when not found).
std::unique_ptr<TStream> OpenShowSoundStream(TFileAccessor *accessor, UStringView name);

} // namespace kel
