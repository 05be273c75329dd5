// Logical channels: one sound file that a caller plays, stops, positions and sets the
// volume of, made by the player (TSoundPlayer::CreateChannel).
//
// Every operation of a channel runs under the channel's lock and may be called from any
// thread (the music player's and loader's threads in practice); none waits for decoding
// except positioning, which decodes the first 1.5 s at once so that Play only starts a
// buffer. Bad values (NaN, negative times) are read as 0; a file that cannot be opened
// gives no channel at all.
//
// OnEnd runs on the releaser's thread, under the channel's lock, after the instance that
// reached the end of its sound was freed. It may call the channel's operations; it must not
// destroy the channel (post that to another thread).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "audio/channel_instance.h"
#include "audio/music_types.h"
#include "audio/playback_services.h"
#include "core/utf.h"

namespace kel {

class TSoundPlayer;
class TDeviceSoundPlayer;
class TSoundChannel;

// What a channel needs of the player that made it (TDeviceSoundPlayer); any thread.
class TChannelHost {
public:
  // The player as its users see it (TChannel::GetPlayer).
  virtual TSoundPlayer *HostPlayer() = 0;
  virtual TSoundDevice &Device() = 0;
  virtual TStreamHandlers StreamHandlers() = 0;
  // A channel being destroyed leaves its player's list.
  virtual void RemoveChannel(TSoundChannel *channel) = 0;

protected:
  ~TChannelHost() = default;
};

class TChannel {
public:
  using TEndHandler = std::function<void(TChannel &channel)>;

  virtual ~TChannel() = default;
  TChannel(const TChannel &) = delete;
  TChannel &operator=(const TChannel &) = delete;

  virtual TSoundPlayer *GetPlayer() = 0;
  virtual UString GetFileName() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual double GetDuration() = 0;
  virtual double GetPosition() = 0;
  virtual void SetPosition(double ms) = 0;
  virtual float GetMasterVolume() = 0;
  virtual void SetMasterVolume(float factor) = 0;
  // False when already playing.
  virtual bool Play(double fadeInMs) = 0;
  // False when not playing.
  virtual bool Stop(double fadeOutMs) = 0;
  virtual bool IsPlaying() = 0;

  virtual void SetOnEnd(TEndHandler handler) = 0;

protected:
  TChannel() = default;
};

class TChannelBase : public TChannel {
public:
  TSoundPlayer *GetPlayer() override;
  UString GetFileName() override;
  const TMediaInfo &MediaInfo() const { return fInfo; }
  void SetOnEnd(TEndHandler handler) override;

protected:
  // Fills the record: the pre-open probe, else the stream (opened through the player's
  // handlers) and the media-info extractor. A stream that probed as a sound is kept for the
  // first instance (fProbed); otherwise it is closed again.
  TChannelBase(TChannelHost *player, const TPlaybackServices &services, UStringView fileName);
  // Closes a probed stream no instance took.
  ~TChannelBase() override;

  TMediaInfo fInfo;
  std::recursive_mutex fLock;
  TChannelHost *fPlayer; // cleared by a player that goes first
  const TPlaybackServices fServices;
  TStreamHandlers fProbeHandlers;
  std::unique_ptr<TStream> fProbed;
  UString fFileName;
  TEndHandler fOnEnd;
  float fMasterVolume = 1.0f;
  friend class TDeviceSoundPlayer;
};

class TSoundChannel : public TChannelBase, public TInstanceOwner {
public:
  // Probes the file and prepares the first instance; Opened() says whether it can play.
  TSoundChannel(TChannelHost *player, const TPlaybackServices &services, UStringView fileName);
  // Fades out what plays (10 ms), frees prepared instances and waits for the releaser to
  // free the rest; removes itself from its player.
  ~TSoundChannel() override;

  bool Opened() const { return fOpened; }

  float GetVolume() override;
  void SetVolume(float volume) override;
  double GetDuration() override;
  double GetPosition() override;
  void SetPosition(double ms) override;
  float GetMasterVolume() override;
  void SetMasterVolume(float factor) override;
  bool Play(double fadeInMs) override;
  bool Stop(double fadeOutMs) override;
  bool IsPlaying() override;

  // The releaser's: removes the instance, keeps its position, frees it, then calls OnEnd
  // when it reached the end of its sound. An instance this channel does not hold is left
  // alone (logged).
  void ReleaseInstance(TChannelInstance *instance) override;
  // Instances still alive (for the releaser and tests).
  std::vector<TChannelInstance *> Instances();
  // True while an instance plays or fades out (checked under the channel's lock, so the
  // releaser cannot free one meanwhile).
  bool Sounding();

private:
  // A new current instance, opened (nullptr when it cannot be).
  TChannelInstance *NewInstanceLocked();
  TChannelInstance *CurrentLocked() const { return fInstances.empty() ? nullptr : fInstances.back(); }
  void ApplyVolumeLocked(TChannelInstance *instance);

  std::vector<TChannelInstance *> fInstances;
  double fLastPosition = 0;
  float fVolume = 1.0f;
  bool fOpened = false;
};

} // namespace kel
